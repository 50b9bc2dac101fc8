function [re, im] = spFilterDirect(images, bank, m)
% SPFILTERDIRECT  Cosine and sine responses of filter m by direct correlation.
%   [re, im] = spFilterDirect(images, bank, m) correlates every image of the
%   rows x cols x K stack with the cosine (re) and sine (im) kernels of
%   filter m (numbered from 1 here, the cell index): conv2 with the kernel
%   turned by 180 degrees, 'same' size, zeros outside.
  [rows, cols, K] = size(images);
  sr = rot90(bank.sineKernels{m}, 2);
  cr = rot90(bank.cosineKernels{m}, 2);
  re = zeros(rows, cols, K);
  im = zeros(rows, cols, K);
  for k = 1:K
    im(:, :, k) = conv2(images(:, :, k), sr, 'same');
    re(:, :, k) = conv2(images(:, :, k), cr, 'same');
  end
end
