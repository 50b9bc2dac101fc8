function buildSharedPursuit()
% BUILDSHAREDPURSUIT  Build the sharedPursuit MEX-file in MATLAB or Octave.
%   Run it from any folder; the MEX-file is written next to this script.
%   Octave uses mkoctfile --mex, MATLAB uses mex. The flags keep IEEE double
%   arithmetic as written (no fused multiply-add), so every host with the
%   same C math library gives the same results bit for bit.
  root = fileparts(mfilename('fullpath'));
  sources = [dir(fullfile(root, 'host', '*.cpp')); dir(fullfile(root, 'pursuit', '*.cpp'))];
  files = cellfun(@(d, n) fullfile(d, n), {sources.folder}, {sources.name}, 'UniformOutput', false);
  if exist('OCTAVE_VERSION', 'builtin')
    setenv('CXXFLAGS', '-O3 -std=c++17 -Wall -Wextra -ffp-contract=off');
    out = fullfile(root, 'sharedPursuit.mex');
    [status, text] = system(sprintf('mkoctfile --mex -o "%s" %s', out, sprintf('"%s" ', files{:})));
    if status ~= 0
      error('sharedPursuit:build', 'mkoctfile failed:\n%s', text);
    end
  else
    flags = 'CXXFLAGS=$CXXFLAGS -std=c++17 -ffp-contract=off';
    if ispc
      flags = 'COMPFLAGS=$COMPFLAGS /std:c++17 /fp:precise';
    end
    mex('-outdir', root, '-output', 'sharedPursuit', flags, files{:});
  end
  fprintf('Built %s\n', fullfile(root, ['sharedPursuit.' mexext]));
end
