function opts = spDetectOptions(opts)
% SPDETECTOPTIONS  spDetect's options with their defaults, each checked.
%   opts = spDetectOptions(opts) fills the missing fields of opts (a struct
%   or []) with the defaults below and raises sharedPursuit:badOption,
%   naming the option, the value given and what is accepted, for an
%   unknown option or a value out of range. scales [] stands for the
%   default scales, which depend on the image (spDetect makes them).
  defaults = struct('scales', [], 'threshold', -Inf, 'numDetections', 100, ...
    'maxOverlap', 0.3, 'file', '', 'scoreMaps', false);
  opts = spMergeOptions(opts, defaults, 'spDetect');
  s = opts.scales;
  if ~isempty(s) && ~(isnumeric(s) && isreal(s) && isvector(s) && all(isfinite(s(:))) && all(s(:) > 0))
    bad('scales', s, 'a vector of positive finite numbers (or [] for the default scales)');
  end
  t = opts.threshold;
  if ~(isnumeric(t) && isreal(t) && isscalar(t) && ~isnan(t) && t < Inf)
    bad('threshold', t, 'one real number below Inf (-Inf lists every placement)');
  end
  n = opts.numDetections;
  if ~(isnumeric(n) && isreal(n) && isscalar(n) && n >= 0 && (n == Inf || n == round(n)))
    bad('numDetections', n, 'a whole number >= 0, or Inf');
  end
  o = opts.maxOverlap;
  if ~(isnumeric(o) && isreal(o) && isscalar(o) && o >= 0 && o <= 1)
    bad('maxOverlap', o, 'one number in [0, 1] (intersection over union)');
  end
  if ~(ischar(opts.file) && (isempty(opts.file) || isrow(opts.file)))
    bad('file', opts.file, 'a file name (char row) or ''''');
  end
  m = opts.scoreMaps;
  if ~((islogical(m) || isnumeric(m)) && isscalar(m) && (m == 0 || m == 1))
    bad('scoreMaps', m, 'true or false');
  end
  opts.scoreMaps = logical(m);
  opts.scales = double(opts.scales(:)');
  opts.threshold = double(t);
  opts.numDetections = double(n);
  opts.maxOverlap = double(o);
end

function bad(name, value, accepted)
  error('sharedPursuit:badOption', 'opts.%s = %s is not accepted: it must be %s', name, spValueText(value), accepted);
end
