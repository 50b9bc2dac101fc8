function testToolkitFilterBank()
% The filter bank: filter numbering and scale slots, kernel normalisation,
% the direction of the bars, the pair tables against a brute-force sum, the
% templates, and the options that are refused.
  toolkitPath();
  checkNumbering();
  checkKernels();
  checkDirections();
  checkPairTables();
  checkOptionErrors();
end

function checkNumbering()
  % Each case: options, then M, the module's S and the slot of every filter.
  cases = {
    struct('numOrientations', 16, 'numSquareFilters', 2), 34, 2, [zeros(1, 16), ones(1, 16), 2, 2]
    struct('numOrientations', 16), 32, 2, [zeros(1, 16), ones(1, 16)]
    struct(), 16, 2, [zeros(1, 8), ones(1, 8)]
    struct('numOrientations', 3, 'numScales', 1, 'halfSizes', 4, 'numSquareFilters', 2), 5, 2, [0 0 0 1 1]
    struct('numOrientations', 2, 'numScales', 1, 'halfSizes', 3, 'numSquareFilters', 3), 5, 3, [0 0 1 1 2]
    struct('numOrientations', 1, 'numScales', 2, 'halfSizes', [2 3], 'numSquareFilters', 0), 2, 3, [0 1]
  };
  for i = 1:size(cases, 1)
    bank = spFilterBank(cases{i, 1});
    assert(bank.numFilters == cases{i, 2}, 'case %d: M = %d', i, bank.numFilters);
    assert(bank.moduleNumScales == cases{i, 3}, 'case %d: S = %d', i, bank.moduleNumScales);
    assert(isequal(bank.slot, cases{i, 4}), 'case %d: slots', i);
    % Every slot a filter can sit in exists in the module's tables.
    assert(max(bank.slot) <= bank.moduleNumScales, 'case %d: slot beyond S', i);
    nOriented = bank.numOrientations * bank.numScales;
    assert(isequal(bank.isSquare, (0:bank.numFilters - 1) >= nOriented), 'case %d: square filters last', i);
  end
  bank = spFilterBank(struct('numSquareFilters', 2));
  assert(isequal(bank.halfSizes, [5 * ones(1, 8), 8 * ones(1, 8), 5, 8]), 'default half sizes');
  assert(abs(bank.orientation(4) - (3 * pi / 8 + pi / 2)) < 1e-15, 'orientation of filter 3 (bar across its line)');
end

