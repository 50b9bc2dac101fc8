function spCheckModule()
% SPCHECKMODULE  Stop at once when the sharedPursuit module cannot be called.
%   spCheckModule() raises sharedPursuit:moduleNotFound when no built
%   sharedPursuit MEX-file is on the path, saying whether it is built in
%   the repository's build/ folder (then only the addpath is missing) or
%   not built yet, with the commands that build it and put it on the path.
  if exist('sharedPursuit') == 3 %#ok<EXIST> a MEX-file of that name is on the path
    return;
  end
  root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
  build = fullfile(root, 'build');
  module = fullfile(build, ['sharedPursuit.' mexext()]);
  if exist(module, 'file')
    error('sharedPursuit:moduleNotFound', ...
      'the sharedPursuit module is built (%s) but its folder is not on the path: addpath(''%s'')', ...
      module, build);
  end
  error('sharedPursuit:moduleNotFound', ...
    ['the sharedPursuit module is not built: run "make build" in a shell in %s, or ' ...
     'cd(''%s''); buildSharedPursuit at this prompt; then addpath(''%s'')'], root, root, build);
end
