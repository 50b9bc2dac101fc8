function templateCalibrationBench(root, faces, reps)
% TEMPLATECALIBRATIONBENCH  spTemplate with calibration only, timed.
%   templateCalibrationBench(root, faces, reps) learns from the crops in
%   faces (realImages/faces/learn: 50 crops) with the toolkit of the
%   checkout root (root/toolkit, its MEX files in root/build) and prints
%   the median of reps calls of spTemplate(result, struct('negatives',
%   'none')): the background table, the raw terms and the tilt of every
%   element. Run it for two checkouts in turn, alternating, in separate
%   octave-cli processes, and compare the medians as a ratio:
%     for i in 1 2 3; do for r in A B; do octave-cli --eval \
%       "addpath('bench'); templateCalibrationBench('$r', '/work/data/realImages/faces/learn', 15)"; done; done
  addpath(fullfile(root, 'toolkit'));
  addpath(fullfile(root, 'build'));
  files = dir(faces);
  files = files(~[files.isdir]);
  images = cellfun(@(n) imread(fullfile(faces, n)), {files.name}, 'UniformOutput', false);
  result = spLearn(images, struct('verbose', false));
  spTemplate(result, struct('negatives', 'none'));   % the table read once, as in a session
  t = zeros(1, reps);
  for r = 1:reps
    tic;
    template = spTemplate(result, struct('negatives', 'none'));
    t(r) = toc;
  end
  printf('%s: %d images, %d elements, median %.4f s of %d\n', root, numel(images), template.numElements, median(t), reps);
end
