function opts = spCheckOptions(opts, withPairs)
% SPCHECKOPTIONS  Fill missing options with their defaults and check them all.
%   opts = spCheckOptions(opts) takes a struct (or [] for all defaults),
%   adds every field of spDefaultOptions it lacks (spMergeOptions) and
%   checks every option before any work: its type, that it is finite,
%   whole where it counts, within its range (spDefaultOptions lists them),
%   and the sizes it implies: every filter and its search must fit in the
%   largest images the options let through (opts.imageSize, or
%   opts.maxImageSide and opts.minImageSide), one image filtered at the
%   smallest size the options allow must fit in memory, and so must the
%   filter bank's pair tables. A value that fails is an error with
%   identifier sharedPursuit:badOption naming the option, the value and the
%   accepted range. spCheckOptions(opts, false) leaves out the pair tables
%   (scoring a template builds none). The numbers of filters follow from
%   the options (numOrientations * numScales oriented filters, then the
%   square ones), so the oriented filters come in complete orientation
%   groups.
  if nargin < 2
    withPairs = true;
  end
  opts = spMergeOptions(opts, spDefaultOptions(), 'spDefaultOptions');

  whole(opts, 'numOrientations', 1, 64, 'more orientations than filters of these sizes can tell apart');
  whole(opts, 'numScales', 1, 16, '');
  whole(opts, 'numSquareFilters', 0, 64, '');
  whole(opts, 'L', 0, 1e6, '');
  whole(opts, 'J', 0, opts.numOrientations, 'at most numOrientations');
  whole(opts, 'localHalfSize', 1, 1e4, '');
  whole(opts, 'minImageSide', 0, 1e5, '0 keeps every size');
  whole(opts, 'maxImageSide', 1, Inf, 'Inf keeps every size');
  if ~(isnumeric(opts.maxSelections) && isscalar(opts.maxSelections) && isreal(opts.maxSelections) && ...
      opts.maxSelections >= 1 && (opts.maxSelections == round(opts.maxSelections)))
    bad('maxSelections', opts.maxSelections, 'a whole number of at least 1, or Inf (the most elements to select)');
  end
  opts.halfSizes = sizes(opts, 'halfSizes', opts.numScales, 'numScales');
  if isempty(opts.squareHalfSizes) && isnumeric(opts.squareHalfSizes)
    opts.squareHalfSizes = opts.halfSizes(1 + mod(0:opts.numSquareFilters - 1, opts.numScales));
  end
  opts.squareHalfSizes = sizes(opts, 'squareHalfSizes', opts.numSquareFilters, 'numSquareFilters');
  number(opts, 'gaborAcross', 0, 2, 'times the half size');
  number(opts, 'gaborAlong', 0, 4, 'times the half size');
  number(opts, 'gaborWavelength', 0, 20, 'times the width across');
  number(opts, 'saturation', 0, Inf, '');
  number(opts, 'scorePower', 0, 10, 'larger powers overflow');
  if ~(isnumeric(opts.surroundRatio) && isscalar(opts.surroundRatio) && isreal(opts.surroundRatio) && ...
      opts.surroundRatio > 1 && opts.surroundRatio <= 10)
    bad('surroundRatio', opts.surroundRatio, 'a number above 1 and at most 10 (surround width / centre width; 1 makes the square filters zero)');
  end
  v = opts.stopThreshold;
  if ~(isnumeric(v) && isscalar(v) && isreal(v) && isfinite(v))
    bad('stopThreshold', v, 'a finite number (elements are kept while their average score per image is above it)');
  end
  v = opts.overlapThreshold;
  if ~(isnumeric(v) && isscalar(v) && isreal(v) && v >= 0 && v <= 2)
    bad('overlapThreshold', v, ['a number from 0 to 2 (the square sum of the pair windows above which ' ...
      'explaining away clears a score; an element overlaps itself by 2, so above 2 nothing is cleared)']);
  end
  choice(opts, 'barDirection', {'line', 'normal'});
  choice(opts, 'normalisation', {'image', 'local'});
  v = opts.verbose;
  if ~((islogical(v) || isnumeric(v)) && isscalar(v) && isreal(v) && (v == 0 || v == 1))
    bad('verbose', v, 'true or false');
  end
  opts.verbose = logical(v);
  v = opts.imageSize;
  if ~isempty(v) && ~(isnumeric(v) && isreal(v) && numel(v) == 2 && all(v >= 1) && all(v <= 1e5) && all(v == round(v)))
    bad('imageSize', v, '[] (the first image''s size) or [rows cols], whole numbers from 1 to 100000');
  end
  if ~isempty(v)
    opts.imageSize = double(reshape(v, 1, 2));
  end

  fitInImages(opts);
  available = spFreeMemory();
  fitInMemory(opts, available, withPairs);
end

function whole(opts, name, lowest, highest, why)
  v = opts.(name);
  ok = isnumeric(v) && isscalar(v) && isreal(v) && v == round(v) && v >= lowest && v <= highest;
  inRange(ok, name, v, sprintf('a whole number from %d to %d', lowest, highest), ...
    sprintf('a whole number of at least %d', lowest), highest, why);
end

