function opts = spCheckOptions(opts)
% SPCHECKOPTIONS  Fill missing options with their defaults and check them.
%   opts = spCheckOptions(opts) takes a struct (or [] for all defaults),
%   adds every field of spDefaultOptions it lacks, and raises an error with
%   identifier sharedPursuit:badOption for a value the module or the filter
%   bank cannot use. The numbers of filters follow from the options
%   (numOrientations * numScales oriented filters, then the square ones), so
%   the oriented filters always come in complete orientation groups.
  defaults = spDefaultOptions();
  if nargin < 1 || isempty(opts)
    opts = defaults;
  end
  if ~isstruct(opts) || numel(opts) ~= 1
    error('sharedPursuit:badOption', 'options must be one struct');
  end
  names = fieldnames(defaults);
  for i = 1:numel(names)
    if ~isfield(opts, names{i})
      opts.(names{i}) = defaults.(names{i});
    end
  end
  known = fieldnames(opts);
  unknown = known(~ismember(known, names));
  if ~isempty(unknown)
    error('sharedPursuit:badOption', 'unknown option "%s"', unknown{1});
  end

  whole(opts, 'numOrientations', 1);
  whole(opts, 'numScales', 1);
  whole(opts, 'numSquareFilters', 0);
  whole(opts, 'L', 0);
  whole(opts, 'J', 0);
  whole(opts, 'localHalfSize', 1);
  whole(opts, 'minImageSide', 0);
  if opts.J > opts.numOrientations
    error('sharedPursuit:badOption', 'J must not exceed numOrientations');
  end
  if ~isnumeric(opts.halfSizes) || numel(opts.halfSizes) ~= opts.numScales || ...
      any(opts.halfSizes(:) < 1) || any(opts.halfSizes(:) ~= round(opts.halfSizes(:)))
    error('sharedPursuit:badOption', 'halfSizes must hold numScales whole numbers of at least 1');
  end
  opts.halfSizes = opts.halfSizes(:)';
  if isempty(opts.squareHalfSizes)
    opts.squareHalfSizes = opts.halfSizes(1 + mod(0:opts.numSquareFilters - 1, opts.numScales));
  end
  if ~isnumeric(opts.squareHalfSizes) || numel(opts.squareHalfSizes) ~= opts.numSquareFilters || ...
      any(opts.squareHalfSizes(:) < 1) || any(opts.squareHalfSizes(:) ~= round(opts.squareHalfSizes(:)))
    error('sharedPursuit:badOption', 'squareHalfSizes must hold numSquareFilters whole numbers of at least 1');
  end
  opts.squareHalfSizes = reshape(opts.squareHalfSizes, 1, []);
  positive = {'gaborAcross', 'gaborAlong', 'gaborWavelength', 'surroundRatio', 'saturation', 'scorePower', 'maxImageSide'};
  for i = 1:numel(positive)
    v = opts.(positive{i});
    if ~isnumeric(v) || ~isscalar(v) || ~(v > 0) || ~isfinite(v)
      error('sharedPursuit:badOption', '%s must be a positive number', positive{i});
    end
  end
  reals = {'maxSelections', 'stopThreshold', 'overlapThreshold'};
  for i = 1:numel(reals)
    v = opts.(reals{i});
    if ~isnumeric(v) || ~isscalar(v) || ~isreal(v) || isnan(v)
      error('sharedPursuit:badOption', '%s must be a real number', reals{i});
    end
  end
  if ~ischar(opts.barDirection) || ~any(strcmp(opts.barDirection, {'line', 'normal'}))
    error('sharedPursuit:badOption', 'barDirection must be ''line'' or ''normal''');
  end
  if ~ischar(opts.normalisation) || ~any(strcmp(opts.normalisation, {'image', 'local'}))
    error('sharedPursuit:badOption', 'normalisation must be ''image'' or ''local''');
  end
  if ~isempty(opts.imageSize) && (~isnumeric(opts.imageSize) || numel(opts.imageSize) ~= 2 || ...
      any(opts.imageSize < 1) || any(opts.imageSize ~= round(opts.imageSize)))
    error('sharedPursuit:badOption', 'imageSize must be [] or [rows cols]');
  end
end

function whole(opts, name, lowest)
  v = opts.(name);
  if ~isnumeric(v) || ~isscalar(v) || v ~= round(v) || v < lowest
    error('sharedPursuit:badOption', '%s must be a whole number of at least %d', name, lowest);
  end
end
