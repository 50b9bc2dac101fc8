function [windows, whole, sources] = plainNegativeWindows(greys, imageSize, perImage, seed)
% PLAINNEGATIVEWINDOWS  Windows cut from grey images without the object
% (the oracle of the compiled engine's windows, toolkitEngine/negativeFit.cpp).
%   [windows, whole, sources] = plainNegativeWindows(greys, imageSize,
%   perImage, seed): a cell of windows of the aspect of imageSize, perImage
%   from each image of the cell greys: at sizes from imageSize up to the
%   image's shorter side spread evenly in log, at uniform places, three
%   draws of spUniform(seed, 25, .) a window (size, top, left) numbered on
%   across the images. An image less than 1.5 times imageSize on a side
%   gives itself once (a crop set): whole (1 x numel(windows), logical)
%   marks those. sources(j) is the image window j comes from.
  base = double(imageSize(:)');
  windows = {};
  whole = false(1, 0);
  sources = zeros(1, 0);
  large = 0;
  for i = 1:numel(greys)
    large = large + (min(size(greys{i}) ./ base) >= 1.5);
  end
  u = toolkitPrivate('spUniform', seed, 25, 3 * perImage * large);
  k = 0;
  for i = 1:numel(greys)
    img = greys{i};
    biggest = min(size(img) ./ base);
    if biggest < 1.5
      windows{end + 1} = img;
      whole(end + 1) = true;
      sources(end + 1) = i;
      continue;
    end
    for w = 1:perImage
      s = exp(u(k + 1) * log(biggest));
      side = max(1, min(size(img), round(base * s)));
      top = 1 + floor(u(k + 2) * (size(img, 1) - side(1) + 1));
      left = 1 + floor(u(k + 3) * (size(img, 2) - side(2) + 1));
      k = k + 3;
      windows{end + 1} = img(top:top + side(1) - 1, left:left + side(2) - 1);
      whole(end + 1) = false;
      sources(end + 1) = i;
    end
  end
end
