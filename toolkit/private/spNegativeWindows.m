function [windows, whole, sources, greys] = spNegativeWindows(negatives, template, perImage, seed)
% SPNEGATIVEWINDOWS  Windows cut from images without the object.
%   windows = spNegativeWindows(negatives, template, perImage, seed): a
%   cell of grey windows with the template's aspect, perImage from each
%   image of negatives (a folder, a cell or an array, as spLearn takes
%   images): at random places and at sizes from the template's image size
%   up to the image's shorter side, spread evenly in log (rand seeded by
%   seed, its state restored). An image no larger than the template's
%   image size gives itself once (a crop set): whole (1 x numel(windows),
%   logical) marks those. sources(j) is the image window j comes from and
%   greys the images in grey (double, 0 .. 1).
  [raw, ~] = spReadImages(negatives, struct('verbose', false));
  old = rand('state');
  restore = onCleanup(@() rand('state', old));
  rand('state', seed);
  base = template.imageSize;
  windows = {};
  whole = false(1, 0);
  sources = zeros(1, 0);
  greys = cell(1, numel(raw));
  for i = 1:numel(raw)
    img = raw{i};
    if isinteger(img)
      img = double(img) / double(intmax(class(img)));
    else
      img = double(img);
    end
    if size(img, 3) >= 3
      img = 0.2989 * img(:, :, 1) + 0.5870 * img(:, :, 2) + 0.1140 * img(:, :, 3);
    end
    img = img(:, :, 1);
    greys{i} = img;
    biggest = min(size(img) ./ base);
    if biggest < 1.5
      windows{end + 1} = img;
      whole(end + 1) = true;
      sources(end + 1) = i;
      continue;
    end
    for k = 1:perImage
      s = exp(rand() * log(biggest));
      side = max(1, min(size(img), round(base * s)));
      top = 1 + floor(rand() * (size(img, 1) - side(1) + 1));
      left = 1 + floor(rand() * (size(img, 2) - side(2) + 1));
      windows{end + 1} = img(top:top + side(1) - 1, left:left + side(2) - 1);
      whole(end + 1) = false;
      sources(end + 1) = i;
    end
  end
end
