function testFilterImagesEngine()
% Learning's filtering in the compiled engine (spTemplateCore('filterImages',
% ...), behind spFilterScores and spPrepare) against the Octave code it
% replaced (tests/oracle/plainFilterScores.m) on a table of banks, sizes and
% normalisations; the same bits on any number of threads and in either
% layout; the adaptor's refusals; and learning's normalisation of the images
% (spTemplateCore('normalise', ...), behind spPrepare).
  toolkitPath();
  addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'oracle'));
  checkAgainstOracle();
  checkThreadsAndLayouts();
  checkRunsOfImages();
  checkRefusals();
  checkNormalisation();
end

function images = normalisedImages(rows, cols, K, seed)
  randn('seed', seed);
  images = zeros(rows, cols, K);
  for k = 1:K
    img = cumsum(randn(rows, cols), 2) + 3 * randn(rows, cols);  % smooth stripes and noise
    images(:, :, k) = (img - mean(img(:))) / std(img(:));
  end
end

function checkAgainstOracle()
  % Each case: bank options, [rows cols K], normalisation, scorePower, the
  % needed filters ([] all) and whether scores are made.
  cases = {
    struct('numSquareFilters', 2), [64 60 3], 'image', 1, [], true                  % FFT kernels (11 x 11, 17 x 17)
    struct('numSquareFilters', 2), [64 60 3], 'local', 1, [], true
    struct('numOrientations', 4, 'halfSizes', [1 3], 'numSquareFilters', 2), [23 17 2], 'local', 2, [], true  % direct
    struct('numOrientations', 3, 'halfSizes', [2 8], 'numSquareFilters', 1, 'squareHalfSizes', 6), [12 10 2], 'image', 1, [], true  % smaller than the kernels
    struct('numOrientations', 3, 'halfSizes', [2 8], 'numSquareFilters', 1, 'squareHalfSizes', 6), [12 10 2], 'local', 0.5, [], true
    struct('numOrientations', 2, 'halfSizes', [1 3], 'numSquareFilters', 1), [5 6 2], 'local', 1, [], true   % direct, smaller than 7 x 7
    struct('numOrientations', 5, 'halfSizes', [3 4]), [30 41 1], 'image', 1.5, [], true     % K = 1, both paths
    struct('numOrientations', 5, 'halfSizes', [3 4], 'numSquareFilters', 1), [30 41 4], 'local', 1, logical([1 0 0 1 0 0 0 1 1 0 1]), true
    struct('numOrientations', 5, 'halfSizes', [3 4], 'numSquareFilters', 1), [30 41 4], 'image', 1, logical([0 1 0 0 0 0 1 0 0 0 0]), false
  };
  for i = 1:size(cases, 1)
    [bankOpts, dims, normalisation, power, needed, withScores] = cases{i, :};
    opts = toolkitPrivate('spCheckOptions', setfield(setfield(bankOpts, 'normalisation', normalisation), 'scorePower', power));
    bank = spFilterBank(opts);
    images = normalisedImages(dims(1), dims(2), dims(3), i);
    [score, energy, group, totals, sine, cosine] = toolkitPrivate('spFilterScores', images, bank, opts, needed, [], withScores);
    [pScore, pEnergy, pGroup, pTotals, pSine, pCosine] = toolkitPrivate('plainFilterScores', images, bank, opts, needed, [], withScores);
    what = sprintf('case %d (%s, %d x %d x %d)', i, normalisation, dims);
    assert(isequal(group, pGroup), '%s: groups', what);
    for m = 1:bank.numFilters
      % Responses relative to the filter's largest one (a square filter's
      % sine is zero up to rounding).
      scale = max(abs([pSine{m}(:); pCosine{m}(:)]));
      assert(isequal(size(sine{m}), size(pSine{m})) && isequal(size(cosine{m}), size(pCosine{m})), '%s: response sizes', what);
      assert(max(abs(sine{m}(:) - pSine{m}(:))) <= 1e-9 * scale && max(abs(cosine{m}(:) - pCosine{m}(:))) <= 1e-9 * scale, ...
        '%s: responses of filter %d', what, m - 1);
      sameMap(energy{m}, pEnergy{m}, sprintf('%s: energy of filter %d', what, m - 1));
      sameMap(score{m}, pScore{m}, sprintf('%s: score of filter %d', what, m - 1));
    end
    assert(numel(totals) == numel(pTotals), '%s: number of totals', what);
    for g = 1:numel(totals)
      sameMap(totals{g}, pTotals{g}, sprintf('%s: total of group %d', what, g - 1));
    end
  end
