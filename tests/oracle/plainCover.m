function out = plainCover(img, target)
% PLAINCOVER  spCommonSize's scaling of an image to cover target and its
%   crop about the centre, as it was in Octave (interp2 and
%   plainShrinkSmooth; the oracle of toolkitEngine/imageResize.cpp).
  [r, c] = size(img);
  if r == target(1) && c == target(2)
    out = img;
    return;
  end
  factor = max(target(1) / r, target(2) / c);
  img = plainShrinkSmooth(img, factor);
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
