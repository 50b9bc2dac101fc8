function testLearningSizesEngine()
% The sizes sub-call of spTemplateCore as the toolkit calls it: sizes far
% beyond any int come back whole, and every input it cannot read is
% refused with sharedPursuit:badCoreInput naming it, never misread.
  opts = struct('imageSize', [], 'maxImageSide', 160, 'minImageSide', 64, 'halfSizes', [5 8], ...
    'squareHalfSizes', zeros(1, 0), 'numOrientations', 8, 'numScales', 2, 'numSquareFilters', 0, 'L', 3);

  % A thin image scaled up so that its shorter side reaches minImageSide.
  w = spTemplateCore('sizes', 'working', [1 100000], 1e5);
  assert(isequal(w, [1e5 1e10]), 'working size of 1 x 100000 at 100000: %s', mat2str(w));
  [target, working] = spTemplateCore('sizes', 'plan', [11 500000], {''}, ...
    setfield(setfield(opts, 'maxImageSide', Inf), 'minImageSide', 1e5), 'octave');
  assert(isequal(target, [11 500000]) && isequal(working, round([11 500000] * (1e5 / 11))) && working(2) > 2^32, ...
    'plan of 11 x 500000: %s, %s', ...
    mat2str(target), mat2str(working));

  % call, words the refusal must hold
  cases = {
    {'working', [3 4], Inf},                                   'minImageSide'
    {'working', [3 4], -1},                                    'minImageSide'
    {'working', [3 4], NaN},                                   'minImageSide'
    {'working', [3.5 4], 64},                                  'input size'
    {'plan', [10 10], {''}, setfield(opts, 'minImageSide', Inf), 'octave'}, 'minImageSide'
    {'plan', [10 10], {''}, setfield(opts, 'maxImageSide', 0), 'octave'},   'maxImageSide'
    {'plan', [10 10], {''}, setfield(opts, 'halfSizes', [5 Inf]), 'octave'}, 'half sizes'
    {'plan', [10 10], {5}, opts, 'octave'},                    'names'
    {'plan', zeros(0, 2), {}, opts, 'octave'},                 'sizes'
    {'plan', [10 10], {''}, opts, 'latin'},                    'idiom'
    {'check', opts, 1e9, 'yes', 'octave'},                     'withPairs'
    {'bank', rmfield(opts, 'L')},                              'no field L'
    {'verdict', 1, 2, 5, 'a step', '', 'octave'},              'source'
    {'verdict', 1, 2, 'free memory', {}, '', 'octave'},        'what'
    {'nothing'},                                               'second input'
  };
  for i = 1:size(cases, 1)
    try
      spTemplateCore('sizes', cases{i, 1}{:});
      error('testLearningSizesEngine:noError', 'case %d raised nothing', i);
    catch err
      assert(strcmp(err.identifier, 'sharedPursuit:badCoreInput') && ~isempty(strfind(err.message, cases{i, 2})), ...
        'case %d: %s (%s)', i, err.message, err.identifier);
    end
  end
end
