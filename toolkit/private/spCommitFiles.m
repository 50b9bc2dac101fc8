function spCommitFiles(temporaries, paths)
% SPCOMMITFILES  Rename written temporaries to their files, all or none.
%   spCommitFiles(temporaries, paths) renames temporaries{i} to paths{i}
%   (spWriteTemporary wrote them in the same folder, so a rename replaces
%   a file in one step). When a rename fails, the temporaries left are
%   deleted, so are the files this call made that did not exist before it,
%   and the error (sharedPursuit:writeFailed) names the path and the cause.
%   spCommitFiles(temporaries) only deletes them (a call that failed before
%   all its pictures were written).
  if nargin < 2
    removeFiles(temporaries);
    return;
  end
  existed = cellfun(@(p) exist(p, 'file') == 2, paths);
  for i = 1:numel(paths)
    [ok, message] = renameFile(temporaries{i}, paths{i});
    if ~ok
      removeFiles(temporaries(i:end));
      removeFiles(paths(find(~existed(1:i - 1))));
      error('sharedPursuit:writeFailed', 'cannot write "%s" (%s): check that the path is a writable file name', ...
        paths{i}, message);
    end
  end
end

function [ok, message] = renameFile(from, to)
  if exist(to, 'dir')
    ok = false;
    message = 'a folder of that name is in the way';
  elseif exist('OCTAVE_VERSION', 'builtin')
    [status, message] = rename(from, to);
    ok = status == 0;
  else
    [ok, message] = movefile(from, to, 'f');
  end
end

function removeFiles(paths)
  for i = 1:numel(paths)
    if exist(paths{i}, 'file') == 2
      delete(paths{i});
    end
  end
end
