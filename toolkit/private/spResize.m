function out = spResize(img, target)
% SPRESIZE  Bilinear resampling of a grey image to target = [rows cols].
%   The new image samples the old one at the centres of its target pixels
%   (the whole image is stretched to the new size, no cropping), so pixel
%   (r, c) of the result looks at (r - 0.5) * rows / target(1) + 0.5 of
%   the old rows, and likewise for columns; samples beyond the outer pixel
%   centres take the border value. The interpolation is separable: one
%   matrix of weights for the rows and one for the columns. When shrinking
%   by more than a quarter, the image is smoothed first so that fine
%   texture does not alias (a Gaussian of sigma 0.4 / factor, down the rows
%   and across the columns, divided by its weight inside the image). A rows
%   x cols x K stack is resampled image by image, with the same values as
%   one image at a time. Computed by the compiled engine (spTemplateCore,
%   toolkitEngine/imageResize.cpp); the result is double, except that an
%   image already of the target size comes back as it is.
  [r, c, ~] = size(img);
  if r == target(1) && c == target(2)
    out = img;
    return;
  end
  out = spTemplateCore('resize', double(img), target);
end
