function testCalibrationEngine()
% The compiled calibration (spTemplateCore('calibrate' | 'backgroundHistogram'
% | 'backgroundTable', ...)) against the toolkit's old code (tests/oracle:
% spTilt, spBackgroundHistogram): the tilt of every stored distribution to
% means across its range and beyond it within 1e-9 (relative), the binned
% distributions of samples bit for bit, the nearest stored ratio as
% spBackground picked it; and the calls it cannot make refused naming the
% input.
  toolkitPath();
  here = fileparts(mfilename('fullpath'));
  addpath(fullfile(here, '..', 'oracle'));
  file = fullfile(here, '..', '..', 'toolkit', 'private', 'background', 'table.txt');
  table = spReadBackgroundTable(file);
  text = fileread(file);

  % Every filter at two stored ratios, 9 means from below the smallest
  % centre to above the largest (both ends exactly, and the tilt 0 at
  % the distribution's own mean).
  worst = 0;
  for i = [1 numel(table.ratios)]
    [centres, q, ratio] = spTemplateCore('backgroundTable', text, file, table.ratios(i) * 1.01);
    assert(ratio == table.ratios(i) && isequal(q, table.q{i} ./ sum(table.q{i}, 2)), 'the distributions at ratio %g', ratio);
    M = size(q, 1);
    for m = 1:M
      targets = [-1, centres(1), 0.2, 1, sum(q(m, :) .* centres), 2.5, 4, centres(end), 7]';
      [w, o] = spTemplateCore('calibrate', targets, (m - 1) * ones(size(targets)), q, centres);
      for t = 1:numel(targets)
        [lambda, logZ] = spTilt(q(m, :), centres, targets(t));
        scale = max(abs([lambda, logZ]), 1e-3);
        worst = max([worst, abs(w(t) - lambda) / scale(1), abs(o(t) + logZ) / scale(2)]);
      end
    end
  end
  assert(worst < 1e-9, 'the tilt differs from the old code by %g (relative)', worst);

  % Raw responses of K images: the mean of each row is the target.
  rand('seed', 7);
  raw = 6 * rand(5, 4);
  filters = [0; 3; 3; 7; 15];
  [w, o] = spTemplateCore('calibrate', raw, filters, q, centres);
  for n = 1:5
    [lambda, logZ] = spTilt(q(filters(n) + 1, :), centres, mean(raw(n, :)));
    assert(abs(w(n) - lambda) <= 1e-9 * abs(lambda) && abs(o(n) + logZ) <= 1e-9 * abs(logZ), 'element %d', n);
  end

  % Histograms: samples in and beyond [0, T], an empty filter, bit for bit.
  T = 6;
  values = {6 * rand(1000, 1); [-1; 0; 6; 7; 3 * ones(10, 1)]; zeros(0, 1); 6.5 * rand(1, 333) - 0.2};
  [c1, q1] = spTemplateCore('backgroundHistogram', values, T);
  [c0, q0] = spBackgroundHistogram(values, T);
  assert(isequal(c1, c0) && isequal(q1, q0), 'the histograms differ from the old code by %g', max(abs(q1(:) - q0(:))));
  [c1, q1] = spTemplateCore('backgroundHistogram', values, 2.5);
  [c0, q0] = spBackgroundHistogram(values, 2.5);
  assert(isequal(c1, c0) && isequal(q1, q0), 'the histograms at T = 2.5 differ from the old code');

  % Calls the engine cannot make.
  cases = {
    'raw not finite',        {'calibrate', [1; NaN], [0; 0], q, centres},      'input 2'
    'no image',              {'calibrate', zeros(2, 0), [0; 0], q, centres},   'at least one image'
    'a filter beyond M',     {'calibrate', 1, M, q, centres},                  'input 3'
    'a filter not whole',    {'calibrate', 1, 0.5, q, centres},                'input 3'
    'filters too few',       {'calibrate', [1; 2], 0, q, centres},             'input 3'
    'centres too few',       {'calibrate', 1, 0, q, centres(1:end - 1)},       'input 5'
    'centres decreasing',    {'calibrate', 1, 0, [0.5 0.5], [2 1]},            'input 5'
    'negative probability',  {'calibrate', 1, 0, [0.5 -0.5], [1 2]},           'input 4'
    'no probability',        {'calibrate', 1, 0, [0 0], [1 2]},                'none above zero'
    'a complex raw',         {'calibrate', 1i, 0, q, centres},                 'input 2'
    'values not a cell',     {'backgroundHistogram', [1 2], T},                'input 2'
    'NaN values',            {'backgroundHistogram', {NaN}, T},                'NaN'
    'T zero',                {'backgroundHistogram', {1}, 0},                  'input 3'
    'text not text',         {'backgroundTable', 1, file},                     'texts'
    'scale-up zero',         {'backgroundTable', text, file, 0},               'input 4'
  };
  for c = 1:size(cases, 1)
    try
      spTemplateCore(cases{c, 2}{:});
      error('testCalibrationEngine:noError', '%s: no error', cases{c, 1});
    catch err
      assert(strcmp(err.identifier, 'sharedPursuit:badCoreInput') && ~isempty(strfind(err.message, cases{c, 3})), ...
        '%s: %s (%s)', cases{c, 1}, err.identifier, err.message);
    end
  end
end
