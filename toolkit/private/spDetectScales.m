function scales = spDetectScales(objectSize, imageSize)
% SPDETECTSCALES  spDetect's default scales for an image.
%   scales = spDetectScales(objectSize, imageSize): 2 .^ (i / 4), i = 0, 1,
%   ..., while the object (objectSize times the scale) fits within the
%   image's shorter side: from the template's own size up to objects as
%   large as the image allows. Just 1 when even that does not fit.
  top = floor(4 * log2(min(imageSize) / max(objectSize)) + 1e-9);
  scales = 2 .^ ((0:max(0, top)) / 4);
end
