function terms = spElementTerms(score, bank, opts, elements)
% SPELEMENTTERMS  Each element's saturated local maximum in each image.
%   terms = spElementTerms(score, bank, opts, elements): score is a 1 x M
%   cell of rows x cols x K score maps, elements an N x 3 (or wider) table
%   of filter (from 0), row and column (from 1). terms(n, k) is the value
%   the module's search gives element n in image k: the largest score over
%   its perturbations, saturated as T * (2 / (exp(-2 r / T) + 1) - 1).
%   An oriented filter m (scale slot q, orientation o of numOrientations)
%   steps along the line of angle 3.1415926 * o / numOrientations, point i
%   = -L .. L at row x + floor(i cos + 0.5) and column y + floor(i sin +
%   0.5), and reads the maps of orientations o - J .. o + J of its slot
%   (wrapping once); a square filter reads its own map over the square of
%   rows x - L .. x + L and columns y - L .. y + L. Points outside the map
%   are skipped; with none left the value is -1e10 before saturation.
  filled = find(~cellfun(@isempty, score), 1);   % maps no search reads may be left empty
  if isempty(filled)
    filled = 1;
  end
  [rows, cols, K] = size(score{filled});
  N = size(elements, 1);
  nO = bank.numOrientations;
  L = opts.L;
  J = opts.J;
  T = opts.saturation;
  terms = zeros(N, K);
  i = -L:L;
  for n = 1:N
    m = elements(n, 1);
    x = elements(n, 2);
    y = elements(n, 3);
    if bank.isSquare(m + 1)
      [di, dj] = ndgrid(i, i);
      xs = x + di(:);
      ys = y + dj(:);
      filters = m;
    else
      q = floor(m / nO);
      o = m - q * nO;
      theta = (3.1415926 * o) / nO;
      xs = x + floor(i' * cos(theta) + 0.5);
      ys = y + floor(i' * sin(theta) + 0.5);
      filters = q * nO + mod(o + (-J:J), nO);
    end
    inside = xs >= 1 & xs <= rows & ys >= 1 & ys <= cols;
    best = -1e10 * ones(1, K);
    if any(inside)
      p = xs(inside) + (ys(inside) - 1) * rows;
      offsets = (0:K - 1) * (rows * cols);
      for f = filters
        values = score{f + 1}(p + offsets);   % points x K
        best = max(best, max(values, [], 1));
      end
    end
    terms(n, :) = T * (2 ./ (exp((-2 * best) / T) + 1) - 1);
  end
end
