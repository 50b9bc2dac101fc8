function bytes = spFreeMemory()
% SPFREEMEMORY  The bytes of memory available to a new allocation, or NaN.
%   On Linux, MemAvailable of /proc/meminfo (free memory plus what the
%   system can reclaim from its caches); in MATLAB on Windows, the available
%   physical memory of memory(); NaN where neither is known.
  bytes = NaN;
  if exist('/proc/meminfo', 'file')
    text = fileread('/proc/meminfo');
    kb = regexp(text, 'MemAvailable:\s*(\d+)\s*kB', 'tokens', 'once');
    if ~isempty(kb)
      bytes = str2double(kb{1}) * 1024;
    end
  elseif ~exist('OCTAVE_VERSION', 'builtin') && ispc()
    try
      [~, system] = memory();
      bytes = system.PhysicalMemory.Available;
    catch
      bytes = NaN;
    end
  end
end
