function varargout = toolkitPrivate(name, varargin)
% TOOLKITPRIVATE  Call a function of toolkit/private from a test.
%   [...] = toolkitPrivate(name, args...) calls it from inside that folder,
%   where its functions are visible, and returns to the current folder.
  here = fileparts(mfilename('fullpath'));
  back = pwd();
  restore = onCleanup(@() cd(back));
  cd(fullfile(here, '..', '..', 'toolkit', 'private'));
  [varargout{1:nargout}] = feval(name, varargin{:});
end
