function readyAndWait(goFile)
% READYANDWAIT  For signalTests.sh: print "ready <pid> <bytes of address
%   space in use>" and wait (up to a minute) until goFile exists, while the
%   script sets a limit on this process.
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
end
