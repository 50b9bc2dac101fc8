function [bytes, source] = spFreeMemory()
% SPFREEMEMORY  The bytes a new allocation of this process can take, or NaN.
%   [bytes, source] = spFreeMemory() on Linux is the smallest of
%     - MemAvailable of /proc/meminfo (free memory plus what the system can
%       reclaim from its caches),
%     - the address-space limit of the process (ulimit -v, prlimit --as;
%       "Max address space" of /proc/self/limits) less its address space in
%       use (VmSize of /proc/self/status) and about 16 MB per core for the
%       stacks of the module's and the FFT's threads,
%     - its data-size limit (ulimit -d, prlimit --data) less its data in
%       use (VmData);
%   in MATLAB on Windows, the available physical memory of memory(); NaN
%   where none is known. source names the one that binds, for messages:
%   'free memory', 'room under the address-space limit' or 'room under the
%   data-size limit'.
  bytes = NaN;
  source = 'free memory';
  if exist('/proc/meminfo', 'file')
    bytes = field(fileread('/proc/meminfo'), 'MemAvailable');
    if exist('/proc/self/limits', 'file') && exist('/proc/self/status', 'file')
      limits = fileread('/proc/self/limits');
      status = fileread('/proc/self/status');
      % Under an address-space limit every thread's stack counts too: the
      % module's and the FFT's threads take about 16 MB each (stack and
      % scratch), one per core.
      threads = 16 * 2^20 * cores();
      room = [limit(limits, 'Max address space') - field(status, 'VmSize') - threads, ...
              limit(limits, 'Max data size') - field(status, 'VmData')];
      names = {'room under the address-space limit', 'room under the data-size limit'};
      [lowest, which] = min(room);
      if lowest < bytes || isnan(bytes)
        bytes = max(0, lowest);
        source = names{which};
      end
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

function n = cores()
  n = 8;
  if exist('nproc', 'builtin') || exist('nproc', 'file')
    n = nproc();
  end
end

function bytes = field(text, name)
% A "Name:  123 kB" line of /proc, in bytes; NaN when missing.
  kb = regexp(text, [name ':\s*(\d+)\s*kB'], 'tokens', 'once');
  bytes = NaN;
  if ~isempty(kb)
    bytes = str2double(kb{1}) * 1024;
  end
end

function bytes = limit(text, name)
% The soft limit of a /proc/self/limits line in bytes; Inf when unlimited
% or missing.
  value = regexp(text, [name '\s+(\S+)'], 'tokens', 'once');
  bytes = Inf;
  if ~isempty(value) && ~strcmp(value{1}, 'unlimited')
    bytes = str2double(value{1});
  end
end
