function bytes = spBankBytes(opts)
% SPBANKBYTES  The bytes of a filter bank's four pair tables, before making them.
%   bytes = spBankBytes(opts) for checked options: filters m and m2 of half
%   sizes h and h2 have four windows of (2 (h + h2) + 1)^2 doubles, each in
%   a cell of its own (about 100 bytes of bookkeeping). Summed over the
%   distinct half sizes, so that it costs nothing for any number of
%   filters.
  halfSizes = [kron(opts.halfSizes(:)', ones(1, opts.numOrientations)), opts.squareHalfSizes(:)'];
  [h, ~, which] = unique(halfSizes);
  counts = accumarray(which(:), 1)';
  windows = (2 * (h' + h) + 1) .^ 2;
  M = numel(halfSizes);
  bytes = 4 * (8 * counts * windows * counts' + 100 * M ^ 2);
end
