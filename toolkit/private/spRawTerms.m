function raw = spRawTerms(template, images)
% SPRAWTERMS  Each element's saturated searched response in each image.
%   raw = spRawTerms(template, images), N x K: the values spScore weighs
%   (raw(n, k) in [-T, T]), before the template's weights and offsets, for
%   every row of template.elements. images as spScore takes them, or a
%   rows x cols x K double stack already prepared at template.workingSize
%   (spTemplateImages).
  stack = images;
  if ~(isa(images, 'double') && size(images, 1) == template.workingSize(1) && size(images, 2) == template.workingSize(2))
    stack = spTemplateImages(images, template);
  end
  K = size(stack, 3);
  N = size(template.elements, 1);
  if N == 0
    raw = zeros(0, K);
    return;
  end
  % Through the compiled core, on a copy of the template without weights.
  plain = template;
  plain.numElements = N;
  plain.weights = ones(N, 1);
  plain.offsets = zeros(N, 1);
  bank = spFilterBank(template.opts, false);
  [~, ~, raw] = spRunCore(stack, spCoreModel(plain, bank), struct('mode', 'score'));
end
