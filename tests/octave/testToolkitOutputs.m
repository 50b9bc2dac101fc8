function testToolkitOutputs()
% The module's optional outputs on toolkit inputs: the selections are the
% committing passes' printed lines, the matches place each element in every
% image where the sketches show it, and asking for outputs changes nothing
% else (every array, and the text, equal to a call without outputs on an
% identical copy of the inputs).
  toolkitPath();
  images = spExampleImages(3, 50, 46, 4);
  opts = spDefaultOptions();
  opts.stopThreshold = 3;
  opts.maxSelections = 25;
  withOutputs = spPrepare(images, opts);
  withoutOutputs = spPrepare(images, opts);
  assert(isequal(withOutputs, withoutOutputs), 'two preparations differ');

  text = evalc('[selections, matches] = sharedPursuit(withOutputs{:});');
  plainText = evalc('sharedPursuit(withoutOutputs{:});');
  assert(strcmp(text, plainText), 'asking for outputs changed the printed text');
  for i = 1:28
    assert(isequal(withOutputs{i}, withoutOutputs{i}), 'asking for outputs changed input %d', i - 1);
  end

  % The printed lines, and which of them committed: a line commits when its
  % count is one more than the line before it.
  tokens = regexp(text, '(\d+):  \(num = (\d+)   x = (\d+)   y = (\d+)\) --> (\S+)\n', 'tokens');
  assert(~isempty(tokens) && numel(regexp(text, '\n')) == numel(tokens), 'unexpected printed text');
  previous = 0;
  rows = zeros(0, 4);
  scores = {};
  for i = 1:numel(tokens)
    count = str2double(tokens{i}{1});
    if count == previous + 1
      rows(end + 1, :) = [str2double(tokens{i}(2:4)), 0];
      scores{end + 1} = tokens{i}{5};
    else
      assert(count == previous, 'count jumps from %d to %d', previous, count);
    end
    previous = count;
  end
  N = size(rows, 1);
  assert(N >= 5, 'only %d elements committed', N);
  K = withOutputs{1};
  assert(isequal(size(selections), [N 4]), 'selections size');
  assert(isequal(size(matches), [N 3 K]), 'matches size');
  assert(isequal(selections(:, 1:3), rows(:, 1:3)), 'selections differ from the committed lines');
  for n = 1:N
    assert(strcmp(sprintf('%f', selections(n, 4)), scores{n}), 'score of selection %d', n);
  end

  % Each match lies on the selected filter's search pattern: square filters
  % keep their filter and move at most L in rows and columns; oriented ones
  % stay in their scale slot, turn at most J orientation steps and move to
  % a point of their line, stepped as the module steps it.
  bank = spFilterBank(opts);
  nO = bank.numOrientations; L = opts.L; J = opts.J;
  for n = 1:N
    m = selections(n, 1);
    for k = 1:K
      mk = matches(n, 1, k); dx = matches(n, 2, k) - selections(n, 2); dy = matches(n, 3, k) - selections(n, 3);
      if bank.isSquare(m + 1)
        assert(mk == m && abs(dx) <= L && abs(dy) <= L, 'square match %d in image %d', n, k - 1);
      else
        o = mod(m, nO); ok = mod(mk, nO);
        assert(floor(mk / nO) == floor(m / nO), 'match %d in image %d left its scale slot', n, k - 1);
        assert(min(mod(ok - o, nO), mod(o - ok, nO)) <= J, 'match %d in image %d turned too far', n, k - 1);
        theta = 3.1415926 * o / nO;
        steps = -L:L;
        onLine = any(floor(steps * cos(theta) + 0.5) == dx & floor(steps * sin(theta) + 0.5) == dy);
        assert(onLine, 'match %d in image %d is off its line', n, k - 1);
      end
    end
  end

  % The sketches, drawn again from the outputs: the common sketch and its
  % scale slots from the selections, each image's sketches from its matches.
  [R, C] = size(withOutputs{18});
  S = bank.moduleNumScales;
  common = zeros(R, C);
  commonSlots = repmat({zeros(R, C)}, S + 1, 1);
  for n = 1:N
    m = selections(n, 1);
    common = stamp(common, bank.templates{m + 1}, selections(n, 2), selections(n, 3));
    q = bank.slot(m + 1) + 1;
    commonSlots{q} = stamp(commonSlots{q}, bank.templates{m + 1}, selections(n, 2), selections(n, 3));
  end
  assert(isequal(common, withOutputs{18}), 'common sketch differs from the selections');
  for q = 1:S + 1
    assert(isequal(commonSlots{q}, withOutputs{19}{q}), 'common scale sketch %d differs', q - 1);
  end
  for k = 1:K
    own = zeros(R, C);
    slots = repmat({zeros(R, C)}, S + 1, 1);
    for n = 1:N
      m = matches(n, 1, k);
      own = stamp(own, bank.templates{m + 1}, matches(n, 2, k), matches(n, 3, k));
      q = bank.slot(m + 1) + 1;
      slots{q} = stamp(slots{q}, bank.templates{m + 1}, matches(n, 2, k), matches(n, 3, k));
    end
    assert(isequal(own, withOutputs{22}{k}), 'sketch of image %d differs from its matches', k - 1);
    for q = 1:S + 1
      assert(isequal(slots{q}, withOutputs{21}{q + (k - 1) * (S + 1)}), 'scale sketch %d of image %d differs', q - 1, k - 1);
    end
  end

  % No commit at all: a threshold above every score gives empty outputs of
  % the right shapes and one line with the count 0.
  opts.stopThreshold = 1e6;
  in = spPrepare(images, opts);
  text = evalc('[selections, matches] = sharedPursuit(in{:});');
  assert(numel(regexp(text, '\n')) == 1 && strncmp(text, '0:  (num = ', 11), 'no-commit text: %s', text);
  assert(isequal(size(selections), [0 4]) && size(matches, 1) == 0 && size(matches, 2) == 3, 'no-commit outputs');
end

function V = stamp(V, template, x, y)
% The template laid over V by maximum with its centre at (x, y), clipped at
% the map's border.
  h = (size(template, 1) - 1) / 2;
  [R, C] = size(V);
  for i = max(1, x - h):min(R, x + h)
    for j = max(1, y - h):min(C, y + h)
      V(i, j) = max(V(i, j), template(i - x + h + 1, j - y + h + 1));
    end
  end
end
