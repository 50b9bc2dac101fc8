function [filters, offsets] = spSearchGeometry(bank, opts, used)
% SPSEARCHGEOMETRY  The local search of each element filter, as the module runs it.
%   [filters, offsets] = spSearchGeometry(bank, opts, used) returns two
%   1 x M cells for the filters listed in used (numbered from 0; the other
%   entries stay []). An oriented filter m (scale slot q, orientation o of
%   numOrientations) reads the maps of orientations o - J .. o + J of its
%   slot, wrapped (filters{m + 1}, numbered from 0), at the points i = -L ..
%   L of its line of angle 3.1415926 * o / numOrientations: offsets{m + 1}
%   holds (dRow, dCol) = (floor(i cos + 0.5), floor(i sin + 0.5)). The
%   line is the module's, whatever opts.barDirection turns the kernels. A
%   square filter reads its own map over the (2L + 1)^2 offsets of its
%   square. The searched value at a position is the largest over these
%   maps and offsets; points outside the image do not count.
  M = bank.numFilters;
  nO = bank.numOrientations;
  L = opts.L;
  J = opts.J;
  filters = cell(1, M);
  offsets = cell(1, M);
  i = (-L:L)';
  for m = unique(used(:)')
    if bank.isSquare(m + 1)
      [di, dj] = ndgrid(i, i);
      filters{m + 1} = m;
      offsets{m + 1} = [di(:), dj(:)];
    else
      q = floor(m / nO);
      o = m - q * nO;
      theta = (3.1415926 * o) / nO;
      filters{m + 1} = q * nO + mod(o + (-J:J), nO);
      offsets{m + 1} = [floor(i * cos(theta) + 0.5), floor(i * sin(theta) + 0.5)];
    end
  end
end
