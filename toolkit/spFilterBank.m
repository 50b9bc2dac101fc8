function bank = spFilterBank(opts, withPairs)
% SPFILTERBANK  The filters, sketch templates and pair tables of the pursuit.
%   bank = spFilterBank(opts) builds, for the options of spDefaultOptions
%   (missing fields take their defaults; every option is checked first, and
%   one the bank cannot use, or whose pair tables would not fit in memory,
%   is an error, sharedPursuit:badOption), M = numOrientations * numScales +
%   numSquareFilters filters, numbered from 0:
%
%   * filter m = q * numOrientations + o (q = 0 .. numScales-1, o = 0 ..
%     numOrientations-1) is a Gabor pair at scale q. Its module line
%     angle is pi * o / numOrientations: the module's search for it steps
%     along (cos, sin) of that angle in (rows, columns). Its element angle
%     theta is the same with barDirection 'line' and a right angle more
%     (modulo pi) with barDirection 'normal' (the default). In (row, column)
%     offsets (r, c) of its window, with u = r cos(theta) + c sin(theta)
%     along the element and v = -r sin(theta) + c cos(theta) across it,
%       envelope = exp(-u^2 / (2 sa^2) - v^2 / (2 sc^2)),
%       cosine kernel ~ envelope .* (cos(2 pi v / lambda) - mean correction),
%       sine kernel   ~ envelope .* sin(2 pi v / lambda),
%     with sc = gaborAcross * h, sa = gaborAlong * h (each at least 0.6),
%     lambda = gaborWavelength * sc (at least 2.5) and h the half size of
%     the scale. Both kernels
%     have zero sum and unit norm. The cosine kernel is a bar and the sine
%     kernel an edge, both elongated along (cos(theta), sin(theta)). So with
%     'line' the module's position search slides an element along itself,
%     and with 'normal' it shifts the element sideways, across the edge it
%     stands for.
%   * the last numSquareFilters filters are centre-surround filters for the
%     module's square search: the cosine kernel is a difference of Gaussians
%     (centre width gaborAcross * h, surround surroundRatio times wider),
%     zero sum and unit norm; the sine kernel is zero, so their energy is
%     the square of the cosine response.
%
%   The sketch template of an oriented filter is a thin bar (one pixel wide,
%   anti-aliased, 2h-1 long) along its direction; that of a square filter is
%   a disk of radius 1.5 * gaborAcross * h.
%
%   Fields of bank (cells are indexed by filter m + 1):
%     numFilters, numOrientations, numScales, numSquareFilters
%     moduleNumScales   floor((1 + M) / numOrientations), the module's S; its
%                       scale tables hold S + 1 slots
%     halfSizes         1 x M half sizes
%     slot              1 x M scale slot q(m) = floor(m / numOrientations)
%     lineAngle         1 x M module line angle pi*o/numOrientations (NaN for
%                       square filters)
%     orientation       1 x M element angle theta in [0, pi): the direction of
%                       the bar and of its sketch (NaN for square filters)
%     isSquare          1 x M logical
%     sineKernels, cosineKernels, templates   1 x M cells of windows
%     pairSinSin, pairSinCos, pairCosSin, pairCosCos
%                       M x M cells; element (m+1, m2+1), that is linear
%                       index m + m2*M + 1, is the window of half size
%                       h(m) + h(m2) with, at displacement d = (dr, dc),
%                         pairSinSin(d) = sum_p sin_m(p) sin_m2(p - d)
%                         pairSinCos(d) = sum_p sin_m(p) cos_m2(p - d)
%                         pairCosSin(d) = sum_p cos_m(p) sin_m2(p - d)
%                         pairCosCos(d) = sum_p cos_m(p) cos_m2(p - d)
%                       so removing a * sin_m + b * cos_m centred at x from
%                       an image lowers the sine response of filter m2 at
%                       x + d by a * pairSinSin(d) + b * pairCosSin(d), and
%                       its cosine response by a * pairSinCos(d) +
%                       b * pairCosCos(d): what the module's explaining away
%                       subtracts.
%     opts              the options used
%
%   bank = spFilterBank(opts, false) leaves the four pair tables empty: the
%   kernels, templates and numbering are all that scoring a template
%   (spScore, spDetect) needs, and the pair tables are most of the work.
%
%   See also spDefaultOptions, spPrepare.
  if nargin < 1
    opts = [];
  end
  if nargin < 2
    withPairs = true;
  end
  opts = spCheckOptions(opts, withPairs);
  % The last bank without pair tables is kept: spScore and spDetect ask
  % for the same one call after call.
  persistent kept
  if ~withPairs && ~isempty(kept) && isequal(kept.opts, opts)
    bank = kept;
    return;
  end
  % The kernels, templates and pair tables are computed by the compiled
  % engine (spTemplateCore, toolkitEngine/filterBank.cpp).
  [numbers, kernels, pairs] = spTemplateCore('filterBank', opts, withPairs);
  M = size(numbers, 2);
  bank = struct();
  bank.numFilters = M;
  bank.numOrientations = opts.numOrientations;
  bank.numScales = opts.numScales;
  bank.numSquareFilters = opts.numSquareFilters;
  bank.moduleNumScales = floor((1 + M) / opts.numOrientations);
  bank.halfSizes = numbers(1, :);
  bank.slot = numbers(2, :);
  bank.lineAngle = numbers(3, :);
  bank.orientation = numbers(4, :);
  bank.isSquare = logical(numbers(5, :));
  bank.sineKernels = kernels(1, :);
  bank.cosineKernels = kernels(2, :);
  bank.templates = kernels(3, :);

  k = [bank.sineKernels, bank.cosineKernels];
  if ~all(cellfun(@(x) all(isfinite(x(:))), k))
    error('sharedPursuit:badOption', ['opts.gaborAcross = %g, gaborAlong = %g, gaborWavelength = %g and ' ...
      'surroundRatio = %g make filters of no energy (non-finite kernels): use values nearer the defaults ' ...
      '(spDefaultOptions)'], opts.gaborAcross, opts.gaborAlong, opts.gaborWavelength, opts.surroundRatio);
  end
  names = {'pairSinSin', 'pairSinCos', 'pairCosSin', 'pairCosCos'};
  for i = 1:4
    if withPairs
      bank.(names{i}) = pairs{i};
    else
      bank.(names{i}) = cell(M, M);
    end
  end
  bank.opts = opts;
  if ~withPairs
    kept = bank;
  end
end
