function [images, names] = spCommonSize(source, opts)
% SPCOMMONSIZE  Grey double images of one size from a folder, a cell or an array.
%   [images, names] = spCommonSize(source, opts) accepts
%     - a folder name: every file in it that imread can read (png, jpg,
%       jpeg, tif, tiff, bmp, gif, pgm, ppm, pbm), in sorted name order;
%     - a cell of grey (rows x cols) or colour (rows x cols x 3) images;
%     - a rows x cols x K numeric array of grey images.
%   Colour images become grey as 0.2989 R + 0.5870 G + 0.1140 B; integer
%   images are scaled to 0 .. 1 by their class range. All images are then
%   brought to one size [R C]: opts.imageSize when given, otherwise the
%   size of the first image, shrunk (keeping its aspect) so that its longer
%   side is at most opts.maxImageSide. An image of another size is scaled
%   (bilinear) by the smallest factor that lets it cover R x C, then cropped
%   to R x C about its centre. images is a 1 x K cell; names holds the file
%   names (or '' for images not read from files).
  if ischar(source)
    if ~exist(source, 'dir')
      error('sharedPursuit:noImages', 'no folder "%s"', source);
    end
    listing = dir(source);
    keep = false(1, numel(listing));
    for i = 1:numel(listing)
      [~, ~, ext] = fileparts(listing(i).name);
      keep(i) = ~listing(i).isdir && any(strcmpi(ext, ...
        {'.png', '.jpg', '.jpeg', '.tif', '.tiff', '.bmp', '.gif', '.pgm', '.ppm', '.pbm'}));
    end
    names = sort({listing(keep).name});
    raw = cell(1, numel(names));
    for i = 1:numel(names)
      [a, map] = imread(fullfile(source, names{i}));
      if ~isempty(map)
        a = ind2rgb(a, map);   % indexed images hold palette entries, not grey levels
      end
      raw{i} = a;
    end
  elseif iscell(source)
    raw = reshape(source, 1, []);
    names = repmat({''}, 1, numel(raw));
  elseif isnumeric(source) || islogical(source)
    raw = cell(1, size(source, 3));
    for k = 1:size(source, 3)
      raw{k} = source(:, :, k);
    end
    names = repmat({''}, 1, numel(raw));
  else
    error('sharedPursuit:noImages', 'images must be a folder name, a cell of images or a numeric array');
  end
  if isempty(raw)
    error('sharedPursuit:noImages', 'no images found');
  end

  images = cell(1, numel(raw));
  for k = 1:numel(raw)
    images{k} = toGrey(raw{k});
  end
  if isempty(opts.imageSize)
    [r, c] = size(images{1});
    factor = min(1, opts.maxImageSide / max(r, c));
    target = max(1, round([r c] * factor));
  else
    target = opts.imageSize(:)';
  end
  for k = 1:numel(images)
    images{k} = fitTo(images{k}, target);
  end
end

function g = toGrey(a)
  if isinteger(a)
    a = double(a) / double(intmax(class(a)));
  else
    a = double(a);
  end
  if ndims(a) == 3 && size(a, 3) >= 3
    g = 0.2989 * a(:, :, 1) + 0.5870 * a(:, :, 2) + 0.1140 * a(:, :, 3);
  elseif ndims(a) == 2
    g = a;
  else
    g = a(:, :, 1);
  end
end

function out = fitTo(img, target)
  [r, c] = size(img);
  if r == target(1) && c == target(2)
    out = img;
    return;
  end
  factor = max(target(1) / r, target(2) / c);
  if factor < 0.75
    % Smooth before shrinking so that fine texture does not alias.
    sigma = 0.4 / factor;
    w = ceil(3 * sigma);
    g = exp(-(-w:w) .^ 2 / (2 * sigma ^ 2));
    g = g / sum(g);
    weight = conv2(g, g, ones(r, c), 'same');
    img = conv2(g, g, img, 'same') ./ weight;
  end
  nr = max(target(1), round(r * factor));
  nc = max(target(2), round(c * factor));
  % Sample the scaled image at the centres of its nr x nc pixels.
  rr = ((1:nr) - 0.5) * (r / nr) + 0.5;
  cc = ((1:nc) - 0.5) * (c / nc) + 0.5;
  rr = min(max(rr, 1), r);
  cc = min(max(cc, 1), c);
  if r == 1 || c == 1
    scaled = img(round(rr), round(cc));
  else
    [C, R] = meshgrid(cc, rr);
    scaled = interp2(img, C, R, 'linear');
  end
  r0 = floor((nr - target(1)) / 2);
  c0 = floor((nc - target(2)) / 2);
  out = scaled(r0 + (1:target(1)), c0 + (1:target(2)));
end
