function img = plainShrinkSmooth(img, factor)
% PLAINSHRINKSMOOTH  The toolkit's smoothing before a shrink as it was in Octave
%   (2-D conv2; the oracle of toolkitEngine/imageResize.cpp). Gaussian smoothing of a grey image before it is shrunk
%   by factor (the new size over the old): below 0.75 the image is blurred
%   with sigma = 0.4 / factor so that fine texture does not alias, and each
%   value is divided by the weight of the kernel inside the image, so the
%   borders keep their level. At 0.75 and above the image is returned as is.
  if factor < 0.75
    [r, c] = size(img);
    sigma = 0.4 / factor;
    w = ceil(3 * sigma);
    g = exp(-(-w:w) .^ 2 / (2 * sigma ^ 2));
    g = g / sum(g);
    weight = conv2(g, g, ones(r, c), 'same');
    img = conv2(g, g, img, 'same') ./ weight;
  end
end
