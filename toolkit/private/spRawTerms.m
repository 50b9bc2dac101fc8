function raw = spRawTerms(template, images)
% SPRAWTERMS  Each element's saturated searched response in each image.
%   raw = spRawTerms(template, images), N x K: the values spScore weighs
%   (raw(n, k) in [-T, T]), before the template's weights and offsets.
%   images as spScore takes them, or a rows x cols x K stack already
%   prepared at template.workingSize by spTemplateImages.
  bank = spFilterBank(template.opts, false);
  stack = images;
  if ~(isnumeric(images) && size(images, 1) == template.workingSize(1) && size(images, 2) == template.workingSize(2) ...
      && isa(images, 'double') && nargin > 1)
    stack = spTemplateImages(images, template);
  end
  K = size(stack, 3);
  if template.numElements == 0
    raw = zeros(0, K);
    return;
  end
  % Through the compiled core, on a copy of the template without weights.
  plain = template;
  plain.weights = ones(template.numElements, 1);
  plain.offsets = zeros(template.numElements, 1);
  core = spCoreModel(plain, bank);
  raw = zeros(template.numElements, K);
  chunk = 200;   % the score maps of a few hundred images at a time
  for first = 1:chunk:K
    ks = first:min(K, first + chunk - 1);
    [~, ~, raw(:, ks)] = spRunCore(stack(:, :, ks), core, struct('mode', 'score'));
  end
end
