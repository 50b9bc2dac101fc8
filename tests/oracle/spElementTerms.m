function terms = spElementTerms(score, core)
% SPELEMENTTERMS  Each element's term in each image: weighted saturated local maximum.
%   terms = spElementTerms(score, core): score is a 1 x M cell of rows x
%   cols x K score maps (maps no search reads may be left empty), core the
%   struct of spCoreModel. terms(n, k) is weights(n) * sat(r) + offsets(n)
%   for element n in image k, r the largest score over the element's
%   search (spSearchGeometry) about its row and column, as the module's
%   search gives it, and sat the saturation of spSaturate. Points outside
%   the map are skipped; with none left r is -1e10.
%   (Oracle code: run from toolkit/private, whose helpers it calls.)
  filled = find(~cellfun(@isempty, score), 1);
  if isempty(filled)
    filled = 1;
  end
  [rows, cols, K] = size(score{filled});
  N = size(core.elements, 1);
  terms = zeros(N, K);
  for n = 1:N
    m = core.elements(n, 1);
    xs = core.elements(n, 2) + core.searchOffsets{m + 1}(:, 1);
    ys = core.elements(n, 3) + core.searchOffsets{m + 1}(:, 2);
    inside = xs >= 1 & xs <= rows & ys >= 1 & ys <= cols;
    best = -1e10 * ones(1, K);
    if any(inside)
      p = xs(inside) + (ys(inside) - 1) * rows;
      offsets = (0:K - 1) * (rows * cols);
      for f = core.searchFilters{m + 1}
        values = score{f + 1}(p + offsets);   % points x K
        best = max(best, max(values, [], 1));
      end
    end
    terms(n, :) = core.weights(n) * spSaturate(best, core.saturation) + core.offsets(n);
  end
end
