function testImageResizeEngine()
% Learning's resampling by the compiled engine (spResize and spCommonSize's
% scaling to cover, through spTemplateCore('resize' / 'cover', ...))
% against the Octave oracles they replaced (tests/oracle/plainResize.m,
% plainCover.m, plainShrinkSmooth.m) within 1e-9 of the image's range, the
% same values on any number of threads, and the adaptor's refusals.
  toolkitPath();
  addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'oracle'));
  checkAgainstOracles();
  checkThreadCounts();
  checkRefusals();
end

function img = texture(rows, cols, seed)
  [r, c] = ndgrid(1:rows, 1:cols);
  img = sin(r * 0.7 + seed) .* cos(c * 1.3 - seed) + 0.01 * mod(r .* c + seed, 7) + 2;
end

function checkAgainstOracles()
  % Each case: image size, target: growing (the working size of small
  % crops), shrinking by a little (no blur) and by far (blur wider than the
  % image), a tall image to a wide target (cropped), one row, one column,
  % one pixel.
  cases = {
    [25 25], [64 64]
    [28 20], [70 50]
    [40 30], [32 26]
    [200 150], [25 20]
    [9 40], [3 5]
    [120 40], [30 30]
    [1 9], [3 5]
    [7 1], [4 2]
    [1 1], [5 3]
  };
  for i = 1:size(cases, 1)
    img = texture(cases{i, 1}(1), cases{i, 1}(2), i);
    target = cases{i, 2};
    pairs = {'resize', toolkitPrivate('spResize', img, target), plainResize(img, target)
             'cover', spTemplateCore('cover', img, target), plainCover(img, target)};
    for p = 1:size(pairs, 1)
      got = pairs{p, 2};
      want = pairs{p, 3};
      assert(isequal(size(got), size(want)), 'case %d (%s): size %s, not %s', i, pairs{p, 1}, ...
        mat2str(size(got)), mat2str(size(want)));
      worst = max(abs(got(:) - want(:))) / max(abs(want(:)));
      assert(worst <= 1e-9, 'case %d (%s): %g from the oracle', i, pairs{p, 1}, worst);
    end
  end
  % The toolkit's path through the cover: a folder-like cell of crops of
  % several sizes and a colour image, brought to one size.
  opts = spFilterBank(struct('imageSize', [30 24])).opts;
  opts.verbose = false;
  images = {texture(30, 24, 1), texture(61, 40, 2), uint8(80 * texture(25, 37, 3)), cat(3, texture(45, 36, 4), ...
    texture(45, 36, 5), texture(45, 36, 6))};
  got = toolkitPrivate('spCommonSize', images, opts);
  for k = 1:numel(images)
    a = images{k};
    if isinteger(a)
      a = double(a) / 255;
    end
    if size(a, 3) == 3
      a = 0.2989 * a(:, :, 1) + 0.5870 * a(:, :, 2) + 0.1140 * a(:, :, 3);
    end
    want = plainCover(a, [30 24]);
    assert(max(abs(got{k}(:) - want(:))) <= 1e-9 * max(abs(want(:))), 'spCommonSize image %d', k);
  end
end

function checkThreadCounts()
  before = getenv('SHAREDPURSUIT_THREADS');
  restore = onCleanup(@() setenv('SHAREDPURSUIT_THREADS', before));
  stack = cat(3, texture(90, 70, 1), texture(90, 70, 2), texture(90, 70, 3), texture(90, 70, 4), texture(90, 70, 5));
  setenv('SHAREDPURSUIT_THREADS', '1');
  one = spTemplateCore('resize', stack, [20 17]);
  setenv('SHAREDPURSUIT_THREADS', '4');
  four = spTemplateCore('resize', stack, [20 17]);
  assert(isequal(one, four), 'the resampled stack depends on the thread count');
  assert(isequal(four(:, :, 3), spTemplateCore('resize', stack(:, :, 3), [20 17])), 'an image of a stack differs from it alone');
end

function checkRefusals()
  img = texture(10, 10, 1);
  % Each case: the call's inputs, then a piece of the message.
  cases = {
    {'resize', img}, 'expected out = spTemplateCore(''resize'''
    {'cover', single(img), [5 5]}, 'images must be a non-empty real double'
    {'resize', zeros(0, 3), [5 5]}, 'images must be a non-empty real double'
    {'resize', img, [5 5 5]}, 'target size must be [rows cols]'
    {'cover', img, [5 0]}, 'two whole numbers from 1'
    {'resize', img, [5.5 5]}, 'two whole numbers from 1'
    {'resize', img, [NaN 5]}, 'two whole numbers from 1'
  };
  for i = 1:size(cases, 1)
    [id, message] = raisedError(@() spTemplateCore(cases{i, 1}{:}));
    assert(strcmp(id, 'sharedPursuit:badCoreInput') && ~isempty(strfind(message, cases{i, 2})), ...
      'refusal %d: %s (%s)', i, message, id);
  end
end
