function [template, raw, pool, added] = plainAddElements(template, raw, pool, stack, windows, count)
% PLAINADDELEMENTS  The candidate elements that join a template before its
% refit (the oracle of the compiled engine's pick, toolkitEngine/negativeFit.cpp).
%   Candidates on a grid of every third row and column, every filter: the
%   count of them whose responses part the learning images (stack) from the
%   negatives (windows) best (Fisher's ratio: squared difference of the
%   means over the sum of the variances), no two of one filter within 3
%   pixels of each other or of an element, join the template; raw and pool
%   (the elements' terms in the learning images and the windows) gain their
%   rows.
  R = template.workingSize(1);
  C = template.workingSize(2);
  bank = spFilterBank(template.opts, false);
  [rr, cc, mm] = ndgrid(2:3:R - 1, 2:3:C - 1, 0:bank.numFilters - 1);
  candidates = [mm(:), rr(:), cc(:)];
  probe = template;
  probe.elements = candidates;
  probe.numElements = size(candidates, 1);
  pos = toolkitPrivate('spRawTerms', probe, stack);
  neg = toolkitPrivate('spRawTerms', probe, windows);
  fisher = (mean(pos, 2) - mean(neg, 2)) .^ 2 ./ (var(pos, 0, 2) + var(neg, 0, 2) + 1e-9);
  [~, order] = sort(fisher, 'descend');
  taken = template.elements(:, 1:3);
  chosen = zeros(0, 1);
  for n = order'
    if numel(chosen) >= count
      break;
    end
    same = taken(:, 1) == candidates(n, 1);
    if any(abs(taken(same, 2) - candidates(n, 2)) <= 3 & abs(taken(same, 3) - candidates(n, 3)) <= 3)
      continue;
    end
    chosen(end + 1, 1) = n;
    taken(end + 1, :) = candidates(n, :);
  end
  template.elements = [template.elements; candidates(chosen, :), mean(pos(chosen, :), 2)];
  template.numElements = size(template.elements, 1);
  template.weights = [template.weights; zeros(numel(chosen), 1)];
  template.offsets = [template.offsets; zeros(numel(chosen), 1)];
  raw = [raw; pos(chosen, :)];
  pool = [pool; neg(chosen, :)];
  added = numel(chosen);
end
