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

  % Each option on its own, against the options table (its type, that it
  % is finite and whole where it counts, its range).
  spOptionTable('check', 'learning', opts);
  opts.halfSizes = double(reshape(opts.halfSizes, 1, []));
  if isempty(opts.squareHalfSizes)
    opts.squareHalfSizes = opts.halfSizes(1 + mod(0:opts.numSquareFilters - 1, opts.numScales));
  end
  opts.squareHalfSizes = double(reshape(opts.squareHalfSizes, 1, []));
  opts.verbose = logical(opts.verbose);
  if ~isempty(opts.imageSize)
    opts.imageSize = double(reshape(opts.imageSize, 1, 2));
  end

  fitInImages(opts);
  available = spFreeMemory();
  fitInMemory(opts, available, withPairs);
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
