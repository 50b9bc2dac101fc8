function varargout = privateCall(folder, name, varargin)
% PRIVATECALL  A toolkit private function, called from its folder.
%   [out1, ...] = privateCall(folder, name, args...) runs the function name
%   of folder (toolkit/private) with args, and comes back to the working
%   folder whatever happens.
  back = pwd();
  restore = onCleanup(@() cd(back));
  cd(folder);
  [varargout{1:nargout}] = feval(name, varargin{:});
end
