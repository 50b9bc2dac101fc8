function testToolkitExampleSet()
% End to end on the bundled example set: the seeded images themselves, and
% learning from them. At least 80 percent of the oriented elements, as
% matched in each image, lie within 2 pixels of that image's true outline
% at an orientation within one step of the outline's there. Square
% (centre-surround) filters have no orientation and are left out of that
% count; most of their matches must still lie near the outline.
  toolkitPath();
  checkImages();
  cases = {
    % K, rows, cols, seed, options changed from the defaults. The example
    % set's clutter keeps scoring above the default threshold once the
    % outline is drawn, so the first case stops a little higher.
    6, 64, 64, 3, struct('stopThreshold', 4)
    5, 60, 72, 11, struct('numOrientations', 16, 'barDirection', 'line', 'numSquareFilters', 2, 'stopThreshold', 5, 'minImageSide', 0)
    4, 64, 64, 5, struct('numOrientations', 16, 'normalisation', 'local')
  };
  for i = 1:size(cases, 1)
    [images, truth] = spExampleImages(cases{i, 1:4});
    opts = cases{i, 5};
    opts.verbose = false;
    result = spLearn(images, opts);
    bank = result.bank;
    step = pi / bank.numOrientations;
    [N, ~, K] = size(result.matches);
    good = 0; oriented = 0; squares = 0; squaresNear = 0;
    for k = 1:K
      p = truth(k).points;
      for n = 1:N
        m = result.matches(n, 1, k) + 1;
        near = hypot(p(:, 1) - result.matches(n, 2, k), p(:, 2) - result.matches(n, 3, k)) <= 2;
        if bank.isSquare(m)
          squares = squares + 1;
          squaresNear = squaresNear + any(near);
        else
          oriented = oriented + 1;
          turn = abs(angle(exp(2i * (truth(k).orientation(near) - bank.orientation(m))))) / 2;
          good = good + any(turn <= step + 1e-9);
        end
      end
    end
    assert(oriented >= 10 * K, 'case %d: only %d oriented matches', i, oriented);
    assert(good >= 0.8 * oriented, 'case %d: %d of %d oriented matches on the outline', i, good, oriented);
    assert(squaresNear >= 0.7 * squares, 'case %d: %d of %d square matches near the outline', i, squaresNear, squares);
    stats = spCompareOutline(result, truth);
    assert(stats.numOnOutline == good && stats.numOriented == oriented && stats.numSquare == squares && ...
      stats.numSquareNear == squaresNear, 'case %d: spCompareOutline disagrees', i);
    % The common sketch lies on the outline too: nearly all its strokes are
    % within 4 pixels of some image's outline.
    [sr, sc] = find(result.commonSketch > 0.5);
    allPoints = vertcat(truth.points);
    close = false(numel(sr), 1);
    for j = 1:numel(sr)
      close(j) = any(hypot(allPoints(:, 1) - sr(j), allPoints(:, 2) - sc(j)) <= 4);
    end
    assert(mean(close) >= 0.9, 'case %d: only %.2f of the common sketch near the outline', i, mean(close));
  end
end

function checkImages()
  state = rand('state');
  [a, ta] = spExampleImages(3, 40, 50, 9);
  assert(isequal(state, rand('state')), 'the host generator was used');
  [b, tb] = spExampleImages(3, 40, 50, 9);
  c = spExampleImages(3, 40, 50, 10);
  assert(isequal(a, b) && isequal(ta, tb), 'same seed, different images');
  assert(~isequal(a{1}, c{1}), 'different seeds, same images');
  assert(numel(a) == 3 && isequal(size(a{2}), [40 50]) && isreal(a{2}) && isa(a{2}, 'double'), 'image size or class');
  assert(~isequal(a{1}, a{2}), 'images of one set are equal');
  for k = 1:3
    p = ta(k).points; o = ta(k).orientation;
    assert(size(p, 2) == 2 && size(o, 1) == size(p, 1) && all(o >= 0 & o < pi), 'truth layout');
    assert(all(abs(ta(k).shift) <= 2), 'shift too large');
    % Orientation is the direction to the next point, modulo pi.
    ahead = circshift(p, -1) - p;
    turn = abs(angle(exp(2i * (atan2(ahead(:, 2), ahead(:, 1)) - o)))) / 2;
    assert(max(turn) < 0.05, 'truth orientation does not follow the outline');
    assert(max(hypot(ahead(:, 1), ahead(:, 2))) < 0.3, 'outline points too sparse');
    % The outline is drawn: its pixels are brighter than the image on average.
    idx = sub2ind([40 50], round(p(:, 1)), round(p(:, 2)));
    assert(mean(a{k}(idx)) > mean(a{k}(:)) + 0.3, 'outline not visible in image %d', k - 1);
  end
end
