function [bytes, source] = spFreeMemory()
% SPFREEMEMORY  The bytes a new allocation of this process can take, or NaN.
%   [bytes, source] = spFreeMemory() on Linux is the smallest of
%     - MemAvailable of /proc/meminfo (free memory plus what the system can
%       reclaim from its caches),
%     - the address-space limit of the process (ulimit -v, prlimit --as)
%       less its address space in use (VmSize of /proc/self/status) and
%       about 16 MB per core for the stacks of the module's and the FFT's
%       threads,
%     - its data-size limit (ulimit -d, prlimit --data) less its data in
%       use (VmData);
%   in MATLAB on Windows, the available physical memory of memory(); NaN
%   where none is known. source names the one that binds, for messages:
%   'free memory', 'room under the address-space limit' or 'room under the
%   data-size limit'. (Read by the compiled engine,
%   toolkitEngine/learningSizes.cpp, as Python reads it.)
  [bytes, source] = spTemplateCore('sizes', 'memory');
  if isnan(bytes) && ~exist('OCTAVE_VERSION', 'builtin') && ispc()
    try
      [~, system] = memory();
      bytes = system.PhysicalMemory.Available;
    catch
      bytes = NaN;
    end
  end
end
