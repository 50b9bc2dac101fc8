function [scores, terms] = spScore(template, images)
% SPSCORE  How much each image looks like a learned template.
%   scores = spScore(template, images) returns a K x 1 column, one number
%   per image: the sum over the template's elements of each element's
%   saturated best score within its own local search, the search the
%   module ran when it selected it (shifts along the element's line and
%   over neighbouring orientations, or over its square of positions; see
%   spLearn and the module's candidate scoring). Higher means more like the
%   learned object; a blank or unrelated image scores low.
%
%   template is the struct of spTemplate; images takes the forms spLearn
%   takes: a cell of grey or colour images, a rows x cols x K array, or a
%   folder of image files. They are prepared exactly as the learning images
%   were: brought to template.imageSize (scaled to cover it and cropped
%   about the centre), scaled up to template.workingSize, normalised to
%   zero mean and unit deviation, filtered with the template's filter bank
%   and turned into score maps with the template's normalisation (see
%   spPrepare). So on the learning images the first element's terms,
%   averaged over the images, give the average score the module printed
%   for it (to the last bits, not only to the six printed decimals).
%
%   [scores, terms] = spScore(...) also returns terms, N x K: terms(n, k)
%   is element n's contribution to the score of image k, weights(n) * v +
%   offsets(n) with v its saturated best response, between -opts.saturation
%   and opts.saturation (spTemplate calibrates the weights and offsets; a
%   template without them uses 1 and 0); scores = sum(terms, 1)'.
%
%   Example:
%     result = spLearn(trainFolder);
%     template = spTemplate(result);
%     s = spScore(template, {imread('new1.png'), imread('new2.png')});
%
%   See also spTemplate, spDetect, spLearn.
  if nargin < 2
    error('sharedPursuit:noImages', 'spScore(template, images) needs the images to score (a cell, an array or a folder)');
  end
  checkTemplate(template);
  opts = template.opts;
  bank = spFilterBank(opts, false);
  [stack, K] = spTemplateImages(images, template);
  score = spFilterScores(stack, bank, opts, spSearchedFilters(template, bank));
  if template.numElements == 0
    terms = zeros(0, K);
  else
    terms = spElementTerms(score, bank, opts, template.elements);
    [w, o] = elementWeights(template);
    terms = w .* terms + o;
  end
  scores = zeros(K, 1);
  % Summed element by element in selection order.
  for n = 1:template.numElements
    scores = scores + terms(n, :)';
  end
end

function [w, o] = elementWeights(template)
% The calibrated weights and offsets; 1 and 0 for a template without them.
  N = template.numElements;
  w = ones(N, 1);
  o = zeros(N, 1);
  if isfield(template, 'weights') && isfield(template, 'offsets')
    w = template.weights(:);
    o = template.offsets(:);
  end
end

function checkTemplate(template)
  need = {'elements', 'numElements', 'imageSize', 'workingSize', 'opts'};
  if ~isstruct(template) || ~all(isfield(template, need))
    error('sharedPursuit:badTemplate', 'expected a template made by spTemplate');
  end
end
