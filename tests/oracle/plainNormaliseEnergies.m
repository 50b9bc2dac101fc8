function [score, totals] = plainNormaliseEnergies(energy, totals, group, normalising, bank, opts, needed)
% PLAINNORMALISEENERGIES  Score maps from energy maps and their groups' totals.
%   [score, totals] = plainNormaliseEnergies(energy, totals, group,
%   normalising, bank, opts, needed): totals{g + 1} comes in as the sum of
%   group g's normalising energies and goes out as their mean. Per image,
%   the level of a group is the mean of that over the inner part (the
%   positions at least the group's largest half size h from the border;
%   the whole image when none is left), 1 when not above 0. With
%   normalisation 'image' score = energy / level; with 'local' score =
%   energy / (box mean of the total over (2 localHalfSize + 1)^2, the
%   count inside the image, + 0.1 level). Then score ^ scorePower. Score
%   maps are made for the filters marked in needed only.
  M = bank.numFilters;
  score = cell(1, M);
  for g = unique(group)
    members = find(group == g);
    t = totals{g + 1} / sum(normalising(members));
    totals{g + 1} = t;
    [rows, cols, K] = size(t);
    h = max(bank.halfSizes(members));
    inner = t(h + 1:rows - h, h + 1:cols - h, :);
    if isempty(inner)
      inner = t;
    end
    level = mean(reshape(inner, [], K), 1);
    level(~(level > 0)) = 1;
    level = reshape(level, 1, 1, K);
    if strcmp(opts.normalisation, 'local')
      w = opts.localHalfSize;
      box = ones(2 * w + 1, 1);
      count = conv2(box, box, ones(rows, cols), 'same');
      divisor = zeros(rows, cols, K);
      for k = 1:K
        divisor(:, :, k) = conv2(box, box, t(:, :, k), 'same') ./ count + 0.1 * level(k);
      end
    else
      divisor = level;
    end
    for m = members(needed(members))
      score{m} = energy{m} ./ divisor;
      if opts.scorePower ~= 1
        score{m} = score{m} .^ opts.scorePower;
      end
    end
  end
end
