function detectSizes(templateFile, sheet, width, height, config)
% DETECTSIZES  One line of bench/detectSizes.sh: spDetect on the sheet
%   resized (nearest pixel) to width x height, with the defaults (config
%   'defaults') or eight scales 2^(i/4), i = 1..8, 200 detections (config
%   'eight'), in a fresh octave-cli: a first call (its tables faulted in),
%   then the best of three; the rise of the peak resident memory over the
%   process before the first call beside the core's estimate of it, and the
%   average busy cores (CPU time of the process over wall time) over the
%   three timed calls. Prints "size W H config C scales S time T peak MB
%   busy B detections D estimate MB".
  here = fileparts(mfilename('fullpath'));
  addpath(fullfile(fileparts(here), 'toolkit'));
  loaded = load(templateFile);
  photo = imread(sheet);
  r = max(1, min(rows(photo), round(((1:height) - 0.5) * rows(photo) / height + 0.5)));
  c = max(1, min(columns(photo), round(((1:width) - 0.5) * columns(photo) / width + 0.5)));
  photo = photo(r, c, :);
  if strcmp(config, 'eight')
    opts = struct('scales', 2 .^ ((1:8) / 4), 'numDetections', 200, 'maxOverlap', 0.3);
  else
    opts = struct();
  end
  % The core's own estimate of what the call holds at once (what spDetect
  % checks against the free memory), beside the measured rise.
  private = fullfile(fileparts(here), 'toolkit', 'private');
  addpath(private);
  o = spDetectOptions(opts);
  request = spDetectRequest(loaded.template, [rows(photo), columns(photo)], o);
  request.scoreMaps = double(o.scoreMaps);
  request.imageSize = [rows(photo), columns(photo)];
  estimate = spTemplateCore('detectionBytes', spCoreModel(loaded.template, spFilterBank(loaded.template.opts, false)), request);
  rmpath(private);
  before = peakBytes();
  spDetect(loaded.template, photo, opts);
  times = zeros(1, 3);
  cpu = cputime();
  for k = 1:3
    t = tic();
    det = spDetect(loaded.template, photo, opts);
    times(k) = toc(t);
  end
  cpu = cputime() - cpu;
  printf('size %d %d config %s scales %d time %.3f peak %.0f busy %.1f detections %d estimate %.0f\n', width, height, ...
    config, numel(det.scales), min(times), (peakBytes() - before) / 2^20, cpu / sum(times), size(det.detections, 1), ...
    estimate / 2^20);
end

function b = peakBytes()
  status = fileread('/proc/self/status');
  b = str2double(regexp(status, 'VmHWM:\s*(\d+) kB', 'tokens', 'once'){1}) * 1024;
end