end

% The same shape as the oracle's (empty where it is empty), within 1e-9 of
% the map's largest value.
function sameMap(got, want, what)
  assert(isequal(size(got), size(want)), '%s: size %s, the oracle''s %s', what, mat2str(size(got)), mat2str(size(want)));
  if ~isempty(want)
    worst = max(abs(got(:) - want(:)));
    assert(worst <= 1e-9 * max(abs(want(:))), '%s: %g from the oracle', what, worst);
  end
end

function checkThreadsAndLayouts()
  before = getenv('SHAREDPURSUIT_THREADS');
  restore = onCleanup(@() setenv('SHAREDPURSUIT_THREADS', before));
  for local = [false true]
    opts = struct('numOrientations', 4, 'halfSizes', [2 6], 'numSquareFilters', 2);
    if local
      opts.normalisation = 'local';
    end
    opts = toolkitPrivate('spCheckOptions', opts);
    bank = spFilterBank(opts);
    images = normalisedImages(40, 33, 7, 11);
    setenv('SHAREDPURSUIT_THREADS', '1');
    [one{1:5}] = engine(images, bank, opts, 'stacks');
    setenv('SHAREDPURSUIT_THREADS', '6');
    [six{1:5}] = engine(images, bank, opts, 'stacks');
    [perImage{1:5}] = engine(images, bank, opts, 'images');
    assert(isequal(one, six), 'the maps depend on the thread count (local %d)', local);
    % Image k of filter m at {k, m}: the same bits as the stacks.
    K = size(images, 3);
    for i = 1:5
      assert(isequal(size(perImage{i}), [K, numel(one{i})]), 'layout ''images'': output %d is %s', i, mat2str(size(perImage{i})));
      for m = 1:numel(one{i})
        for k = 1:K
          assert(isequal(perImage{i}{k, m}, one{i}{m}(:, :, k)), 'layout ''images'': output %d, filter %d, image %d', i, m, k);
        end
      end
    end
  end
end

function checkRunsOfImages()
  % spPrepare's layout: 23 images of 64 x 64 with 16 filters go in runs of
  % 5 (at most 8 MB of maps a call), the same bits as the stacks of one
  % call.
  opts = toolkitPrivate('spCheckOptions', struct('normalisation', 'local'));
  bank = spFilterBank(opts);
  images = normalisedImages(64, 64, 23, 8);
  [score, ~, ~, ~, sine, cosine] = toolkitPrivate('spFilterScores', images, bank, opts);
  [s2, ~, ~, ~, sine2, cosine2] = toolkitPrivate('spFilterScores', images, bank, opts, [], [], true, 'images');
  assert(isequal(size(s2), [23 bank.numFilters]) && isequal(size(sine2), size(s2)) && isequal(size(cosine2), size(s2)), ...
    'runs of images: the cells are %s', mat2str(size(s2)));
  for m = 1:bank.numFilters
    for k = 1:23
      assert(isequal(s2{k, m}, score{m}(:, :, k)) && isequal(sine2{k, m}, sine{m}(:, :, k)) && ...
        isequal(cosine2{k, m}, cosine{m}(:, :, k)), 'runs of images: filter %d, image %d', m - 1, k);
    end
  end
end

function varargout = engine(images, bank, opts, layout)
  [group, normalising] = toolkitPrivate('spFilterGroups', bank);
  settings = struct('group', group, 'normalising', double(normalising), 'normalisation', opts.normalisation, ...
    'localHalfSize', opts.localHalfSize, 'scorePower', opts.scorePower, 'layout', layout);
  filters = struct('sineKernels', {bank.sineKernels}, 'cosineKernels', {bank.cosineKernels}, 'halfSizes', bank.halfSizes);
  [varargout{1:nargout}] = spTemplateCore('filterImages', images, filters, settings);
