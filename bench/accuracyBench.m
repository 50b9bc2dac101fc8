function accuracyBench(data, outFolder, which)
% ACCURACYBENCH  Face templates of several settings on every labelled set of photographs.
%   accuracyBench(data, outFolder) learns face templates from the 50 crops
%   of data/realImages/faces/learn (tools/realImages.sh writes them) in the
%   settings of variants() below: the defaults, more elements, the plain
%   sum, mirrored crops added, and the photographs without people of
%   data/backgroundImages (tools/backgroundImages.sh) as negatives, in
%   counts and mining rounds. Each template detects with spDetect's
%   defaults on every photograph of the sets of sets() below; each
%   detection list is written to outFolder/lists/VARIANT/SET/PHOTO.csv
%   (score, top, left, height, width, scale) and the learning and
%   detection times to outFolder/times.csv, for bench/accuracyBaselines.py.
%   accuracyBench(data, outFolder, which) runs only the variants named in
%   the cell which.
  here = fileparts(mfilename('fullpath'));
  root = fileparts(here);
  addpath(fullfile(root, 'toolkit'));
  addpath(fullfile(root, 'build'));
  crops = fullfile(data, 'realImages', 'faces', 'learn');
  background = fullfile(data, 'backgroundImages');
  old = getenv('SHAREDPURSUIT_BACKGROUND');
  restoreBackground = onCleanup(@() setenv('SHAREDPURSUIT_BACKGROUND', old));
  setenv('SHAREDPURSUIT_BACKGROUND', background);
  all = variants();
  if nargin >= 3 && ~isempty(which)
    all = all(cellfun(@(n) any(strcmp(n, which)), {all.name}));
  end
  sets = photoSets(data);
  if ~exist(outFolder, 'dir')
    mkdir(outFolder);
  end
  timesFile = fullfile(outFolder, 'times.csv');
  if ~exist(timesFile, 'file')
    fid = fopen(timesFile, 'w');
    fprintf(fid, 'variant,set,elements,learn,detect,negatives,miningRounds\n');
    fclose(fid);
  end
  positives = readCrops(crops);
  for v = all
    images = positives;
    if v.mirror
      images = [images, cellfun(@fliplr, images, 'UniformOutput', false)];
    end
    fit = v.fit;
    numNeg = 0;
    t = tic();
    result = spLearn(images, v.learn);
    if v.negatives > 0
      files = privateCall(fullfile(root, 'toolkit', 'private'), 'spBackgroundSet', background, v.negatives);
      fit.negatives = cellfun(@imread, files, 'UniformOutput', false);
      numNeg = numel(files);
    elseif v.negatives == 0
      fit.negatives = 'none';
    else
      % The defaults: spTemplate takes the background set itself (this
      % benchmark's copy, through SHAREDPURSUIT_BACKGROUND).
      numNeg = spTemplateDefault('backgroundPhotos');
    end
    template = spTemplate(result, fit);
    learnTime = toc(t);
    for s = 1:size(sets, 1)
      folder = fullfile(outFolder, 'lists', v.name, sets{s, 1});
      if ~exist(folder, 'dir')
        mkdir(folder);
      end
      detectTime = 0;
      for p = 1:numel(sets{s, 3})
        photo = imread(fullfile(sets{s, 2}, [sets{s, 3}{p} '.png']));
        [det, took] = detectWhenRoom(template, photo);
        detectTime = detectTime + took;
        dlmwrite(fullfile(folder, [sets{s, 3}{p} '.csv']), det.detections, 'precision', 17);
      end
      fid = fopen(timesFile, 'a');
      rounds = spTemplateDefault('miningRounds');
      if isfield(fit, 'miningRounds')
        rounds = fit.miningRounds;
      end
      fprintf(fid, '%s,%s,%d,%.3f,%.3f,%d,%d\n', v.name, sets{s, 1}, template.numElements, learnTime, detectTime, ...
        numNeg, rounds);
      fclose(fid);
    end
    fprintf('%-22s %3d elements, learned in %6.2f s\n', v.name, template.numElements, learnTime);
  end
end

function [det, took] = detectWhenRoom(template, photo)
% spDetect with its defaults, timed; on a shared machine whose free memory
% is short for a moment, tried again after a pause (up to ten minutes).
  for attempt = 1:60
    try
      t = tic();
      det = spDetect(template, photo);
      took = toc(t);
      return;
    catch err
      if ~strcmp(err.identifier, 'sharedPursuit:notEnoughMemory') || attempt == 60
        rethrow(err);
      end
      fprintf('short of memory (%s); trying again in 10 s\n', err.message);
      pause(10);
    end
  end
end

function v = variants()
% name, spLearn options, spTemplate options, mirrored crops added, count of
% background photographs as negatives (0: none; -1: spTemplate's default).
  quiet = struct('verbose', false);
  stop2 = struct('verbose', false, 'stopThreshold', 2);
  m = @(r) struct('miningRounds', r);
  % The refit's added elements and regularisation, the rest as spTemplate's
  % defaults; the rows after add600 vary one option of add500.
  fit = @(a, r) struct('addElements', a, 'regularisation', r);
  rows = {
    'defaults',          quiet, struct(), false, -1
    'defaults-stop2',    stop2, struct(), false, -1
    'positives-only',    quiet, m(0), false, 0
    'stop2',             stop2, m(0), false, 0
    'stop2-plain',       stop2, setfield(m(0), 'calibration', 'none'), false, 0
    'mirror',            quiet, m(0), true,  0
    'mirror-stop2',      stop2, m(0), true,  0
    'neg16',             quiet, m(0), false, 16
    'neg16-mine2',       quiet, m(2), false, 16
    'neg16-mine2-win10', quiet, setfield(m(2), 'negWindows', 10), false, 16
    'neg16-mine2-win40', quiet, setfield(m(2), 'negWindows', 40), false, 16
    'neg16-mine2-stop2', stop2, m(2), false, 16
    'neg40-mine2',       quiet, m(2), false, 40
    'neg40-mine2-stop2', stop2, m(2), false, 40
    'neg113',            quiet, m(0), false, 113
    'neg113-mine1',      quiet, m(1), false, 113
    'neg113-mine2',      quiet, m(2), false, 113
    'neg113-mine2-stop2', stop2, m(2), false, 113
    'neg113-mine2-mirror', quiet, m(2), true, 113
    'add100-reg1',       quiet, fit(100, 1), false, -1
    'add300-reg1',       quiet, fit(300, 1), false, -1
    'add500-reg1',       quiet, fit(500, 1), false, -1
    'add800-reg1',       quiet, fit(800, 1), false, -1
    'add1200-reg1',      quiet, fit(1200, 1), false, -1
    'add500',            quiet, fit(500, 0.3), false, -1
    'add400',            quiet, fit(400, 0.3), false, -1
    'add600',            quiet, fit(600, 0.3), false, -1
    'reg0.1',            quiet, fit(500, 0.1), false, -1
    'reg3',              quiet, fit(500, 3), false, -1
    'mine3',             quiet, setfield(fit(500, 0.3), 'miningRounds', 3), false, -1
    'win10',             quiet, setfield(fit(500, 0.3), 'negWindows', 10), false, -1
    'win40',             quiet, setfield(fit(500, 0.3), 'negWindows', 40), false, -1
    'neg32',             quiet, setfield(fit(500, 0.3), 'backgroundPhotos', 32), false, -1
    'floor0.3',          quiet, setfield(fit(500, 0.3), 'levelFloor', 0.3), false, -1
    'floor0.75',         quiet, setfield(fit(500, 0.3), 'levelFloor', 0.75), false, -1
  };
  v = struct('name', rows(:, 1)', 'learn', rows(:, 2)', 'fit', rows(:, 3)', 'mirror', rows(:, 4)', ...
    'negatives', rows(:, 5)');
end

function v = spTemplateDefault(name)
% An option's default in spTemplate (the options table).
  here = fileparts(mfilename('fullpath'));
  defaults = privateCall(fullfile(fileparts(here), 'toolkit', 'private'), 'spOptionTable', 'defaults', 'template');
  v = defaults.(name);
end

function sets = photoSets(data)
% Name, folder, photographs (file names without .png) of every labelled set.
  faces = dir(fullfile(data, 'faces', '*.png'));
  music = dir(fullfile(data, 'realImages', 'musicPhotos', '*.png'));
  strip = @(d) regexprep({d.name}, '\.png$', '');
  sets = {
    'faces', fullfile(data, 'faces'), strip(faces)
    'sheet', fullfile(data, 'realImages'), {'groupPhoto'}
    'music', fullfile(data, 'realImages', 'musicPhotos'), strip(music)
  };
end

function images = readCrops(folder)
  d = dir(fullfile(folder, '*.png'));
  images = cellfun(@(n) imread(fullfile(folder, n)), sort({d.name}), 'UniformOutput', false);
end
