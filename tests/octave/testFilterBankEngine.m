function testFilterBankEngine()
% The compiled filter bank (spTemplateCore('filterBank', ...), behind
% spFilterBank) against the Octave oracle it replaced
% (tests/oracle/plainFilterBank.m) on a table of options, the same tables
% on any number of threads, and the adaptor's refusals.
  toolkitPath();
  addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'oracle'));
  checkAgainstOracle();
  checkThreadCounts();
  checkRefusals();
end

function checkAgainstOracle()
  % Each case: options with two half sizes or more, both bar directions,
  % square filters, and shapes far from the defaults.
  cases = {
    struct()
    struct('numOrientations', 16, 'numSquareFilters', 2)
    struct('numOrientations', 5, 'numScales', 3, 'halfSizes', [1 2 7], 'numSquareFilters', 3, 'barDirection', 'line')
    struct('numOrientations', 3, 'numScales', 2, 'halfSizes', [4 9], 'gaborAcross', 0.5, 'gaborAlong', 1.3, ...
           'gaborWavelength', 2, 'surroundRatio', 3, 'numSquareFilters', 1, 'squareHalfSizes', 6)
    struct('numOrientations', 1, 'numScales', 1, 'halfSizes', 1)
  };
  tables = {'pairSinSin', 'pairSinCos', 'pairCosSin', 'pairCosCos'};
  for i = 1:numel(cases)
    bank = spFilterBank(cases{i});
    plain = plainFilterBank(bank.opts, true);
    names = fieldnames(plain);
    assert(isequal(sort(fieldnames(bank)), sort(names)), 'case %d: fields', i);
    for j = 1:numel(names)
      if any(strcmp(names{j}, tables))
        continue;
      end
      % Kernels, templates, numbering and angles: the same expressions in
      % the same order, so the same bits.
      assert(isequaln(bank.(names{j}), plain.(names{j})), 'case %d: %s differs from the oracle', i, names{j});
      assert(strcmp(class(bank.(names{j})), class(plain.(names{j}))), 'case %d: class of %s', i, names{j});
    end
    for t = 1:numel(tables)
      got = bank.(tables{t});
      want = plain.(tables{t});
      assert(isequal(size(got), size(want)) && isequal(cellfun(@size, got, 'UniformOutput', false), ...
        cellfun(@size, want, 'UniformOutput', false)), 'case %d: %s sizes', i, tables{t});
      % conv2 adds the same terms in the same order, but through the BLAS,
      % which may fuse multiply and add: the last bits may differ. Pair
      % values are at most 1 in magnitude (unit-norm kernels).
      worst = max(cellfun(@(a, b) max(abs(a(:) - b(:))), got(:), want(:)));
      assert(worst <= 1e-14, 'case %d: %s differs from conv2 by %g', i, tables{t}, worst);
    end
  end
end

function checkThreadCounts()
  before = getenv('SHAREDPURSUIT_THREADS');
  restore = onCleanup(@() setenv('SHAREDPURSUIT_THREADS', before));
  opts = struct('numOrientations', 6, 'numSquareFilters', 2);
  setenv('SHAREDPURSUIT_THREADS', '1');
  one = spFilterBank(opts);
  setenv('SHAREDPURSUIT_THREADS', '5');
  five = spFilterBank(opts);
  assert(isequaln(one, five), 'the pair tables depend on the thread count');
end

function checkRefusals()
  opts = spFilterBank(struct()).opts;
  % Each case: the call's inputs, then a piece of the message.
  cases = {
    {opts}, 'expected [numbers'
    {rmfield(opts, 'gaborAlong'), true}, 'no field gaborAlong'
    {setfield(opts, 'halfSizes', 5), true}, 'opts.halfSizes must be 2'
    {setfield(opts, 'halfSizes', [5 0.5]), true}, 'opts.halfSizes must hold whole numbers'
    {setfield(opts, 'numOrientations', 0), true}, 'opts.numOrientations must hold whole numbers'
    {setfield(opts, 'gaborAcross', NaN), true}, 'opts.gaborAcross must be a finite'
    {setfield(opts, 'barDirection', 'across'), true}, 'barDirection must be'
    {setfield(opts, 'barDirection', 7), true}, 'barDirection must be'
    {opts, 2}, 'withPairs must be true or false'
    {[opts, opts], true}, 'opts must be a 1 x 1 struct'
  };
  for i = 1:size(cases, 1)
    try
      [~, ~, ~] = spTemplateCore('filterBank', cases{i, 1}{:});
      err = struct('identifier', '', 'message', 'accepted');
    catch err
    end
    assert(strcmp(err.identifier, 'sharedPursuit:badCoreInput') && ~isempty(strfind(err.message, cases{i, 2})), ...
      'refusal %d: %s (%s)', i, err.message, err.identifier);
  end
end