function number(opts, name, lowest, highest, why)
  v = opts.(name);
  ok = isnumeric(v) && isscalar(v) && isreal(v) && v > lowest && v <= highest && isfinite(v);
  inRange(ok, name, v, sprintf('a number above %g and at most %g', lowest, highest), ...
    sprintf('a finite number above %g', lowest), highest, why);
end

function inRange(ok, name, v, bounded, unbounded, highest, why)
% The error for a value outside its range: bounded or unbounded above.
  if ok
    return;
  end
  range = bounded;
  if isinf(highest)
    range = unbounded;
  end
  if ~isempty(why)
    range = sprintf('%s (%s)', range, why);
  end
  bad(name, v, range);
end

function v = sizes(opts, name, count, countName)
% count whole half sizes of at least 1, as a row.
  v = opts.(name);
  if ~(isnumeric(v) && isreal(v) && numel(v) == count && all(v(:) >= 1) && all(v(:) == round(v(:))) && all(isfinite(v(:))))
    bad(name, v, sprintf('%d whole number%s of at least 1 (one per filter of %s = %d)', ...
      count, spPlural(count), countName, count));
  end
  v = double(reshape(v, 1, []));
end

function choice(opts, name, accepted)
  v = opts.(name);
  if ~(ischar(v) && any(strcmp(v, accepted)))
    bad(name, v, sprintf('one of ''%s''', strjoin(accepted, ''', ''')));
  end
end

function fitInImages(opts)
% Every filter window and its search, 2 (h + L) + 1 on a side, must fit in
% the largest images these options let through: a square of
% opts.maxImageSide, or of opts.minImageSide when that is larger. (With
% opts.imageSize the images' size is known: spCommonSize checks it against
% the filters, sharedPursuit:imageTooSmall, before any filtering.)
  if ~isempty(opts.imageSize)
    return;
  end
  side = max(opts.maxImageSide, opts.minImageSide);
  limit = sprintf(['images whose sides are at most %g (opts.maxImageSide = %g, opts.minImageSide = %g; ' ...
    'raise opts.maxImageSide for larger filters)'], side, opts.maxImageSide, opts.minImageSide);
  if isinf(side)
    return;
  end
  largest = floor((side - 1) / 2);   % the largest h + L that fits
  smallest = min([opts.halfSizes, opts.squareHalfSizes]);
  if opts.L > largest - smallest && largest - smallest >= 0
    bad('L', opts.L, sprintf('a whole number from 0 to %d, so that the search of the smallest filter (half size %d) fits in %s', ...
      largest - smallest, smallest, limit));
  end
  names = {'halfSizes', 'squareHalfSizes'};
  for i = 1:2
    if any(opts.(names{i}) > largest - opts.L)
      bad(names{i}, opts.(names{i}), sprintf(['whole numbers from 1 to %d, so that each filter and its ' ...
        'search (2 x (half size + L %d) + 1 on a side) fit in %s'], largest - opts.L, opts.L, limit));
    end
  end
end

function fitInMemory(opts, available, withPairs)
% The filter bank's pair tables, and one image prepared at the smallest
% size the options allow, must fit in the memory the process can use.
  if isnan(available)
    return;
  end
  nO = opts.numOrientations;
  M = nO * opts.numScales + opts.numSquareFilters;
  if withPairs
    bytes = spBankBytes(opts);
    if bytes > 0.9 * available
      most = 0;
      while most < nO && spBankBytes(setfield(opts, 'numOrientations', most + 1)) <= 0.9 * available
        most = most + 1;
      end
      if most >= 1
        bad('numOrientations', nO, sprintf(['a whole number from 1 to %d: the filter bank''s pair tables ' ...
          'for %d filters would need %s, more than the %s this process can use; fewer orientations, ' ...
          'scales or smaller opts.halfSizes fit'], most, M, spBytesText(bytes), spBytesText(available)));
      end
      bad('halfSizes', opts.halfSizes, sprintf(['smaller half sizes or fewer filters: the filter bank''s ' ...
        'pair tables for %d filters would need %s, more than the %s this process can use'], ...
        M, spBytesText(bytes), spBytesText(available)));
    end
  end
  S = floor((1 + M) / nO);
  perImage = @(side) 8 * prod(side) * (5 * M + S + 3);
  if ~isempty(opts.imageSize)
    working = spWorkingSize(opts.imageSize, opts);
    if perImage(working) > 0.9 * available
      bad('imageSize', opts.imageSize, sprintf(['a smaller size: one image filtered at %d x %d with %d filters ' ...
        'needs %s, more than the %s this process can use'], working, M, spBytesText(perImage(working)), ...
        spBytesText(available)));
    end
  elseif perImage([opts.minImageSide opts.minImageSide]) > 0.9 * available
    most = floor(sqrt(0.9 * available / perImage([1 1])));
    bad('minImageSide', opts.minImageSide, sprintf(['a whole number from 0 to %d: one image scaled up to ' ...
      '%d x %d and filtered with %d filters needs %s, more than the %s this process can use'], most, ...
      opts.minImageSide, opts.minImageSide, M, spBytesText(perImage([opts.minImageSide opts.minImageSide])), ...
      spBytesText(available)));
  end
end

function bad(name, v, range)
  error('sharedPursuit:badOption', 'opts.%s = %s is not accepted: it must be %s', name, spValueText(v), range);
end
