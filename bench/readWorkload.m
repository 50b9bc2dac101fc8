function in = readWorkload(file)
% READWORKLOAD  Read the 28 inputs of one sharedPursuit call from FILE.
%   in = readWorkload(FILE) returns the 1x28 cell that sharedPursuit(in{:})
%   takes, from a file in the format writeWorkload writes. Every array is
%   read into its own memory, so the module may write it in place.
  fid = fopen(file, 'r', 'ieee-le');
  if fid < 0
    error('readWorkload:open', 'cannot open %s', file);
  end
  cleanup = onCleanup(@() fclose(fid));
  if ~strcmp(char(fread(fid, 4, 'char')'), 'SPWL')
    error('readWorkload:format', 'not a workload file: %s', file);
  end
  header = fread(fid, 2, 'uint32');
  in = cell(1, header(2));
  for i = 1:header(2)
    kind = fread(fid, 1, 'uint32');
    if kind == 1
      c = cell(fread(fid, 1, 'uint32'), 1);
      for e = 1:numel(c)
        c{e} = readNumeric(fid, fread(fid, 1, 'uint32'));
      end
      in{i} = c;
    else
      in{i} = readNumeric(fid, kind);
    end
  end
end

function a = readNumeric(fid, kind)
  if kind ~= 0
    error('readWorkload:format', 'a cell element is not a numeric array');
  end
  dims = fread(fid, 2, 'uint32')';
  a = reshape(fread(fid, prod(dims), 'double'), dims);
end