function checkKernels()
  bank = spFilterBank(struct('numOrientations', 8));
  for m = 1:bank.numFilters
    w = 2 * bank.halfSizes(m) + 1;
    s = bank.sineKernels{m}; c = bank.cosineKernels{m}; t = bank.templates{m};
    assert(isequal(size(s), [w w]) && isequal(size(c), [w w]) && isequal(size(t), [w w]), 'filter %d: window size', m - 1);
    assert(abs(sum(c(:))) < 1e-12 && abs(norm(c(:)) - 1) < 1e-12, 'filter %d: cosine kernel not zero-sum unit-norm', m - 1);
    if bank.isSquare(m)
      assert(all(s(:) == 0), 'square filter %d: sine kernel not zero', m - 1);
      assert(isequal(t, t') && isequal(t, flipud(t)) && t(bank.halfSizes(m) + 1, bank.halfSizes(m) + 1) == 1, ...
        'square filter %d: template is not a centred disk', m - 1);
      assert(isequal(c, c') && isequal(c, flipud(c)), 'square filter %d: not centre-surround', m - 1);
    else
      assert(abs(sum(s(:))) < 1e-12 && abs(norm(s(:)) - 1) < 1e-12, 'filter %d: sine kernel not zero-sum unit-norm', m - 1);
      % The quadrature pair: the cosine part even, the sine part odd.
      assert(max(abs(c(:) - reshape(rot90(c, 2), [], 1))) < 1e-12, 'filter %d: cosine kernel not even', m - 1);
      assert(max(abs(s(:) + reshape(rot90(s, 2), [], 1))) < 1e-12, 'filter %d: sine kernel not odd', m - 1);
    end
  end
end

function checkDirections()
  % A thin bright line through the centre along (cos a, sin a) in (row,
  % column) gives the largest cosine response to the filter whose bar lies
  % along a: with 'line' that is orientation o for a = pi*o/nO, with
  % 'normal' orientation o + nO/2. The templates have their long axis there.
  nO = 8;
  for mode = {'line', 'normal'}
    bank = spFilterBank(struct('numOrientations', nO, 'barDirection', mode{1}));
    for q = 0:1
      h = bank.halfSizes(q * nO + 1);
      [r, c] = ndgrid(-h:h, -h:h);
      for o = 0:nO - 1
        a = pi * o / nO;
        picture = exp(-(-r * sin(a) + c * cos(a)) .^ 2 / 0.5);
        response = zeros(1, nO);
        for o2 = 0:nO - 1
          response(o2 + 1) = sum(sum(bank.cosineKernels{q * nO + o2 + 1} .* picture));
        end
        expected = o;
        if strcmp(mode{1}, 'normal')
          expected = mod(o + nO / 2, nO);
        end
        [~, best] = max(response);
        assert(best - 1 == expected, '%s, scale %d: line at orientation %d answered best by %d', mode{1}, q, o, best - 1);
        m = q * nO + expected + 1;
        assert(abs(bank.orientation(m) - a) < 1e-12, '%s: element angle of filter %d', mode{1}, m - 1);
        assert(abs(bank.lineAngle(m) - pi * expected / nO) < 1e-12, '%s: line angle of filter %d', mode{1}, m - 1);
        t = bank.templates{m};
        along = sum(t(:) .* (r(:) * cos(a) + c(:) * sin(a)) .^ 2);
        across = sum(t(:) .* (-r(:) * sin(a) + c(:) * cos(a)) .^ 2);
        assert(along > 20 * across, '%s: template of filter %d not a bar along its angle', mode{1}, m - 1);
      end
    end
  end
end

function checkPairTables()
  % pair{m, m2}(d) = sum_p A_m(p) B_m2(p - d), summed here pixel by pixel
  % over every displacement, for a small bank with two half sizes and a
  % square filter.
  bank = spFilterBank(struct('numOrientations', 3, 'numScales', 2, 'halfSizes', [1 2], 'numSquareFilters', 1));
  M = bank.numFilters;
  tables = {'pairSinSin', 'sineKernels', 'sineKernels'; 'pairSinCos', 'sineKernels', 'cosineKernels'; ...
            'pairCosSin', 'cosineKernels', 'sineKernels'; 'pairCosCos', 'cosineKernels', 'cosineKernels'};
  for m = 1:M
    for m2 = 1:M
      h = bank.halfSizes(m); h2 = bank.halfSizes(m2); w = h + h2;
      for i = 1:size(tables, 1)
        A = bank.(tables{i, 2}){m};
        B = bank.(tables{i, 3}){m2};
        expected = zeros(2 * w + 1);
        for dx = -w:w
          for dy = -w:w
            total = 0;
            for px = -h:h
              for py = -h:h
                qx = px - dx; qy = py - dy;
                if abs(qx) <= h2 && abs(qy) <= h2
                  total = total + A(px + h + 1, py + h + 1) * B(qx + h2 + 1, qy + h2 + 1);
                end
              end
            end
            expected(dx + w + 1, dy + w + 1) = total;
          end
        end
        got = bank.(tables{i, 1}){m + (m2 - 1) * M};
        assert(isequal(size(got), [2 * w + 1, 2 * w + 1]), '%s{%d,%d}: size', tables{i, 1}, m - 1, m2 - 1);
        assert(max(abs(got(:) - expected(:))) < 1e-12, '%s{%d,%d}: values', tables{i, 1}, m - 1, m2 - 1);
      end
    end
  end
  % A filter with itself at no displacement: sin.sin = cos.cos = 1 (unit
  % norm), sin.cos = 0 (odd times even).
  bank = spFilterBank(struct('numOrientations', 16, 'numSquareFilters', 2));
  for m = [1 7 20]
    w = 2 * bank.halfSizes(m);
    assert(abs(bank.pairSinSin{m, m}(w + 1, w + 1) - 1) < 1e-12 && abs(bank.pairCosCos{m, m}(w + 1, w + 1) - 1) < 1e-12, 'self overlap');
    assert(abs(bank.pairSinCos{m, m}(w + 1, w + 1)) < 1e-12, 'sine and cosine parts not orthogonal');
  end
end

function checkOptionErrors()
  bad = {
    struct('J', 17)
    struct('halfSizes', [5 8 11])
    struct('numSquareFilters', -1)
    struct('numOrientations', 2.5)
    struct('normalisation', 'global')
    struct('barDirection', 'across')
    struct('numOrientation', 8)
    struct('saturation', 0)
    struct('imageSize', [10 0])
  };
  for i = 1:numel(bad)
    try
      spFilterBank(bad{i});
      raised = '';
    catch err
      raised = err.identifier;
    end
    assert(strcmp(raised, 'sharedPursuit:badOption'), 'bad option %d accepted (%s)', i, raised);
  end
end
