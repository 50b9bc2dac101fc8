function temporary = spWriteTemporary(picture, path, tag)
% SPWRITETEMPORARY  Write a picture under a temporary name beside its file.
%   temporary = spWriteTemporary(picture, path) writes picture (values in
%   0 .. 1, or uint8 as it is; grey or rows x cols x 3) as 8-bit image in the format of path's
%   extension (PNG when it has none) to a new hidden name in path's folder,
%   and returns that name, .NAME.TAG.part (tag a random word unless given:
%   the temporaries of one call can share it, to be found again when the
%   call fails); spCommitFiles renames it to path, so that path
%   is either written whole or not at all. A write that fails leaves
%   nothing and is an error (sharedPursuit:writeFailed) naming path and
%   the cause.
  [folder, name, ext] = fileparts(path);
  format = lower(strrep(ext, '.', ''));
  if isempty(format)
    format = 'png';
  end
  if isempty(folder)
    folder = '.';
  end
  if ~exist(folder, 'dir')
    error('sharedPursuit:writeFailed', 'cannot write "%s": there is no folder "%s"; make it first or choose another path', ...
      path, folder);
  end
  if nargin < 3
    tag = spTemporaryTag();
  end
  temporary = fullfile(folder, sprintf('.%s%s.%s.part', name, ext, tag));
  try
    if ~isa(picture, 'uint8')
      picture = uint8(round(255 * min(1, max(0, picture))));
    end
    imwrite(picture, temporary, format);
  catch err
    if exist(temporary, 'file')
      delete(temporary);
    end
    error('sharedPursuit:writeFailed', 'cannot write "%s" (%s): check that the folder is writable and has room', ...
      path, strtrim(strtok(err.message, sprintf('\n'))));
  end
end
