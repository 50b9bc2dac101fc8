function r = plainCorrelate(image, kernel)
% PLAINCORRELATE  2-D correlation of an image with an odd-sized kernel, 'same' size.
%   r(x, y) = sum over (i, j) of image(x + i, y + j) * kernel(i, j), the
%   offsets (i, j) running over the kernel window centred on its middle
%   element, with zeros outside the image.
  r = conv2(image, rot90(kernel, 2), 'same');
end
