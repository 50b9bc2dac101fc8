function opts = spDetectOptions(opts)
% SPDETECTOPTIONS  spDetect's options with their defaults, each checked.
%   opts = spDetectOptions(opts) fills the missing fields of opts (a struct
%   or []) with the defaults of the options table (spDetect lists them) and
%   raises sharedPursuit:badOption, naming the option, the value given and
%   what is accepted, for an unknown option or a value out of range. scales [] stands for the
%   default scales, which depend on the image (spDetect makes them).
  % The defaults and each option's check come from the options table.
  opts = spMergeOptions(opts, spOptionTable('defaults', 'detection'), 'spDetect');
  spOptionTable('check', 'detection', opts);
  opts.scoreMaps = logical(opts.scoreMaps);
  opts.scales = double(opts.scales(:)');
  opts.threshold = double(opts.threshold);
  opts.numDetections = double(opts.numDetections);
  opts.maxOverlap = double(opts.maxOverlap);
end
