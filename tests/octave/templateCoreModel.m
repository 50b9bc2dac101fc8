function core = templateCoreModel(template, bank)
% TEMPLATECOREMODEL  The core struct of spTemplateCore for a template, built
%   from the filter bank as the interface describes (the tests' own copy).
  M = bank.numFilters;
  opts = template.opts;
  group = bank.slot;
  for m = find(bank.isSquare)
    same = find(~bank.isSquare & bank.halfSizes == bank.halfSizes(m), 1);
    if isempty(same)
      group(m) = max(group) + 1;
    else
      group(m) = group(same);
    end
  end
  % Groups numbered 0 .. G-1 in order of appearance.
  [~, ~, g] = unique(group);
  group = g(:)' - 1;
  G = max(group) + 1;
  normalising = false(1, M);
  groupHalfSize = zeros(1, G);
  for q = 0:G - 1
    members = find(group == q);
    base = members(~bank.isSquare(members));
    if isempty(base)
      base = members;
    end
    normalising(base) = true;
    groupHalfSize(q + 1) = max(bank.halfSizes(members));
  end
  nO = bank.numOrientations;
  L = opts.L;
  J = opts.J;
  searchFilters = cell(1, M);
  searchOffsets = cell(1, M);
  for m = unique(template.elements(:, 1))'
    if bank.isSquare(m + 1)
      searchFilters{m + 1} = m;
      [di, dj] = ndgrid(-L:L, -L:L);
      searchOffsets{m + 1} = [di(:), dj(:)];
    else
      q = floor(m / nO);
      o = m - q * nO;
      searchFilters{m + 1} = q * nO + mod(o + (-J:J), nO);
      theta = (3.1415926 * o) / nO;
      i = (-L:L)';
      searchOffsets{m + 1} = [floor(i * cos(theta) + 0.5), floor(i * sin(theta) + 0.5)];
    end
  end
  core = struct('sineKernels', {bank.sineKernels}, 'cosineKernels', {bank.cosineKernels}, ...
    'group', group, 'normalising', normalising, 'groupHalfSize', groupHalfSize, ...
    'searchFilters', {searchFilters}, 'searchOffsets', {searchOffsets}, ...
    'elements', template.elements(:, 1:3), 'weights', ones(template.numElements, 1), ...
    'offsets', zeros(template.numElements, 1), 'saturation', opts.saturation, ...
    'scorePower', opts.scorePower, 'normalisation', opts.normalisation, ...
    'localHalfSize', opts.localHalfSize, 'windowSize', template.workingSize);
end
