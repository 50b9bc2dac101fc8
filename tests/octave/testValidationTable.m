function testValidationTable()
% Broken calls, each the hand-checked whole run with one change: every one
% must raise its sharedPursuit error and leave every input as it was. The
% control first: the valid call does write, and the snapshots see it.
  in = wholeRunInputs();
  before = inputSnapshot(in);
  evalc('sharedPursuit(in{:});');
  assert(~isequal(before, inputSnapshot(in)), 'the valid call wrote nothing the snapshots saw');

  % {name, change, identifier, part of the message}; in{i + 1} is input i.
  cases = {
    'too few inputs',        @(in) in(1:27),                         'notEnoughInputs',  '27 inputs given, expected 28'
    'K 0',                   @(in) setAt(in, 1, 0),                  'badValue',         'input 0 (number of images K): 0, expected K >= 1'
    'K NaN',                 @(in) setAt(in, 1, NaN),                'notRoundable',     'input 0 (number of images K): NaN'
    'K a cell',              @(in) setAt(in, 1, {1}),                'notNumericScalar', 'input 0 (number of images K): a 1x1 cell'
    'rows complex',          @(in) setAt(in, 13, complex(3, 1)),     'notNumericScalar', 'input 12 (rows): a 1x1 complex double array'
    'L logical',             @(in) setAt(in, 23, true),              'notNumericScalar', 'input 22 (lineHalfLength L): a 1x1 logical array'
    'cols 1e300',            @(in) setAt(in, 14, 1e300),             'notRoundable',     'input 13 (cols): 1e+300'
    'J beyond the group',    @(in) setAt(in, 24, 2),                 'badValue',         'expected 0 <= J <= numOrientations = 1'
    'saturation 0',          @(in) setAt(in, 27, 0),                 'badValue',         'input 26 (saturation): 0'
    'square filters NaN',    @(in) setAt(in, 4, NaN),                'notRoundable',     'input 3 (numSquareFilters): NaN'
    'half sizes single',     @(in) setAt(in, 12, single(0)),         'notRealDouble',    'input 11 (half sizes): a 1x1 single array'
    'no half sizes',         @(in) setAt(in, 12, []),                'tooFewElements',   'input 11 (half sizes): 0 values, expected at least M = 1'
    'half size NaN',         @(in) setAt(in, 12, NaN),               'notRoundable',     'input 11 (half sizes), element 0 (filter 0): NaN'
    'responses not a cell',  @(in) setAt(in, 5, zeros(3, 4)),        'notCell',          'input 4 (sine responses): a 3x4 double array, expected a cell of K x M = 1 maps'
    'score map 3x3',         @(in) setAt(in, [7 1], zeros(3, 3)),    'wrongSize',        'input 6 (score maps), element 0 (image 0, filter 0): 3x3 values, expected rows x cols = 3x4'
    'score map single',      @(in) setAt(in, [7 1], single(in{7}{1})), 'notRealDouble',  'input 6 (score maps), element 0 (image 0, filter 0): a 3x4 single array'
    'sparse sine response',  @(in) setAt(in, [5 1], sparse(3, 4)),   'notRealDouble',    'a 3x4 sparse double array'
    'kernel 3x3',            @(in) setAt(in, [15 1], zeros(3)),      'wrongSize',        'input 14 (sine kernels), element 0 (filter 0): 3x3 values, expected (2h + 1) x (2h + 1) = 1x1'
    'pair window a cell',    @(in) setAt(in, [8 1], {1}),            'notRealDouble',    'input 7 (pair windows sin-sin), element 0 (filter 0, other filter 0): a 1x1 cell'
    'one scale sketch',      @(in) setAt(in, 21, {zeros(3, 4)}),     'tooFewElements',   'input 20 (image scale sketches): a cell of 1 element, expected at least K x (numScales + 1) = 3 maps'
    'sketch is an image sketch', @(in) setAt(in, 18, in{22}{1}),     'sharedData',       'input 21 (image sketches), element 0 (image 0) shares its data with input 17 (common sketch)'
    'score map is a response',   @(in) setAt(in, [7 1], in{5}{1}),   'sharedData',       'shares its data with input 4 (sine responses), element 0 (image 0, filter 0)'
  };
  for i = 1:rows(cases)
    [name, change, id, part] = cases{i, :};
    call = change(wholeRunInputs());
    before = inputSnapshot(call);
    expectError(@() sharedPursuit(call{:}), ['sharedPursuit:' id], part, name);
    assert(isequal(before, inputSnapshot(call)), '%s: the rejected call changed its inputs', name);
  end

  call = wholeRunInputs();
  before = inputSnapshot(call);
  expectError(@() threeOutputs(call), 'sharedPursuit:tooManyOutputs', '3 outputs requested', 'three outputs');
  assert(isequal(before, inputSnapshot(call)), 'three outputs: the rejected call changed its inputs');
end

function in = setAt(in, where, value)
  if numel(where) == 1
    in{where} = value;
  else
    in{where(1)}{where(2)} = value;
  end
end

function threeOutputs(call)
  [a, b, c] = sharedPursuit(call{:});
end

function expectError(f, id, part, name)
  try
    evalc('f();');
  catch err
    assert(strcmp(err.identifier, id), '%s: identifier %s, expected %s (%s)', name, err.identifier, id, err.message);
    assert(~isempty(strfind(err.message, part)), '%s: message "%s" lacks "%s"', name, err.message, part);
    return;
  end
  error('%s: the call succeeded, expected %s', name, id);
end
