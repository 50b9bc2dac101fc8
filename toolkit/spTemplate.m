function template = spTemplate(result)
% SPTEMPLATE  The compact, reusable template of a learned shared sketch.
%   template = spTemplate(result) takes the result of spLearn and keeps only
%   what is needed to score new images (spScore) and to find the object in
%   a larger image (spDetect): a few kilobytes, where result holds every
%   map. It survives save and load (plain numbers, strings and structs):
%     save('template.mat', 'template');  s = load('template.mat');
%     scores = spScore(s.template, images);
%
%   Fields of template:
%     elements     N x 4, one row per selected element in selection order:
%                  filter (numbered from 0), row, column (from 1, in the
%                  working size) and the average score per image the
%                  module printed for it
%     numElements  N
%     imageSize    [rows cols] the learning images were brought to (see
%                  spLearn); new images are brought to the same size
%     workingSize  [rows cols] they were filtered at: imageSize, scaled up
%                  when its shorter side is below opts.minImageSide
%     opts         every option used in learning (spDefaultOptions); with
%                  imageSize they rebuild the filter bank (spFilterBank)
%                  and prepare new images exactly as the learning images
%                  were prepared
%     numImages    K, the number of learning images
%
%   The score of an image is the sum over the elements of the element's
%   saturated local maximum, as the module computed it when it selected the
%   element (see spScore).
%
%   Anything but a result of spLearn (a template, [], a struct with missing
%   or broken fields) is an error, sharedPursuit:badResult, naming what is
%   wrong.
%
%   See also spLearn, spScore, spDetect.
  result = spCheckResult(result, 'spTemplate');
  template = struct();
  template.elements = double(result.selections);
  if isempty(template.elements)
    template.elements = zeros(0, 4);
  end
  template.numElements = size(template.elements, 1);
  if isfield(result, 'inputSize')
    template.imageSize = result.inputSize;
  else
    template.imageSize = [result.rows result.cols];
  end
  template.workingSize = [result.rows result.cols];
  opts = result.opts;
  opts.imageSize = template.imageSize;
  opts.verbose = false;
  template.opts = opts;
  template.numImages = numel(result.images);
end
