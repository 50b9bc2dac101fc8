function [re, im] = plainFilterDirect(images, bank, m)
% PLAINFILTERDIRECT  Cosine and sine responses of filter m by direct correlation.
%   [re, im] = plainFilterDirect(images, bank, m) correlates every image of the
%   rows x cols x K stack with the cosine (re) and sine (im) kernels of
%   filter m (numbered from 1 here, the cell index), image by image
%   (plainCorrelate: 'same' size, zeros outside).
  [rows, cols, K] = size(images);
  re = zeros(rows, cols, K);
  im = zeros(rows, cols, K);
  for k = 1:K
    im(:, :, k) = plainCorrelate(images(:, :, k), bank.sineKernels{m});
    re(:, :, k) = plainCorrelate(images(:, :, k), bank.cosineKernels{m});
  end
end
