function working = spWorkingSize(inputSize, opts)
% SPWORKINGSIZE  The size small images are brought to before filtering.
%   working = spWorkingSize(inputSize, opts): when the shorter side of
%   inputSize ([rows cols], the size every image was brought to) is below
%   opts.minImageSide, both sides are scaled by minImageSide / shorter
%   side (rounded); otherwise, or when minImageSide is 0, the size stays.
%   The filters keep their sizes, so an object that fills a 28 x 28 crop
%   is seen at the scale an object of 64 x 64 pixels is. (By the compiled
%   engine, toolkitEngine/learningSizes.cpp, as Python has it.)
  working = spTemplateCore('sizes', 'working', double(inputSize(1:2)), double(opts.minImageSide));
end
