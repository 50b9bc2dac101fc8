function writeWorkload(file, in)
% WRITEWORKLOAD  Write the 28 inputs of one sharedPursuit call to FILE.
%   IN is the 1x28 cell that sharedPursuit(in{:}) takes. The format, read by
%   the benchmark (bench/workloadFile.h), is little-endian:
%     'SPWL', uint32 version 1, uint32 count 28, then per input:
%     numeric array: uint32 0, uint32 rows, uint32 cols, rows*cols doubles
%                    (column-major; more dimensions fold into cols)
%     cell:          uint32 1, uint32 count, then count numeric arrays
  fid = fopen(file, 'w', 'ieee-le');
  if fid < 0
    error('writeWorkload:open', 'cannot create %s', file);
  end
  cleanup = onCleanup(@() fclose(fid));
  fwrite(fid, 'SPWL', 'char');
  fwrite(fid, [1 numel(in)], 'uint32');
  for i = 1:numel(in)
    x = in{i};
    if iscell(x)
      fwrite(fid, [1 numel(x)], 'uint32');
      for e = 1:numel(x)
        writeNumeric(fid, x{e});
      end
    else
      writeNumeric(fid, x);
    end
  end
end

function writeNumeric(fid, a)
  rows = size(a, 1);
  cols = 0;
  if rows > 0
    cols = numel(a) / rows;
  end
  fwrite(fid, [0 rows cols], 'uint32');
  fwrite(fid, double(a(:)), 'double');
end
