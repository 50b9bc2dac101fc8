function out = spSearchMax(base, filters, offsets)
% SPSEARCHMAX  The largest value of an element's search at every position.
%   out = spSearchMax(base, filters, offsets) takes the maps base (a cell,
%   filter m at base{m + 1}), the filters a search reads (numbered from 0)
%   and its (dRow, dCol) offsets (spSearchGeometry), and returns for every
%   position the largest value over these maps and offsets about it.
%   Points beyond the maps do not count; a position none reaches is -Inf.
  [rows, cols] = size(base{filters(1) + 1});
  across = -Inf(rows, cols);
  for f = filters
    across = max(across, base{f + 1});
  end
  % Shifted maxima over a copy padded with -Inf, so that points beyond the
  % map never win.
  pad = max(abs(offsets(:)));
  padded = -Inf(rows + 2 * pad, cols + 2 * pad);
  padded(pad + 1:pad + rows, pad + 1:pad + cols) = across;
  out = -Inf(rows, cols);
  for p = 1:size(offsets, 1)
    out = max(out, padded(pad + offsets(p, 1) + (1:rows), pad + offsets(p, 2) + (1:cols)));
  end
end
