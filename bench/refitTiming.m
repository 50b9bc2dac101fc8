function refitTiming(data, rounds)
% REFITTIMING  Learning and detection times of the refit's settings, side by side.
%   refitTiming(data, rounds) learns a face template from the 50 crops of
%   data/realImages/faces/learn (tools/realImages.sh) and, in each of rounds
%   rounds (default 4), refits it against the default negatives (the
%   background set of data/backgroundImages) with 100 added elements at
%   regularisation 1 and with spTemplate's defaults, then detects with
%   spDetect's defaults on the photographs of data/faces and the sheet
%   data/realImages/groupPhoto.png with each (the two alternating, so the
%   machine's load falls on both alike, each first in every other round). Prints each round, the medians of
%   the wall and CPU times and their ratios. Threads: SHAREDPURSUIT_THREADS.
  if nargin < 2
    rounds = 4;
  end
  here = fileparts(mfilename('fullpath'));
  root = fileparts(here);
  addpath(fullfile(root, 'toolkit'));
  addpath(fullfile(root, 'build'));
  old = getenv('SHAREDPURSUIT_BACKGROUND');
  restoreBackground = onCleanup(@() setenv('SHAREDPURSUIT_BACKGROUND', old));
  setenv('SHAREDPURSUIT_BACKGROUND', fullfile(data, 'backgroundImages'));
  crops = fullfile(data, 'realImages', 'faces', 'learn');
  d = dir(fullfile(crops, '*.png'));
  images = cellfun(@(n) imread(fullfile(crops, n)), sort({d.name}), 'UniformOutput', false);
  result = spLearn(images, struct('verbose', false));
  fits = {struct('addElements', 100, 'regularisation', 1), struct()};
  names = {'100 added, regularisation 1', 'the defaults'};
  f = dir(fullfile(data, 'faces', '*.png'));
  photos = cellfun(@(n) imread(fullfile(data, 'faces', n)), {f.name}, 'UniformOutput', false);
  photos{end + 1} = imread(fullfile(data, 'realImages', 'groupPhoto.png'));
  learn = zeros(rounds, 2); learnCpu = learn; detect = learn; detectCpu = learn;
  templates = cell(1, 2);
  for k = 1:rounds
    for v = 1:2
      c = cputime(); t = tic();
      templates{v} = spTemplate(result, fits{v});
      learn(k, v) = toc(t); learnCpu(k, v) = cputime() - c;
    end
    order = [2 1];
    if mod(k, 2) == 0
      order = [1 2];  % each goes first in every other round
    end
    for v = order
      c = cputime(); t = tic();
      for p = 1:numel(photos)
        spDetect(templates{v}, photos{p});
      end
      detect(k, v) = toc(t); detectCpu(k, v) = cputime() - c;
    end
    fprintf('round %d: learn %.2f / %.2f s, detect %.2f / %.2f s (CPU %.1f / %.1f s)\n', k, learn(k, :), ...
      detect(k, :), detectCpu(k, :));
  end
  for v = 1:2
    fprintf('%s: %d elements; learn %.2f s (CPU %.1f s); detect %d photographs %.2f s (CPU %.1f s), medians\n', ...
      names{v}, templates{v}.numElements, median(learn(:, v)), median(learnCpu(:, v)), numel(photos), ...
      median(detect(:, v)), median(detectCpu(:, v)));
  end
  fprintf('the defaults against 100 at 1: learn %.2f, detect %.2f (CPU %.2f) times\n', ...
    median(learn(:, 2)) / median(learn(:, 1)), median(detect(:, 2)) / median(detect(:, 1)), ...
    median(detectCpu(:, 2)) / median(detectCpu(:, 1)));
end
