function testTemplateCore()
% spTemplateCore against the toolkit's present code on real crops (20
% Fashion-MNIST sneakers): spScore's scores and terms within 1e-9 relative,
% and spDetect's score maps (within 1e-9 relative with 'local'; within 1e-8
% with 'image', where spDetect's own maps stray up to 1.0e-9 from the plain
% reference the C++ tests hold the core to within 1e-13) and detection list
% on a photo with a pasted sneaker, at a shrinking, the own and an enlarging scale, with 'image'
% and with 'local' normalisation (scorePower 0.7, square filters); the terms
% of each listed detection sum to its score; a bad field is refused by name;
% Octave's own FFT setting and results are as before a call.
  toolkitPath();
  data = load(fullfile(fileparts(mfilename('fullpath')), 'data', 'fashionSample.mat'));
  sneaker = find(data.labels == 7);
  crops = arrayfun(@(k) data.images(:, :, sneaker(k)), 1:20, 'UniformOutput', false);
  optionSets = {struct('verbose', false), ...
                struct('verbose', false, 'normalisation', 'local', 'scorePower', 0.7, 'numSquareFilters', 2)};
  for i = 1:numel(optionSets)
    template = spTemplate(spLearn(crops, optionSets{i}));
    bank = spFilterBank(template.opts, false);
    core = templateCoreModel(template, bank);

    [scores, terms] = spScore(template, crops(1:8));
    stack = toolkitPrivate('spTemplateImages', crops(1:8), template);
    [s2, d2, t2] = spTemplateCore(stack, core, struct('mode', 'score'));
    assert(isempty(d2), 'score mode lists detections');
    assert(max(abs(s2(:) - scores(:)) ./ max(1, abs(scores(:)))) < 1e-9, 'option set %d: scores differ', i);
    assert(max(abs(t2(:) - terms(:))) < 1e-9 * max(1, max(abs(terms(:)))), 'option set %d: terms differ', i);

    photo = 0.3 * rand(110, 120);
    photo(30:57, 40:67) = crops{3};
    scales = [0.6 1 1.4];
    det = spDetect(template, photo, struct('scales', scales, 'numDetections', 8, 'maxOverlap', 0.3));
    ratio = template.workingSize ./ template.imageSize;
    targets = round(repmat(size(photo), numel(scales), 1) .* ratio ./ scales(:));
    greyOpts = template.opts;
    greyOpts.imageSize = size(photo);
    grey = toolkitPrivate('spCommonSize', {photo}, greyOpts);
    request = struct('mode', 'detect', 'targets', targets, 'scales', scales(:), 'threshold', -Inf, ...
                     'maxDetections', 8, 'maxOverlap', 0.3);
    [maps, detections, detTerms] = spTemplateCore(grey{1}, core, request);
    for s = 1:numel(scales)
      a = det.scoreMaps{s};
      b = maps{s};
      assert(isequal(size(a), size(b)), 'option set %d, scale %d: map sizes differ', i, s);
      tolerance = 1e-9 * (1 + 9 * strcmp(template.opts.normalisation, 'image'));
      assert(isempty(a) || max(abs(a(:) - b(:)) ./ max(1, abs(a(:)))) < tolerance, 'option set %d, scale %d: maps differ', i, s);
    end
    assert(isequal(detections(:, 2:6), det.detections(:, 2:6)), 'option set %d: detection lists differ', i);
    assert(max(abs(detections(:, 1) - det.detections(:, 1))) < 1e-9 * max(abs(det.detections(:, 1))), 'listed scores');
    assert(isequal(size(detTerms), [template.numElements, size(detections, 1)]), 'terms size');
    assert(max(abs(sum(detTerms, 1)' - detections(:, 1))) < 1e-9 * max(abs(detections(:, 1))), 'terms do not sum to the scores');
  end

  % The core plans its transforms on one thread: Octave's setting stays.
  old = fftw('threads');
  restore = onCleanup(@() fftw('threads', old));
  fftw('threads', 3);
  x = rand(300, 257);
  before = fft2(x);
  spTemplateCore(grey{1}, core, request);
  assert(fftw('threads') == 3, 'the FFT thread setting changed to %d', fftw('threads'));
  assert(isequal(fft2(x), before), 'Octave''s FFT gives other values after a call');

  bad = core;
  bad.elements(1, 2) = template.workingSize(1) + 1;
  try
    spTemplateCore(stack, bad, struct('mode', 'score'));
    error('testTemplateCore:accepted', 'an element outside the window was accepted');
  catch err
    assert(strcmp(err.identifier, 'sharedPursuit:badCoreInput'), 'identifier %s', err.identifier);
    assert(~isempty(strfind(err.message, 'core.elements')), 'message: %s', err.message);
  end
end
