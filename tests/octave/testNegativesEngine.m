function testNegativesEngine()
% The refit against negatives by the compiled engine
% (toolkitEngine/negativeFit.cpp, through spTemplate): its logistic fit
% against the Octave oracle on fixtures (a separable one too); the whole
% refit against the oracle (plainFitNegatives: windows, added elements,
% fit and mining by spDetect) on a crop set and on photographs; a hard
% negative planted in a photograph is found by mining and its score
% lowered; the errors; a refitted template saves, loads and scores the same;
% the default negatives.
  toolkitPath();
  addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'oracle'));
  logisticFitMatchesOracle();
  data = load(fullfile(fileparts(mfilename('fullpath')), 'data', 'digitsSample.mat'));
  opts = spDefaultOptions();
  opts.verbose = false;
  result = spLearn(data.learn, opts);
  defaultNegatives(result);
  base = spTemplate(result, struct('negatives', 'none'));
  stack = cat(3, result.images{:});

  % A crop set: every negative is one whole window, no mining.
  crops = num2cell(double(data.negatives) / 255, [1 2]);
  for added = [100 0]
    copts = struct('regularisation', 1, 'addElements', added, 'miningRounds', 2, 'negWindows', 20);
    fitted = spTemplate(result, setfield(copts, 'negatives', data.negatives));
    [oracle, counts] = plainFitNegatives(base, stack, crops(:)', copts);
    sameAsOracle(fitted, oracle, counts, sprintf('crop set, addElements %d', added));
  end

  % Photographs: windows at seeded places, two mining rounds, one photo
  % holding an eight (a hard negative) at a known place.
  [photos, place] = negativePhotos(data);
  copts = struct('regularisation', 1, 'addElements', 30, 'miningRounds', 2, 'negWindows', 6);
  fitted = spTemplate(result, setfield(copts, 'negatives', photos));
  [oracle, counts] = plainFitNegatives(base, stack, photos, copts);
  sameAsOracle(fitted, oracle, counts, 'photographs');
  assert(counts(2) > 0, 'mining found no hard negative');

  % The planted eight: before mining a detection covers it; the rounds
  % take it as a hard negative, and the refit scores it lower.
  mined = struct('negatives', {photos}, 'addElements', 30, 'negWindows', 6);
  before = spTemplate(result, setfield(mined, 'miningRounds', 0));
  after = spTemplate(result, setfield(mined, 'miningRounds', 1));
  det = spDetect(before, photos{1}, struct('numDetections', 6, 'threshold', -1));
  box = [];
  for d = 1:size(det.detections, 1)
    b = det.detections(d, 2:5);
    if overlap(b, [place 20 20]) >= 0.5
      box = b;
      break;
    end
  end
  assert(~isempty(box), 'no detection before mining is on the planted eight');
  crop = photos{1}(box(1):box(1) + box(3) - 1, box(2):box(2) + box(4) - 1);
  assert(spScore(after, crop) < spScore(before, crop) - 0.5, 'mining did not lower the planted eight''s score: %g -> %g', ...
    spScore(before, crop), spScore(after, crop));

  % A refitted template saves, loads and scores the same.
  file = [tempname() '.mat'];
  cleanup = onCleanup(@() delete(file));
  save('-v7', file, 'after');
  s = load(file);
  images = cat(3, data.positives, data.others);
  assert(isequal(spScore(s.after, images), spScore(after, images)), 'a loaded refitted template scores otherwise');

  % Errors: no negative at all, a negative that is not an image, option
  % values out of range (each named).
  cases = {struct('negatives', {{}}), 'sharedPursuit:noImages', 'no negative image to fit against'; ...
           struct('negatives', {{'not an image'}}), 'sharedPursuit:noImages', 'image 1'; ...
           struct('negatives', {photos}, 'addElements', -1), 'sharedPursuit:badOption', 'opts.addElements'; ...
           struct('negatives', {photos}, 'negWindows', 0), 'sharedPursuit:badOption', 'opts.negWindows'; ...
           struct('negatives', {photos}, 'miningRounds', 1.5), 'sharedPursuit:badOption', 'opts.miningRounds'; ...
           struct('negatives', {photos}, 'regularisation', NaN), 'sharedPursuit:badOption', 'opts.regularisation'};
  for i = 1:size(cases, 1)
    try
      spTemplate(result, cases{i, 1});
      error('testNegativesEngine:noError', 'error case %d raised nothing', i);
    catch err
      assert(strcmp(err.identifier, cases{i, 2}) && ~isempty(strfind(err.message, cases{i, 3})), ...
        'error case %d: %s (%s)', i, err.identifier, err.message);
    end
  end
end

function defaultNegatives(result)
% The default negatives: the background set (the tests' three photographs,
% SHAREDPURSUIT_BACKGROUND) and two mining rounds, or none when asked or
% with calibration 'none'; a missing set is an error that names the
% command fetching it, unless no set is needed.
  old = getenv('SHAREDPURSUIT_BACKGROUND');
  restore = onCleanup(@() setenv('SHAREDPURSUIT_BACKGROUND', old));
  folder = fullfile(fileparts(mfilename('fullpath')), '..', 'data', 'backgroundSet');
  setenv('SHAREDPURSUIT_BACKGROUND', folder);
  plain = spTemplate(result, struct('negatives', 'none'));
  fitted = spTemplate(result);
  two = spTemplate(result, struct('backgroundPhotos', 2));
  files = toolkitPrivate('spBackgroundSet', folder);
  greys = cellfun(@(f) double(imread(f)) / 255, files, 'UniformOutput', false);
  own = spTemplate(result, struct('negatives', {greys}));
  assert(~isempty(strfind(fitted.calibration, 'negatives: 3 photographs of the background set, ')), ...
    'the default names its negatives: %s', fitted.calibration);
  assert(~isempty(strfind(two.calibration, 'negatives: 2 photographs of the background set, ')), two.calibration);
  assert(isempty(strfind(plain.calibration, 'negatives')) && plain.numElements == size(result.selections, 1), ...
    'negatives ''none'' fits against none: %s', plain.calibration);
  assert(isequal(fitted.elements, own.elements) && isequal(fitted.weights, own.weights), ...
    'the default is not the set''s photographs with two mining rounds');
  assert(isempty(strfind(spTemplate(result, struct('negatives', [])).calibration, 'negatives')), '[] fits none');
  setenv('SHAREDPURSUIT_BACKGROUND', tempname());
  unfitted = spTemplate(result, struct('calibration', 'none'));   % needs no set
  assert(isequal(unfitted.weights, ones(unfitted.numElements, 1)) && strcmp(unfitted.calibration, 'none'), ...
    'calibration none keeps weights 1 and fits no negatives');
  assert(isequal(spTemplate(result, struct('negatives', 'none')).weights, plain.weights), '''none'' needs no set');
  try
    spTemplate(result);
    error('testNegativesEngine:noError', 'a missing background set raised nothing');
  catch err
    assert(strcmp(err.identifier, 'sharedPursuit:noBackgroundSet') && ...
      ~isempty(strfind(err.message, 'tools/backgroundImages.sh')), '%s: %s', err.identifier, err.message);
  end
  % A template of no element has no weights to refit: it needs no set.
  empty = result;
  empty.selections = zeros(0, 4);
  none = spTemplate(empty);
  assert(none.numElements == 0 && strcmp(none.calibration, 'none'), 'no element: %s', none.calibration);
  % A damaged photograph of the set is named, as Python's template names it.
  damaged = tempname();
  mkdir(damaged);
  removal = onCleanup(@() removeFolder(damaged));
  writeText(fullfile(damaged, 'SOURCES.tsv'), sprintf('name\tpackage\nbroken\tnone\n'));
  writeText(fullfile(damaged, 'broken.png'), 'not a picture');
  setenv('SHAREDPURSUIT_BACKGROUND', damaged);
  try
    spTemplate(result);
    error('testNegativesEngine:noError', 'a damaged background set raised nothing');
  catch err
    assert(strcmp(err.identifier, 'sharedPursuit:noImages') && ...
      ~isempty(strfind(err.message, sprintf('cannot read "%s" as an image', fullfile(damaged, 'broken.png')))), ...
      '%s: %s', err.identifier, err.message);
  end
end

function writeText(file, text)
  fid = fopen(file, 'w');
  fwrite(fid, text);
  fclose(fid);
end

function sameAsOracle(fitted, oracle, counts, what)
  assert(isequal(fitted.elements(:, 1:3), oracle.elements(:, 1:3)), '%s: other elements than the oracle''s', what);
  assert(max(abs(fitted.elements(:, 4) - oracle.elements(:, 4))) < 1e-12, '%s: added elements'' scores', what);
  assert(max(abs(fitted.weights - oracle.weights)) < 1e-9 && max(abs(fitted.offsets - oracle.offsets)) < 1e-9, ...
    '%s: weights %g, offsets %g from the oracle', what, max(abs(fitted.weights - oracle.weights)), ...
    max(abs(fitted.offsets - oracle.offsets)));
  expected = sprintf('negatives: %d windows of which %d hard, %d elements added, regularisation 1', counts);
  assert(~isempty(strfind(fitted.calibration, expected)), '%s: calibration "%s"', what, fitted.calibration);
end

function v = overlap(a, b)
% Intersection over union of boxes [top left height width].
  rows = max(0, min(a(1) + a(3), b(1) + b(3)) - max(a(1), b(1)));
  cols = max(0, min(a(2) + a(4), b(2) + b(4)) - max(a(2), b(2)));
  v = rows * cols / (a(3) * a(4) + b(3) * b(4) - rows * cols);
end

function [photos, place] = negativePhotos(data)
% Three grey photographs of noise and tiled other digits; the first holds
% an eight (one of the held-out positives) at rows and columns place.
  rand('seed', 11);
  photos = cell(1, 3);
  others = double(data.others) / 255;
  for i = 1:3
    p = 0.3 * rand(90, 110);
    for k = 1:4
      r = 1 + 22 * (k - 1);
      p(r:r + 19, 81:100) = others(:, :, 4 * i + k);
    end
    photos{i} = p;
  end
  place = [41 31];
  photos{1}(place(1):place(1) + 19, place(2):place(2) + 19) = double(data.positives(:, :, 1)) / 255;
end

function logisticFitMatchesOracle()
% Each fixture: samples, labels, prior, strength, starting bias. The
% separable one (a feature parts the classes) lets the unpulled bias and a
% weakly pulled weight run off, so the fit leans on its damping.
  rand('seed', 4);
  randn('seed', 4);
  X = randn(4, 300);
  y = double(rand(1, 300) < 1 ./ (1 + exp(-(X(1, :) - 0.5 * X(3, :) + 0.2))));
  imbalanced = double(rand(1, 300) < 0.08);
  Xs = [X(1:2, :); sign(X(3, :)) + 0.01 * X(4, :)];
  separable = double(X(3, :) > 0);
  fixtures = {X, y, zeros(4, 1), 1, 0; X, imbalanced, [0.1; 0; -0.2; 0.3], 0.05, 1.5; ...
              Xs, separable, zeros(3, 1), 1e-3, 0; Xs, separable, zeros(3, 1), 0, -2};
  for i = 1:size(fixtures, 1)
    [X_, y_, prior, strength, bias0] = fixtures{i, :};
    [b0, c0] = plainLogisticFit(X_, y_, prior, strength, bias0);
    [b1, c1] = spTemplateCore('logisticFit', X_, y_, prior, strength, bias0);
    assert(all(isfinite([b1; c1])) && max(abs([b1; c1] - [b0; c0])) < 1e-9, ...
      'fixture %d: the engine''s fit is %g from the oracle''s', i, max(abs([b1; c1] - [b0; c0])));
  end
  try
    spTemplateCore('logisticFit', X, zeros(1, 300), zeros(4, 1), 1, 0);
    error('testNegativesEngine:noError', 'one class raised nothing');
  catch err
    assert(strcmp(err.identifier, 'sharedPursuit:badCoreInput') && ~isempty(strfind(err.message, 'both classes')), ...
      'one class: %s', err.message);
  end
end
