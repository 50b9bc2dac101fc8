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

  % The sizes the options imply, by the compiled engine
  % (toolkitEngine/learningSizes.cpp): every filter and its search fit in
  % the largest images the options let through, and the pair tables and
  % one image at the smallest size allowed fit in memory.
  [name, accepted] = spTemplateCore('sizes', 'check', spSizeOptions(opts), spFreeMemory(), logical(withPairs), 'octave');
  if ~isempty(name)
    error('sharedPursuit:badOption', 'opts.%s = %s is not accepted: it must be %s', name, ...
      spValueText(opts.(name)), accepted);
  end
end
