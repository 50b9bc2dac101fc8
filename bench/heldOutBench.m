function heldOutBench(realImages, outFolder, negatives)
% HELDOUTBENCH  The face template on photographs kept out of every choice.
%   heldOutBench(realImages, outFolder) learns a face template with the
%   defaults from the 50 crops of realImages/faces/learn, as detectBench
%   does, and detects with spDetect's defaults on each photograph of
%   realImages/musicPhotos (tools/realImages.sh writes them; their faces are
%   in bench/data/musicFaces.csv). Each detection list is written to
%   outFolder as CSV (score, top, left, height, width, scale), named
%   after the template and the photograph, for bench/heldOutBaselines.py.
%   heldOutBench(realImages, outFolder, negatives) also refits the template
%   with the images of the folder negatives.
  here = fileparts(mfilename('fullpath'));
  root = fileparts(here);
  addpath(fullfile(root, 'toolkit'));
  addpath(fullfile(root, 'build'));
  result = spLearn(fullfile(realImages, 'faces', 'learn'), struct('verbose', false));
  templates = {'calibrated', spTemplate(result)};
  if nargin >= 3 && ~isempty(negatives)
    templates(end + 1, :) = {'negatives', spTemplate(result, struct('negatives', negatives))};
  end
  photos = {'italy', 'mexico', 'ireland'};
  for k = 1:size(templates, 1)
    template = templates{k, 2};
    total = 0;
    for p = 1:numel(photos)
      photo = imread(fullfile(realImages, 'musicPhotos', [photos{p} '.png']));
      t = tic();
      det = spDetect(template, photo);
      total = total + toc(t);
      dlmwrite(fullfile(outFolder, sprintf('%s-%s.csv', templates{k, 1}, photos{p})), det.detections, ...
        'precision', 17);
    end
    fprintf('spDetect (%s template, %d elements, defaults) on the %d photographs: %.3f s\n', templates{k, 1}, ...
      template.numElements, numel(photos), total);
  end
end
