function detectBench(realImages, outFolder, withReference)
% DETECTBENCH  Using a template on a real photograph: compiled core against the reference.
%   detectBench(realImages, outFolder) learns a face template with spLearn's
%   defaults from the 50 crops of realImages/faces/learn (tools/realImages.sh
%   writes them) and, on realImages/groupPhoto.png, times spDetect (the
%   compiled core) on all cores and on one thread, the same detection by the
%   Octave oracle of tests/oracle (plainDetect) (their ratio, and a check that the score
%   maps agree within 1e-9 relative and the detection lists are the same),
%   the peak memory of the process after each detection setting, and
%   spScore of 400 crops of 25 x 25 (the 200 crops of the set and their
%   mirror images) compiled against the reference, and the time the first
%   setting's FFTs alone take (build/bench/transformFloor). The detection lists are
%   written to outFolder as CSV (score, top, left, height, width, scale) for
%   the average precision that bench/detectBaselines.py computes.
%   withReference false skips the reference detection (the slow part).
  if nargin < 3
    withReference = true;
  end
  here = fileparts(mfilename('fullpath'));
  root = fileparts(here);
  addpath(fullfile(root, 'toolkit'));
  addpath(fullfile(root, 'build'));
  addpath(fullfile(root, 'tests', 'oracle'));
  priv = fullfile(root, 'toolkit', 'private');

  t = tic();
  result = spLearn(fullfile(realImages, 'faces', 'learn'), struct('verbose', false));
  learnTime = toc(t);
  template = spTemplate(result);
  fprintf('template: %d elements from %d crops of %d x %d (working size %d x %d), learned in %.2f s\n', ...
    template.numElements, template.numImages, template.imageSize, template.workingSize, learnTime);

  photo = imread(fullfile(realImages, 'groupPhoto.png'));
  fprintf('peak memory of the process before detecting: %.0f MB\n', peakMegabytes());
  configs = {
    'eight scales 2^(i/4), i = 1..8, 200 detections', struct('scales', 2 .^ ((1:8) / 4), 'numDetections', 200, 'maxOverlap', 0.3)
    'defaults', struct()
    'eight scales 1.4 to 3.2 (geometric), 200 detections', struct('scales', 1.4 * (3.2 / 1.4) .^ ((0:7) / 7), 'numDetections', 200, 'maxOverlap', 0.3)
  };
  unsetenv('SHAREDPURSUIT_THREADS');
  for c = 1:size(configs, 1)
    opts = configs{c, 2};
    opts.scoreMaps = true;   % the maps are held against the reference below
    spDetect(template, photo, opts);   % warm-up
    times = zeros(1, 3);
    for r = 1:3
      t = tic();
      det = spDetect(template, photo, opts);
      times(r) = toc(t);
    end
    setenv('SHAREDPURSUIT_THREADS', '1');
    t = tic();
    det1 = spDetect(template, photo, opts);
    oneThread = toc(t);
    unsetenv('SHAREDPURSUIT_THREADS');
    assert(isequal(det1.detections, det.detections) && isequal(det1.scoreMaps, det.scoreMaps), ...
      'one thread and all cores differ');
    fprintf(['spDetect, %s (%d scales, %d detections): all cores %.3f s (best of 3), one thread %.3f s (%.1fx); ' ...
      'peak memory of the process so far %.0f MB\n'], configs{c, 1}, numel(det.scales), size(det.detections, 1), ...
      min(times), oneThread, oneThread / min(times), peakMegabytes());
    configs{c, 3} = det;
    configs{c, 4} = min(times);
    name = sprintf('spDetect-%d.csv', c);
    dlmwrite(fullfile(outFolder, name), det.detections, 'precision', 17);
  end

  % The floor under the first setting: only the FFTs its tiles need.
  floorTool = fullfile(root, 'build', 'bench', 'transformFloor');
  if exist(floorTool, 'file')
    request = privateCall(priv, 'spDetectRequest', template, size(photo), privateCall(priv, 'spDetectOptions', configs{1, 2}));
    sizes = sprintf(' %dx%d', request.targets');
    system([floorTool ' --repeats 5' sizes]);
  end

  if withReference
    det = configs{1, 3};
    opts = privateCall(priv, 'spDetectOptions', configs{1, 2});
    bank = spFilterBank(template.opts, false);
    core = privateCall(priv, 'spCoreModel', template, bank);
    request = privateCall(priv, 'spDetectRequest', template, size(photo), opts);
    greyOpts = template.opts;
    greyOpts.imageSize = size(photo);
    grey = privateCall(priv, 'spCommonSize', {photo}, greyOpts);
    t = tic();
    [maps, detections] = privateCall(priv, 'plainDetect', grey{1}, core, bank, template.opts, request);
    refTime = toc(t);
    worst = 0;
    for s = 1:numel(maps)
      if ~isempty(maps{s})
        worst = max(worst, max(abs(maps{s}(:) - det.scoreMaps{s}(:))) / max(abs(maps{s}(:))));
      end
    end
    fprintf(['reference detection (%s): %.2f s; compiled %.3f s: %.0fx faster; maps agree within %.1e ' ...
      'relative, detection lists %s\n'], configs{1, 1}, refTime, configs{1, 4}, refTime / configs{1, 4}, worst, ...
      sameList(detections, det.detections));
    fprintf('peak memory of the process after the reference: %.0f MB\n', peakMegabytes());
  end

  crops = [privateCall(priv, 'spReadImages', fullfile(realImages, 'faces', 'learn'), template.opts), ...
    privateCall(priv, 'spReadImages', fullfile(realImages, 'faces', 'heldout'), template.opts), ...
    privateCall(priv, 'spReadImages', fullfile(realImages, 'nonfaces'), template.opts)];
  crops = [crops, cellfun(@fliplr, crops, 'UniformOutput', false)];
  spScore(template, crops);
  times = zeros(1, 5);
  for r = 1:5
    t = tic();
    scores = spScore(template, crops);
    times(r) = toc(t);
  end
  bank = spFilterBank(template.opts, false);
  core = privateCall(priv, 'spCoreModel', template, bank);
  t = tic();
  stack = privateCall(priv, 'spTemplateImages', crops, template);
  reference = privateCall(priv, 'plainScores', stack, core, bank, template.opts);
  refScore = toc(t);
  fprintf(['spScore of %d crops of 25 x 25: compiled %.4f s (best of 5), reference %.3f s (%.0fx); ' ...
    'largest relative difference %.1e\n'], numel(crops), min(times), refScore, refScore / min(times), ...
    max(abs(scores - reference)) / max(abs(reference)));
end

function mb = peakMegabytes()
  text = fileread('/proc/self/status');
  kb = str2double(regexp(text, 'VmHWM:\s*(\d+)', 'tokens', 'once'){1});
  mb = kb / 1024;
end

function s = sameList(a, b)
% The same boxes and scales in the same order, scores within 1e-9 relative.
  if isequal(size(a), size(b)) && isequal(a(:, 2:6), b(:, 2:6)) && ...
      all(abs(a(:, 1) - b(:, 1)) <= 1e-9 * max(abs(a(:, 1))))
    s = 'the same';
  else
    k = find(any(a(:, 2:6) ~= b(:, 2:6), 2), 1);
    s = sprintf('DIFFER (%d and %d rows, first at row %d)', size(a, 1), size(b, 1), k);
  end
end
