function removeFolder(folder)
% REMOVEFOLDER  Delete a temporary test folder and everything in it, if it
%   exists; tests pass it to onCleanup so that a failing check still
%   leaves no files behind.
  if exist(folder, 'dir')
    confirm_recursive_rmdir(false, 'local');
    rmdir(folder, 's');
  end
end
