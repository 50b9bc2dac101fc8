function spCheckFilterBank(bank, opts, withPairs)
% SPCHECKFILTERBANK  Refuse a filter bank that does not match its options.
%   spCheckFilterBank(bank, opts) checks that bank is a filter bank of
%   spFilterBank made for the checked options opts: the same numbers of
%   orientations, scales and square filters, the same half sizes and
%   filter shapes (gaborAcross, gaborAlong, gaborWavelength, surroundRatio,
%   barDirection), kernels and templates of the sizes the half sizes give
%   with finite values, and, unless withPairs is false, the four M x M pair
%   tables with windows of half size h(m) + h(m2). Otherwise it is an error
%   (sharedPursuit:badFilterBank) naming what differs and the remedy.
  if nargin < 3
    withPairs = true;
  end
  remedy = 'make it with spFilterBank(opts) for the options it is used with, or leave it out';
  need = {'numFilters', 'numOrientations', 'numScales', 'numSquareFilters', 'moduleNumScales', 'halfSizes', ...
    'slot', 'isSquare', 'lineAngle', 'orientation', 'sineKernels', 'cosineKernels', 'templates', 'opts'};
  if withPairs
    need = [need, {'pairSinSin', 'pairSinCos', 'pairCosSin', 'pairCosCos'}];
  end
  if ~isstruct(bank) || numel(bank) ~= 1
    error('sharedPursuit:badFilterBank', 'the filter bank must be the struct of spFilterBank, not %s: %s', ...
      spValueText(bank), remedy);
  end
  missing = need(~isfield(bank, need));
  if ~isempty(missing)
    error('sharedPursuit:badFilterBank', 'the filter bank has no field %s: %s', strjoin(missing, ', '), remedy);
  end
  M = opts.numOrientations * opts.numScales + opts.numSquareFilters;
  halfSizes = [kron(opts.halfSizes, ones(1, opts.numOrientations)), opts.squareHalfSizes];
  counts = {'numOrientations', 'numScales', 'numSquareFilters'};
  for i = 1:numel(counts)
    if ~isequal(bank.(counts{i}), opts.(counts{i}))
      error('sharedPursuit:badFilterBank', 'the filter bank was made for %s = %s, the options say %s: %s', ...
        counts{i}, spValueText(bank.(counts{i})), spValueText(opts.(counts{i})), remedy);
    end
  end
  if ~isequal(bank.numFilters, M) || ~isequal(double(bank.halfSizes), halfSizes)
    error('sharedPursuit:badFilterBank', ['the filter bank has %s filters of half sizes %s, the options give %d ' ...
      'of half sizes %s: %s'], spValueText(bank.numFilters), spValueText(unique(bank.halfSizes)), M, ...
      spValueText(unique(halfSizes)), remedy);
  end
  shapes = {'gaborAcross', 'gaborAlong', 'gaborWavelength', 'surroundRatio', 'barDirection'};
  if ~isstruct(bank.opts)
    error('sharedPursuit:badFilterBank', 'the filter bank''s opts is not a struct: %s', remedy);
  end
  for i = 1:numel(shapes)
    if ~isfield(bank.opts, shapes{i}) || ~isequal(bank.opts.(shapes{i}), opts.(shapes{i}))
      given = '(missing)';
      if isfield(bank.opts, shapes{i})
        given = spValueText(bank.opts.(shapes{i}));
      end
      error('sharedPursuit:badFilterBank', 'the filter bank was made for %s = %s, the options say %s: %s', ...
        shapes{i}, given, spValueText(opts.(shapes{i})), remedy);
    end
  end
  kernels = {'sineKernels', 'cosineKernels', 'templates'};
  for i = 1:numel(kernels)
    k = bank.(kernels{i});
    ok = iscell(k) && numel(k) == M;
    for m = 1:M * ok
      w = 2 * halfSizes(m) + 1;
      ok = ok && isnumeric(k{m}) && isreal(k{m}) && isequal(size(k{m}), [w w]) && all(isfinite(k{m}(:)));
    end
    if ~ok
      error('sharedPursuit:badFilterBank', ['the filter bank''s %s are not 1 x %d cells of finite (2h + 1) x ' ...
        '(2h + 1) windows: %s'], kernels{i}, M, remedy);
    end
  end
  if withPairs
    tables = {'pairSinSin', 'pairSinCos', 'pairCosSin', 'pairCosCos'};
    side = 2 * (halfSizes' + halfSizes) + 1;
    for i = 1:numel(tables)
      t = bank.(tables{i});
      ok = iscell(t) && isequal(size(t), [M M]) && isequal(cellfun('size', t, 1), side) && ...
        isequal(cellfun('size', t, 2), side) && all(cellfun(@(w) isnumeric(w) && isreal(w) && all(isfinite(w(:))), t(:)));
      if ~ok
        error('sharedPursuit:badFilterBank', ['the filter bank''s %s is not a %d x %d cell of finite windows of ' ...
          'half size h(m) + h(m2): %s'], tables{i}, M, M, remedy);
      end
    end
  end
end
