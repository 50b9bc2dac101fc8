function limitedDetect(goFile, normalisation)
% LIMITEDDETECT  spDetect under an address-space limit, for signalTests.sh:
%   a photo of 1200 x 5120 (many tiles wide and under twenty tile rows
%   tall at scale 1, resampled to 1920 x 8192 for a template filtered at
%   64 x 64 from 40 x 40 crops) with the default options. Held whole, its
%   scale-1 tables would raise the peak by about 2 GB, beyond the limit the
%   script sets (1.5 GB more than in use); in bands it rises by about
%   0.8 GB. The list made before
%   the limit is the reference. Prints "ready <pid> <bytes in use>", waits
%   for goFile, detects and prints "error <identifier>" ("none"),
%   "same <0 or 1>" and "seconds <time>".
%   limitedDetect(goFile, 'local') detects in a photo twice as tall with
%   the template's normalisation 'local', which holds every scale whole
%   (about 2.8 GB at scale 1, where bands would take 0.8 GB): spDetect's
%   own check must refuse it (sharedPursuit:notEnoughMemory) before the
%   core starts; no reference is made.
  if nargin < 2
    normalisation = 'image';
  end
  here = fileparts(mfilename('fullpath'));
  addpath(fullfile(here, '..', '..', 'toolkit'));
  result = spLearn(spExampleImages(6, 40, 40, 2), struct('verbose', false));
  template = spTemplate(result, struct('calibration', 'none'));
  template.opts.normalisation = normalisation;
  randn('state', 3);
  photo = conv2(randn(1200 * (1 + strcmp(normalisation, 'local')), 5120), ones(5) / 25, 'same');
  reference = struct('detections', [], 'picture', []);
  if strcmp(normalisation, 'image')
    reference = spDetect(template, photo);
  end
  readyAndWait(goFile);
  started = tic;
  try
    det = spDetect(template, photo);
    printf('error none\nsame %d\n', isequal(det.detections, reference.detections) && isequal(det.picture, reference.picture));
  catch err
    printf('error %s\nmessage %s\n', err.identifier, err.message);
  end
  printf('seconds %.2f\n', toc(started));
end
