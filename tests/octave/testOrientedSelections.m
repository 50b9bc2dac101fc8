function testOrientedSelections()
% A two-image run of oriented filters whose images match the selected
% element at shifted places and orientations, with both outputs requested:
% the selections are the printed lines of the committing passes, and the
% matches are where each image found the element.
%
% Four orientations of one scale slot, L = J = 1, half size 0, 7 x 7 maps.
% Filter 0 at (3, 3) walks rows 2 ... 4 of column 3 reading filters 3, 0, 1:
% image 0 scores 0.9 for filter 1 at (4, 3), image 1 scores 0.7 for filter 3
% at (2, 3). Filter 2 at (5, 5) walks columns 4 ... 6 of row 5 reading
% filters 1, 2, 3: image 0 scores 0.6 for filter 3 at (5, 6), image 1 scores
% 0.5 for filter 1 at (5, 4). Each commit clears every filter's score where
% each image matched, so the third pass finds nothing above the threshold.
  K = 2; M = 4; N = 4; rows = 7; cols = 7; S = floor((1 + M) / N);
  % Cell element of image k, filter m (both 0-based), 1-based.
  el = @(k, m) 1 + k + m * K;
  scores = zeroMaps(K * M, rows, cols);
  scores{el(0, 1)}(4, 3) = 0.9;
  scores{el(1, 3)}(2, 3) = 0.7;
  scores{el(0, 3)}(5, 6) = 0.6;
  scores{el(1, 1)}(5, 4) = 0.5;

  in = cell(1, 28);
  in{1} = K; in{2} = M; in{3} = N; in{4} = 0;
  in{5} = cellfun(@(a) a + 0, scores, 'UniformOutput', false);   % sine responses
  in{6} = zeroMaps(K * M, rows, cols);
  in{7} = cellfun(@(a) a + 0, scores, 'UniformOutput', false);
  in{8} = num2cell(ones(M * M, 1));
  in{9} = num2cell(zeros(M * M, 1));
  in{10} = num2cell(zeros(M * M, 1));
  in{11} = num2cell(zeros(M * M, 1));
  in{12} = zeros(M, 1);
  in{13} = rows; in{14} = cols;
  in{15} = num2cell(ones(M, 1));
  in{16} = num2cell(zeros(M, 1));
  in{17} = num2cell((1:M)');        % filter m's template is the 1 x 1 window m + 1
  in{18} = zeros(rows, cols);
  in{19} = zeroMaps(S + 1, rows, cols);
  in{20} = zeroMaps(K, rows, cols);
  in{21} = zeroMaps(K * (S + 1), rows, cols);
  in{22} = zeroMaps(K, rows, cols);
  in{23} = 1; in{24} = 1; in{25} = 10; in{26} = 0.5; in{27} = 1; in{28} = 0.1;

  text = evalc('[selections, matches] = sharedPursuit(in{:});');

  % Every committing pass (its count went up) is one row of selections.
  lines = strsplit(strtrim(text), "\n");
  assert(numel(lines) == 3, 'expected three progress lines:\n%s', text);
  n = 0; previous = 0;
  for i = 1:numel(lines)
    v = sscanf(lines{i}, '%d:  (num = %d   x = %d   y = %d) --> %f');
    assert(numel(v) == 5, 'unreadable line: %s', lines{i});
    if v(1) == previous
      continue;
    end
    assert(v(1) == previous + 1, 'count jumps: %s', lines{i});
    previous = v(1); n = n + 1;
    assert(isequal(selections(n, 1:3), v(2:4)'), 'selection %d differs from: %s', n, lines{i});
    printed = strtrim(lines{i}(strfind(lines{i}, '--> ') + 4:end));
    assert(strcmp(sprintf('%f', selections(n, 4)), printed), 'score of selection %d: %s', n, lines{i});
  end
  assert(isequal(size(selections), [n 4]), 'one selection per committing line');
  assert(~isempty(regexp(lines{3}, '^2:  .* --> 0\.000000$', 'once')), 'last line: %s', lines{3});

  % Derived by hand (see above).
  assert(isequal(selections(:, 1:3), [0 3 3; 2 5 5]), 'selected filters and positions');
  assert(abs(selections(1, 4) - (tanh(0.9) + tanh(0.7)) / 2) < 1e-15, 'first average');
  assert(abs(selections(2, 4) - (tanh(0.6) + tanh(0.5)) / 2) < 1e-15, 'second average');
  assert(isequal(size(matches), [2 3 2]), 'matches is N x 3 x K');
  assert(isequal(matches(:, :, 1), [1 4 3; 3 5 6]), 'matches in image 0');
  assert(isequal(matches(:, :, 2), [3 2 3; 1 5 4]), 'matches in image 1');

  % The sketches agree: common ones at the selections, per image ones at the
  % matches, each with the template of the filter placed there.
  common = zeros(rows, cols); common(3, 3) = 1; common(5, 5) = 3;
  assert(isequal(in{18}, common), 'common sketch');
  for k = 1:K
    expected = zeros(rows, cols);
    for j = 1:2
      expected(matches(j, 2, k), matches(j, 3, k)) = matches(j, 1, k) + 1;
    end
    assert(isequal(in{22}{k}, expected), 'sketch of image %d', k - 1);
    assert(isequal(in{21}{1 + (k - 1) * (S + 1)}, expected), 'scale sketch of image %d', k - 1);
  end
end

function maps = zeroMaps(n, rows, cols)
% N maps of zeros, each made by its own expression so that each owns its data.
  maps = cell(n, 1);
  for e = 1:n
    maps{e} = zeros(rows, cols);
  end
end
