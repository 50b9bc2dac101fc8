function toolkitPath()
% TOOLKITPATH  Put the toolkit folder on the path for the toolkit tests.
  here = fileparts(mfilename('fullpath'));
  addpath(fullfile(here, '..', '..', 'toolkit'));
end
