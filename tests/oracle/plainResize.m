function out = plainResize(img, target)
% PLAINRESIZE  spResize as it was in Octave (interpolation matrices and
%   plainShrinkSmooth; the oracle of toolkitEngine/imageResize.cpp). Bilinear resampling of a grey image to target = [rows cols].
%   The new image samples the old one at the centres of its target pixels
%   (the whole image is stretched to the new size, no cropping), so pixel
%   (r, c) of the result looks at (r - 0.5) * rows / target(1) + 0.5 of
%   the old rows, and likewise for columns; samples beyond the outer pixel
%   centres take the border value. The interpolation is separable: one
%   matrix of weights for the rows and one for the columns. When shrinking
%   by more than a quarter, the image is smoothed first so that fine
%   texture does not alias. A rows x cols x K stack is resampled image by
%   image, with the same values as one image at a time.
  [r, c, K] = size(img);
  if r == target(1) && c == target(2)
    out = img;
    return;
  end
  factor = min(target(1) / r, target(2) / c);
  if K == 1
    img = plainShrinkSmooth(img, factor);
    out = weights(r, target(1)) * img * weights(c, target(2))';
    return;
  end
  % A stack: every image with the same two matrices, each as on its own.
  A = weights(r, target(1));
  B = weights(c, target(2));
  out = zeros(target(1), target(2), K);
  for k = 1:K
    out(:, :, k) = A * plainShrinkSmooth(img(:, :, k), factor) * B';
  end
end

function A = weights(n, m)
% rowMatrix(n, m), kept for the last few sizes: a batch of crops of one
% size needs the same two matrices for every image.
  persistent cache
  if isempty(cache)
    cache = cell(0, 3);
  end
  for i = 1:size(cache, 1)
    if cache{i, 1} == n && cache{i, 2} == m
      A = cache{i, 3};
      return;
    end
  end
  A = rowMatrix(n, m);
  cache = [{n, m, A}; cache(1:min(end, 7), :)];
end

function A = rowMatrix(n, m)
% The m x n matrix of linear interpolation weights: row i samples position
% (i - 0.5) * n / m + 0.5, clamped to 1 .. n.
  t = min(max(((1:m)' - 0.5) * (n / m) + 0.5, 1), n);
  lo = min(floor(t), max(n - 1, 1));
  w = t - lo;
  A = zeros(m, n);
  if n == 1
    A(:) = 1;
    return;
  end
  A(sub2ind([m n], (1:m)', lo)) = 1 - w;
  A(sub2ind([m n], (1:m)', lo + 1)) = A(sub2ind([m n], (1:m)', lo + 1)) + w;
end
