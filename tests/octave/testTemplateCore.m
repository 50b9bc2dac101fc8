function testTemplateCore()
% The compiled template core against its Octave oracle (tests/oracle:
% plainScores, plainDetect), on
% the cases of templateCoreCases: in score mode the same scores and terms
% within 1e-9 relative (and spScore gives the core's); in detect mode the
% same score map at every scale within 1e-9 relative (empty where the
% object does not fit), the same detection list (boxes and scales exactly,
% scores within 1e-9) and the same terms of the listed detections, under
% several thresholds, caps and overlap limits; one thread gives all cores'
% results bit for bit; a bad field of the core struct is refused by name;
% Octave's own FFT setting and results are as before a call.
  toolkitPath();
  addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'oracle'));
  lists = {
    % threshold  cap   maxOverlap
    -Inf,        50,   0.3
    -Inf,        Inf,  0
    'median',    Inf,  0.5
    -Inf,        0,    0.3
    -Inf,        7,    1
  };
  cases = templateCoreCases();
  for c = 1:numel(cases)
    k = cases(c);
    T = k.template;
    bank = spFilterBank(T.opts, false);
    core = toolkitPrivate('spCoreModel', T, bank);
    % Score mode.
    stack = toolkitPrivate('spTemplateImages', k.images, T);
    [refScores, refTerms] = toolkitPrivate('plainScores', stack, core, bank, T.opts);
    [scores, none, terms] = spTemplateCore(stack, core, struct('mode', 'score'));
    assert(isempty(none), '%s: score mode lists detections', k.name);
    assertClose(scores, refScores, sprintf('%s: scores', k.name));
    assertClose(terms, refTerms, sprintf('%s: terms', k.name));
    assert(isequal(spScore(T, k.images), scores), '%s: spScore is not the core''s score', k.name);
    % Detect mode.
    greyOpts = T.opts;
    greyOpts.imageSize = size(k.photo);
    grey = toolkitPrivate('spCommonSize', {k.photo}, greyOpts);
    grey = grey{1};
    for l = 1:size(lists, 1)
      opts = struct('scales', k.scales, 'threshold', -Inf, 'numDetections', lists{l, 2}, 'maxOverlap', lists{l, 3});
      request = toolkitPrivate('spDetectRequest', T, size(k.photo), toolkitPrivate('spDetectOptions', opts));
      if ischar(lists{l, 1})
        % A threshold that lists only part of the placements.
        m0 = toolkitPrivate('plainDetect', grey, core, bank, T.opts, setfield(request, 'maxDetections', 0));
        all = cell2mat(cellfun(@(m) m(:), m0(:), 'UniformOutput', false));
        request.threshold = median(all);
      end
      label = sprintf('%s, list %d', k.name, l);
      [refMaps, refDets, refDetTerms] = toolkitPrivate('plainDetect', grey, core, bank, T.opts, request);
      [maps, dets, detTerms] = spTemplateCore(grey, core, request);
      assert(iscell(maps) && numel(maps) == numel(refMaps), '%s: %d maps', label, numel(maps));
      for s = 1:numel(maps)
        assert(isequal(size(maps{s}), size(refMaps{s})), '%s, scale %g: map of %s, reference %s', ...
          label, k.scales(s), mat2str(size(maps{s})), mat2str(size(refMaps{s})));
        assertClose(maps{s}, refMaps{s}, sprintf('%s, scale %g', label, k.scales(s)));
      end
      assert(isequal(size(dets), size(refDets)) && isequal(dets(:, 2:6), refDets(:, 2:6)), ...
        '%s: detections %s, reference %s', label, mat2str(dets(1:min(end, 4), :), 5), mat2str(refDets(1:min(end, 4), :), 5));
      assertClose(dets(:, 1), refDets(:, 1), sprintf('%s: detection scores', label));
      assertClose(detTerms, refDetTerms, sprintf('%s: detection terms', label));
      if l == 1
        assert(~isempty(dets) || all(cellfun(@isempty, maps)), '%s: nothing listed', label);
        % One thread: the same arrays, bit for bit.
        setenv('SHAREDPURSUIT_THREADS', '1');
        restore = onCleanup(@() unsetenv('SHAREDPURSUIT_THREADS'));
        [maps1, dets1, terms1] = spTemplateCore(grey, core, request);
        clear restore;
        assert(isequal(maps1, maps) && isequal(dets1, dets) && isequal(terms1, detTerms), '%s: one thread differs', label);
      end
    end
  end
  % The core plans its transforms on its own: Octave's setting stays.
  old = fftw('threads');
  restoreFft = onCleanup(@() fftw('threads', old));
  fftw('threads', 3);
  x = rand(300, 257);
  before = fft2(x);
  spTemplateCore(grey, core, request);
  assert(fftw('threads') == 3, 'the FFT thread setting changed to %d', fftw('threads'));
  assert(isequal(fft2(x), before), 'Octave''s FFT gives other values after a call');
  bad = core;
  bad.elements(1, 2) = T.workingSize(1) + 1;
  try
    spTemplateCore(stack, bad, struct('mode', 'score'));
    error('testTemplateCore:accepted', 'an element outside the window was accepted');
  catch err
    assert(strcmp(err.identifier, 'sharedPursuit:badCoreInput') && ~isempty(strfind(err.message, 'core.elements')), ...
      'element outside the window: %s (%s)', err.identifier, err.message);
  end
end

function assertClose(got, expected, label)
  assert(isequal(size(got), size(expected)), '%s: size %s, expected %s', label, mat2str(size(got)), mat2str(size(expected)));
  if isempty(expected)
    return;
  end
  scale = max(abs(expected(:)));
  worst = max(abs(got(:) - expected(:)));
  assert(worst <= 1e-9 * max(scale, 1e-300) || worst == 0, '%s: off by %g (largest %g)', label, worst, scale);
end
