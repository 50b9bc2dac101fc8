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
%   is element n's contribution to the score of image k (scores =
%   sum(terms, 1)', summed element by element in selection order). A term
%   is the saturated local maximum, between -opts.saturation and
%   opts.saturation, times template.weights(n) plus template.offsets(n)
%   when the template has these fields (1 and 0 otherwise, so templates
%   saved without them score as before).
%
%   All images are scored in one call of the compiled template core
%   (spTemplateCore, built by "make build" with the module), on all cores
%   (SHAREDPURSUIT_THREADS=n for n threads; the results are the same on
%   any number). Pixels must be finite (sharedPursuit:badImage otherwise).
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
  bank = spFilterBank(template.opts, false);
  [stack, K] = spTemplateImages(images, template);
  bad = find(any(~isfinite(reshape(stack, [], K)), 1));
  if ~isempty(bad)
    error('sharedPursuit:badImage', 'image %d (of %d) has pixels that are NaN or infinite: give finite grey levels', ...
      bad(1), K);
  end
  if template.numElements == 0
    scores = zeros(K, 1);
    terms = zeros(0, K);
    return;
  end
  [scores, ~, terms] = spRunCore(stack, spCoreModel(template, bank), struct('mode', 'score'));
end

function checkTemplate(template)
  need = {'elements', 'numElements', 'imageSize', 'workingSize', 'opts'};
  if ~isstruct(template) || ~all(isfield(template, need))
    error('sharedPursuit:badTemplate', 'expected a template made by spTemplate');
  end
end