end

function checkRefusals()
  bank = spFilterBank(struct('numOrientations', 2, 'halfSizes', [1 2]));
  M = bank.numFilters;
  b = struct('sineKernels', {bank.sineKernels}, 'cosineKernels', {bank.cosineKernels}, 'halfSizes', bank.halfSizes);
  s = struct('group', [0 0 1 1], 'normalising', [1 1 1 1], 'normalisation', 'image', 'localHalfSize', 3, 'scorePower', 1);
  img = randn(9, 8, 2);
  badKernels = b;
  badKernels.sineKernels{3} = zeros(3);
  % Each case: the call's inputs, then a piece of the message.
  cases = {
    {img, b}, 'expected [score'
    {'x', b, s}, 'images must be a non-empty real double'
    {[], b, s}, 'images must be a non-empty real double'
    {setfield(img, {1}, NaN), b, s}, 'images must hold finite values'
    {img, rmfield(b, 'halfSizes'), s}, 'bank has no field halfSizes'
    {img, setfield(b, 'halfSizes', [1 1 2]), s}, 'bank.halfSizes must be 4 real double values'
    {img, badKernels, s}, 'the kernels of filter 3 must be 5 x 5'
    {img, setfield(b, 'sineKernels', {}), s}, 'must be cells of the same number'
    {img, b, rmfield(s, 'group')}, 'settings has no field group'
    {img, b, setfield(s, 'group', [0 0 1 4])}, 'settings.group must hold whole numbers from 0 to 3'
    {img, b, setfield(s, 'normalising', [1 1 2 1])}, 'settings.normalising must hold whole numbers from 0 to 1'
    {img, b, setfield(s, 'needed', [1 1])}, 'settings.needed must be 4 real double values'
    {img, b, setfield(s, 'normalisation', 'global')}, 'settings.normalisation must be ''image'' or ''local'''
    {img, b, setfield(s, 'localHalfSize', 0)}, 'settings.localHalfSize must be a whole number'
    {img, b, setfield(s, 'scorePower', 0)}, 'settings.scorePower must be a number'
    {img, b, setfield(s, 'layout', 'rows')}, 'settings.layout must be ''stacks'' or ''images'''
  };
  assert(M == 4);
  for i = 1:size(cases, 1)
    [id, message] = raisedError(@() spTemplateCore('filterImages', cases{i, 1}{:}));
    assert(strcmp(id, 'sharedPursuit:badCoreInput') && ~isempty(strfind(message, cases{i, 2})), ...
      'refusal %d: %s (%s)', i, message, id);
  end
end

function checkNormalisation()
  randn('seed', 4);
  % Each case: a stack, image by image as Octave's own mean and std give it.
  cases = {
    50 + 20 * randn(13, 11, 3)         % three images, each on its own
    [1 2; 3 4]
    7 * ones(5, 4)                     % flat: deviation 1, all zeros
    cat(3, ones(3), randn(3))          % a flat image beside another
    42                                 % one value
  };
  for i = 1:numel(cases)
    stack = cases{i};
    got = spTemplateCore('normalise', stack);
    assert(isequal(size(got), size(stack)), 'case %d: size', i);
    for k = 1:size(stack, 3)
      img = stack(:, :, k);
      sd = std(img(:));
      if ~(sd > 0)
        sd = 1;
      end
      want = (img - mean(img(:))) / sd;
      assert(max(max(abs(got(:, :, k) - want))) <= 1e-13, 'case %d, image %d: %g from mean and std', i, k, ...
        max(max(abs(got(:, :, k) - want))));
      if ~(std(img(:)) > 0)
        assert(all(all(got(:, :, k) == 0)), 'case %d, image %d: a flat image is not all zeros', i, k);
      end
    end
  end
  for bad = {{}, {ones(3), [3 3]}, {'abc'}, {[]}}
    try
      spTemplateCore('normalise', bad{1}{:});
      err = struct('identifier', '', 'message', 'accepted');
    catch err
    end
    assert(strcmp(err.identifier, 'sharedPursuit:badCoreInput'), 'normalise accepted a bad call: %s', err.message);
  end
end
