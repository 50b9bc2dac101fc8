function limitedLearn(goFile)
% LIMITEDLEARN  spLearn under an address-space limit, for signalTests.sh:
%   four images of 800 x 800 (about 1.6 GB to prepare). Prints "ready <pid>
%   <bytes of address space in use>", waits for goFile (the script sets the
%   limit meanwhile), calls spLearn and prints "error <identifier>", the
%   message and "seconds <time the call took>".
  here = fileparts(mfilename('fullpath'));
  addpath(fullfile(here, '..', '..', 'toolkit'));
  images = spExampleImages(4, 800, 800, 1);
  readyAndWait(goFile);
  started = tic;
  try
    spLearn(images, struct('imageSize', [800 800], 'verbose', false, 'maxSelections', 2));
    printf('error none\n');
  catch err
    printf('error %s\nmessage %s\n', err.identifier, err.message);
  end
  printf('seconds %.2f\n', toc(started));
end
