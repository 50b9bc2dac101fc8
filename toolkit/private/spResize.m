function out = spResize(img, target)
% SPRESIZE  Bilinear resampling of a grey image to target = [rows cols].
%   The new image samples the old one at the centres of its target pixels
%   (the whole image is stretched to the new size, no cropping), so pixel
%   (r, c) of the result looks at (r - 0.5) * rows / target(1) + 0.5 of
%   the old rows, and likewise for columns; samples beyond the outer pixel
%   centres take the border value. When shrinking by more than a quarter,
%   the image is smoothed first so that fine texture does not alias.
  [r, c] = size(img);
  if r == target(1) && c == target(2)
    out = img;
    return;
  end
  factor = min(target(1) / r, target(2) / c);
  if factor < 0.75
    sigma = 0.4 / factor;
    w = ceil(3 * sigma);
    g = exp(-(-w:w) .^ 2 / (2 * sigma ^ 2));
    g = g / sum(g);
    weight = conv2(g, g, ones(r, c), 'same');
    img = conv2(g, g, img, 'same') ./ weight;
  end
  rr = min(max(((1:target(1)) - 0.5) * (r / target(1)) + 0.5, 1), r);
  cc = min(max(((1:target(2)) - 0.5) * (c / target(2)) + 0.5, 1), c);
  if r == 1 || c == 1
    out = img(round(rr), round(cc));
  else
    [C, R] = meshgrid(cc, rr);
    out = interp2(img, C, R, 'linear');
  end
end
