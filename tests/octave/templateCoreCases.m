function cases = templateCoreCases()
% TEMPLATECORECASES  Templates and images on which the compiled core must equal the reference.
%   cases is a struct array with fields name, template, images (score
%   mode: a cell of crops), photo (detect mode: a grey image) and scales.
%   The templates are learned from real crops (Fashion-MNIST sneakers): one
%   with the defaults (working size 64 from 28 x 28 crops), one with a
%   square filter, 'local' normalisation and score power 1.5 (square
%   elements among its elements), one element alone, and the first with
%   per-element weights and offsets, and the first without a level floor
%   (as templates made before it). The photographs: a real one
%   (groupPhotoSmall.png), the same with a dark, nearly flat band (where
%   the level floor binds), an image smaller than the object at some
%   scales, and a constant image.
  here = fileparts(mfilename('fullpath'));
  data = load(fullfile(here, 'data', 'fashionSample.mat'));
  sneaker = find(data.labels == 7);
  learn = arrayfun(@(k) data.images(:, :, sneaker(k)), 1:20, 'UniformOutput', false);
  crops = [learn, arrayfun(@(k) data.images(:, :, k), 61:80, 'UniformOutput', false)];
  none = struct('calibration', 'none');   % plain sums; the weighted case below has weights
  plain = spTemplate(spLearn(learn, struct('verbose', false)), none);
  square = spTemplate(spLearn(learn, struct('verbose', false, 'numSquareFilters', 1, ...
    'normalisation', 'local', 'scorePower', 1.5, 'maxSelections', 12)), none);
  assert(any(square.elements(:, 1) >= square.opts.numOrientations * square.opts.numScales), ...
    'the square template has no square element');
  one = plain;
  one.elements = plain.elements(2, :);
  one.numElements = 1;
  one.weights = 1;
  one.offsets = 0;
  weighted = plain;
  u = toolkitPrivate('spUniform', 7, 1, 2 * plain.numElements);
  weighted.weights = 0.5 + u(1:plain.numElements);
  weighted.offsets = u(plain.numElements + 1:end) - 0.5;
  photo = double(imread(fullfile(here, 'data', 'groupPhotoSmall.png'))) / 255;
  photo = photo(1:120, 1:160);
  banded = photo;
  banded(:, 1:70) = 0.2 + 0.01 * banded(:, 1:70);
  older = rmfield(plain, 'levelFloor');
  small = photo(41:100, 81:150);   % 60 x 70: the object fits at scales up to about 2
  cases = struct('name', {}, 'template', {}, 'images', {}, 'photo', {}, 'scales', {});
  cases(end + 1) = struct('name', 'defaults, real photo', 'template', plain, 'images', {crops}, ...
    'photo', photo, 'scales', [1.5 2 2.5 3.5]);
  cases(end + 1) = struct('name', 'square elements, local, power 1.5', 'template', square, 'images', {crops}, ...
    'photo', photo, 'scales', [1.5 2.5]);
  cases(end + 1) = struct('name', 'one element', 'template', one, 'images', {crops(1:5)}, ...
    'photo', photo, 'scales', 2);
  cases(end + 1) = struct('name', 'weights and offsets', 'template', weighted, 'images', {crops}, ...
    'photo', photo, 'scales', [2 3]);
  cases(end + 1) = struct('name', 'dark band, level floor', 'template', plain, 'images', {crops(1:3)}, ...
    'photo', banded, 'scales', [1.5 2.5]);
  cases(end + 1) = struct('name', 'dark band, no level floor', 'template', older, 'images', {crops(1:3)}, ...
    'photo', banded, 'scales', [1.5 2.5]);
  cases(end + 1) = struct('name', 'object larger than the image at some scales', 'template', plain, ...
    'images', {crops(1:3)}, 'photo', small, 'scales', [1 2 2.2 3 5]);
  cases(end + 1) = struct('name', 'constant image', 'template', square, 'images', {{zeros(28), 0.5 * ones(28)}}, ...
    'photo', 0.25 * ones(70, 80), 'scales', [1 1.5]);
end
