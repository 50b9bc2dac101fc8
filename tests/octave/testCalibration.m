function testCalibration()
% Calibrated templates: the exponential tilt recovers known weights from
% samples of known distributions, and the weights are the old toolkit
% code's; the logistic fit recovers a known model
% and honours its pull; templates without weights score as before and a
% calibrated one scores weights' * responses + offsets in spScore and
% spDetect; negatives raise the AUC on real digits, the default refit's
% many added elements more than 100; the background
% distributions; the few-elements warning; option errors.
  toolkitPath();
  tiltRecovers();
  logisticRecovers();
  back = pwd();
  restore = onCleanup(@() cd(back));
  data = load(fullfile(fileparts(mfilename('fullpath')), 'data', 'digitsSample.mat'));
  opts = spDefaultOptions();
  opts.verbose = false;
  result = spLearn(data.learn, opts);
  old = spTemplate(result, struct('calibration', 'none'));
  calibrated = spTemplate(result, struct('negatives', 'none'));
  images = cat(3, data.positives, data.others);
  labels = [ones(1, 100), zeros(1, 100)];

  % Calibration 'none' keeps weights 1 and offsets 0, as Python's template.
  N = old.numElements;
  assert(isequal(old.weights, ones(N, 1)) && isequal(old.offsets, zeros(N, 1)) && strcmp(old.calibration, 'none'), ...
    'calibration ''none'' should keep weights 1 and offsets 0');
  % The engine's weights are the old toolkit code's (tests/oracle: spTilt
  % on spBackground's distributions and the mean raw responses).
  here = fileparts(mfilename('fullpath'));
  addpath(fullfile(here, '..', 'oracle'));
  learned = toolkitPrivate('spRawTerms', calibrated, cat(3, result.images{:}));
  bg = toolkitPrivate('spBackground', calibrated.opts, calibrated.imageSize, calibrated.workingSize);
  for n = 1:calibrated.numElements
    [w, logZ] = spTilt(bg.q(calibrated.elements(n, 1) + 1, :), bg.centres, mean(learned(n, :)));
    assert(abs(calibrated.weights(n) - w) <= 1e-9 * abs(w) && abs(calibrated.offsets(n) + logZ) <= 1e-9 * abs(logZ), ...
      'element %d: weight %.17g and offset %.17g, the old code %.17g and %.17g', n, calibrated.weights(n), ...
      calibrated.offsets(n), w, -logZ);
  end
  % A template saved before weights existed: no fields, scores the plain sum.
  legacy = rmfield(old, {'weights', 'offsets', 'calibration'});
  file = [tempname() '.mat'];
  save(file, 'legacy');
  cleanup = onCleanup(@() delete(file));
  s = load(file);
  raw = toolkitPrivate('spRawTerms', calibrated, images);
  [scores, terms] = spScore(s.legacy, images);
  assert(max(abs(scores - sum(raw, 1)')) < 1e-9 * max(abs(scores)), 'an old template no longer scores the plain sum');
  assert(max(abs(terms(:) - raw(:))) < 1e-12, 'an old template''s terms changed');
  [scores, terms] = spScore(calibrated, images);
  expected = calibrated.weights .* raw + calibrated.offsets;
  assert(max(abs(terms(:) - expected(:))) < 1e-9, 'calibrated terms are not weight * response + offset');
  assert(max(abs(scores - sum(expected, 1)')) < 1e-9, 'calibrated scores are not the sum of the terms');
  % Each element's mean term over the learning images is the KL divergence
  % of its tilted distribution from background: positive.
  learned = spScore(calibrated, data.learn);
  assert(all(calibrated.weights > 0) && mean(learned) > 0 && mean(scores(101:200)) < mean(learned), ...
    'calibrated scores do not favour the object');
  % spDetect on a photo made of one crop's pixels scores its one window as
  % spScore scores the crop (the working size differs from the image size,
  % so through the same resampling only where the sizes agree: compare the
  % old template's and the calibrated one's detection score shift instead).
  photo = double(data.positives(:, :, 1));
  d0 = spDetect(old, photo, struct('scales', 1));
  d1 = spDetect(calibrated, photo, struct('scales', 1));
  assert(isequal(size(d0.detections, 1), 1) && isequal(size(d1.detections, 1), 1), 'one placement expected');
  assert(abs(d0.score - d1.score) > 1e-6, 'spDetect ignores the calibration');

  % Negatives raise the AUC on held-out digits (measured: about 0.90 ->
  % 0.97 for eights against the other digits).
  aucPlain = spEvaluate(spScore(calibrated, images), labels).auc;
  fitted = spTemplate(result, struct('negatives', data.negatives));
  aucNegatives = spEvaluate(spScore(fitted, images), labels).auc;
  assert(aucNegatives > aucPlain + 0.02, 'negatives did not raise the AUC: %.4f -> %.4f', aucPlain, aucNegatives);
  added = toolkitPrivate('spOptionTable', 'defaults', 'template').addElements;
  assert(fitted.numElements == calibrated.numElements + added && numel(fitted.weights) == fitted.numElements, ...
    'negatives should add the default %d elements with their weights', added);
  % More added elements, pulled less (the defaults: 300 at regularisation
  % 0.3, measured AUC 0.976) rank the held-out eights better than the 100
  % at 1 of before (0.965).
  fewer = spTemplate(result, struct('negatives', data.negatives, 'addElements', 100, 'regularisation', 1));
  aucFewer = spEvaluate(spScore(fewer, images), labels).auc;
  assert(aucNegatives > aucFewer + 0.008, 'the default refit ranks no better than 100 elements at 1: %.4f against %.4f', ...
    aucNegatives, aucFewer);
  plainFit = spTemplate(result, struct('negatives', data.negatives, 'addElements', 0));
  assert(plainFit.numElements == calibrated.numElements, 'addElements 0 changed the elements');

  % Background distributions: the stored table for the defaults, computed
  % from the bundled photographs otherwise; probabilities summing to 1.
  cd(fullfile(fileparts(mfilename('fullpath')), '..', '..', 'toolkit', 'private'));
  o = spCheckOptions(opts);
  bg = spBackground(o, [20 20], [64 64]);
  assert(~isempty(strfind(bg.source, 'stored table, scale-up 3.2')), 'defaults should use the table: %s', bg.source);
  o.L = 2;
  bg2 = spBackground(o, [20 20], [64 64]);
  assert(~isempty(strfind(bg2.source, 'bundled')), 'other options should compute: %s', bg2.source);
  assert(max(abs(sum(bg.q, 2) - 1)) < 1e-12 && max(abs(sum(bg2.q, 2) - 1)) < 1e-12 && all(bg2.q(:) > 0), 'probabilities');
  cd(back);

  % The size note of small crops never suggests turning the scale-up off.
  note = strjoin(result.notices, ' ');
  assert(~isempty(strfind(note, 'still scales small ones up')) && isempty(strfind(note, 'minImageSide = 0')), ...
    'size note: %s', note);

  % Few elements warn, naming the remedy.
  few = opts;
  few.maxSelections = 4;
  r4 = spLearn(data.learn, few);
  lastwarn('');
  % (The warning comes before any refit: no negatives, so that the refit's
  % mining on the background set does not lengthen the test.)
  spTemplate(r4, struct('negatives', 'none'));
  [message, id] = lastwarn();
  assert(strcmp(id, 'sharedPursuit:fewElements') && ~isempty(strfind(message, 'stopThreshold')), 'no few-elements warning');

  errors = {struct('colour', 1); struct('calibration', 'tilt'); struct('regularisation', -1); ...
    struct('calibration', 'none', 'negatives', data.negatives); struct('miningRounds', 0.5); ...
    struct('levelFloor', 1.5); struct('levelFloor', -0.1); struct('levelFloor', NaN)};
  for i = 1:numel(errors)
    try
      spTemplate(result, errors{i});
      error('testCalibration:noError', 'option case %d raised nothing', i);
    catch err
      assert(strcmp(err.identifier, 'sharedPursuit:badOption'), 'option case %d: %s', i, err.message);
    end
  end
end

function tiltRecovers()
% Background q uniform on [0, T]; object samples drawn from q exp(w v) / Z
% by inverting its distribution function. From the binned q and the
% samples' mean the fit finds w again, and the offset is -log Z(w).
  T = 6;
  rand('seed', 3);
  background = {T * rand(200000, 1)};
  [centres, q] = spTemplateCore('backgroundHistogram', background, T);
  cases = [-0.8; -0.1; 0; 0.3; 1; 2.5];
  for i = 1:numel(cases)
    w = cases(i);
    u = rand(100000, 1);
    if w == 0
      v = T * u;
    else
      v = log(1 + u * (exp(w * T) - 1)) / w;
    end
    [lambda, offset] = spTemplateCore('calibrate', mean(v), 0, q(1, :), centres);
    logZ = -offset;
    assert(abs(lambda - w) < 0.03 + 0.02 * abs(w), 'tilt %g recovered as %g', w, lambda);
    Z = sum(q(1, :) .* exp(lambda * centres));
    assert(abs(logZ - log(Z)) < 1e-12, 'log Z');
  end
  % Exact means give the weight to the solver's precision; a mean beyond
  % the values' range gives the end of the weight's range.
  qq = [0.5 0.3 0.2];
  cc = [1 2 3];
  for w = [-2 0.7 4]
    p = qq .* exp(w * cc);
    p = p / sum(p);
    assert(abs(spTemplateCore('calibrate', sum(p .* cc), 0, qq, cc) - w) < 1e-9, 'exact tilt %g', w);
  end
  assert(spTemplateCore('calibrate', 3.5, 0, qq, cc) == 50 / 3, 'a mean above the range');
end

function logisticRecovers()
% Samples of a known logistic model, fitted by the compiled engine's fit, about even and with one positive in
% ten: the fit finds its weights with a weak pull, and stays at the
% prior with a strong one.
  randn('seed', 5);
  rand('seed', 5);
  n = 20000;
  X = randn(3, n);
  beta = [1.5; -0.5; 0];
  for bias = [0.3, -3]
    y = rand(1, n) < 1 ./ (1 + exp(-(beta' * X + bias)));
    % The class-balanced loss moves the bias by log(neg / pos) and leaves
    % the weights as they are.
    [b, c] = spTemplateCore('logisticFit', X, double(y), zeros(3, 1), 1e-6, 0);
    assert(max(abs(b - beta)) < 0.08, 'bias %g: weights %s', bias, mat2str(b', 3));
    assert(abs(c - (bias + log(nnz(~y) / nnz(y)))) < 0.08, 'bias %g: fitted bias %g', bias, c);
  end
  prior = [0.2; 0.2; 0.2];
  b = spTemplateCore('logisticFit', X, double(y), prior, 1e4, 0);
  assert(max(abs(b - prior)) < 1e-3, 'a strong pull should keep the prior');
end
