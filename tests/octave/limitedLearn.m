function limitedLearn(goFile)
% LIMITEDLEARN  spLearn under an address-space limit, for signalTests.sh:
%   four images of 800 x 800 (about 1.6 GB to prepare). Prints "ready <pid>
%   <bytes of address space in use>", waits for goFile (the script sets the
%   limit meanwhile), calls spLearn and prints "error <identifier>", the
%   message and "seconds <time the call took>".
  here = fileparts(mfilename('fullpath'));
  addpath(fullfile(here, '..', '..', 'toolkit'));
  images = spExampleImages(4, 800, 800, 1);
  status = fileread('/proc/self/status');
  vm = regexp(status, 'VmSize:\s*(\d+) kB', 'tokens');
  printf('ready %d %d\n', getpid(), str2double(vm{1}{1}) * 1024);
  fflush(stdout);
  for i = 1:600
    if exist(goFile, 'file')
      break;
    end
    pause(0.1);
  end
  started = tic;
  try
    spLearn(images, struct('imageSize', [800 800], 'verbose', false, 'maxSelections', 2));
    printf('error none\n');
  catch err
    printf('error %s\nmessage %s\n', err.identifier, err.message);
  end
  printf('seconds %.2f\n', toc(started));
end
