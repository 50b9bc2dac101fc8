function readmePictures(realImages, docs)
% READMEPICTURES  The README's detection picture and precision-recall plot.
%   readmePictures(realImages, docs) learns a face template with the
%   defaults (negatives included) from realImages/faces/learn (tools/realImages.sh writes it),
%   detects with spDetect's defaults on realImages/groupPhoto.png, and
%   writes docs/detectGroupPhoto.png (the best 15 detections, 800 x 600)
%   and docs/precisionRecall.png (spEvaluate against
%   bench/data/groupFaces.csv); prints the average precision.
  here = fileparts(mfilename('fullpath'));
  root = fileparts(here);
  addpath(fullfile(root, 'toolkit'));
  addpath(fullfile(root, 'build'));
  template = spTemplate(spLearn(fullfile(realImages, 'faces', 'learn'), struct('verbose', false)));
  photo = imread(fullfile(realImages, 'groupPhoto.png'));
  det = spDetect(template, photo);
  boxes = csvread(fullfile(root, 'bench', 'data', 'groupFaces.csv'), 1, 0);
  ev = spEvaluate(det, boxes, struct('file', fullfile(docs, 'precisionRecall.png')));
  best = det;
  best.detections = det.detections(1:min(15, end), :);
  best = spDetect(template, photo, best);
  % 1280 x 960 to 800 x 600 with the toolkit's own resampling.
  back = pwd();
  restore = onCleanup(@() cd(back));
  cd(fullfile(root, 'toolkit', 'private'));
  picture = zeros(600, 800, 3);
  for c = 1:3
    picture(:, :, c) = spResize(double(best.picture(:, :, c)) / 255, [600 800]);
  end
  cd(back);
  picture = min(max(picture, 0), 1);
  imwrite(picture, fullfile(docs, 'detectGroupPhoto.png'));
  fprintf('%d elements; average precision %.3f at IoU 0.5, %.3f at 0.3; %d detections\n', ...
    template.numElements, ev.ap, ev.ap30, size(det.detections, 1));
end
