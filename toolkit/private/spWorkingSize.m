function working = spWorkingSize(inputSize, opts)
% SPWORKINGSIZE  The size small images are brought to before filtering.
%   working = spWorkingSize(inputSize, opts): when the shorter side of
%   inputSize ([rows cols], the size every image was brought to) is below
%   opts.minImageSide, both sides are scaled by minImageSide / shorter
%   side (rounded); otherwise, or when minImageSide is 0, the size stays.
%   The filters keep their sizes, so an object that fills a 28 x 28 crop
%   is seen at the scale an object of 64 x 64 pixels is.
  working = inputSize(1:2);
  shorter = min(working);
  if opts.minImageSide > 0 && shorter < opts.minImageSide
    working = max(1, round(working * (opts.minImageSide / shorter)));
  end
end
