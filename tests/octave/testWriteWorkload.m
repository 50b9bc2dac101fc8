function testWriteWorkload()
% The benchmark's workload writer: the bytes it writes for the hand-checked
% inputs, read back field by field against the documented format.
  root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
  addpath(fullfile(root, 'bench'));
  in = wholeRunInputs();
  file = [tempname() '.spwl'];
  cleanup = onCleanup(@() delete(file));
  writeWorkload(file, in);
  fid = fopen(file, 'r', 'ieee-le');
  closer = onCleanup(@() fclose(fid));
  assert(strcmp(char(fread(fid, 4, 'char')'), 'SPWL'), 'magic');
  assert(isequal(fread(fid, 2, 'uint32')', [1 28]), 'version and count');
  for i = 1:28
    kind = fread(fid, 1, 'uint32');
    if iscell(in{i})
      assert(kind == 1, 'input %d: cell kind', i);
      assert(fread(fid, 1, 'uint32') == numel(in{i}), 'input %d: cell count', i);
      elements = in{i};
    else
      assert(kind == 0, 'input %d: numeric kind', i);
      fseek(fid, -4, 'cof');
      elements = in(i);
    end
    for e = 1:numel(elements)
      a = elements{e};
      header = fread(fid, 3, 'uint32')';
      assert(isequal(header, [0 size(a, 1) numel(a) / size(a, 1)]), 'input %d element %d: header', i, e);
      assert(isequal(fread(fid, numel(a), 'double'), a(:)), 'input %d element %d: values', i, e);
    end
  end
  assert(isempty(fread(fid, 1, 'uint8')), 'nothing after the last input');
end
