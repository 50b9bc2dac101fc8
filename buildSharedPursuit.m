function buildSharedPursuit()
% BUILDSHAREDPURSUIT  Build the sharedPursuit and spTemplateCore MEX-files in MATLAB or Octave.
%   Run it from any folder. The MEX-files and their help (sharedPursuit.m,
%   spTemplateCore.m) are written into the folder build/ beside this script, where make build puts
%   them too; add that folder to the path. Octave uses mkoctfile --mex, MATLAB
%   uses mex. The compiler flags are the ones of every build, listed in
%   host/compilerFlags.txt: they keep IEEE double arithmetic as written (no
%   fused multiply-add), so every host with the same C math library gives the
%   same results bit for bit; with Microsoft's compiler each is given in its
%   MSVC spelling (-ffp-contract=off as /fp:precise). The session's settings
%   (CXXFLAGS in Octave) are left as they were. spTemplateCore links FFTW3
%   (libfftw3-dev; both hosts ship the library itself).
  root = fileparts(mfilename('fullpath'));
  outDir = fullfile(root, 'build');
  if ~exist(outDir, 'dir')
    mkdir(outDir);
  end
  files = sourceFiles(root, {'host', 'pursuit', 'workers'});
  coreFiles = [sourceFiles(root, {'templateCore', 'templateHost', 'toolkitEngine', 'workers'}), {fullfile(root, 'host', 'hostPlatform.cpp')}];
  flagLines = strsplit(strtrim(fileread(fullfile(root, 'host', 'compilerFlags.txt'))), sprintf('\n'));
  flags = strjoin(strtrim(flagLines), ' ');
  if exist('OCTAVE_VERSION', 'builtin')
    previous = getenv('CXXFLAGS');
    if isempty(previous) && ~envIsSet('CXXFLAGS')
      % Unset, not set to nothing: an empty CXXFLAGS would take the place
      % of mkoctfile's own flags in later builds of the session.
      restore = onCleanup(@() unsetenv('CXXFLAGS'));
    else
      restore = onCleanup(@() setenv('CXXFLAGS', previous));
    end
    setenv('CXXFLAGS', flags);
    out = fullfile(outDir, 'sharedPursuit.mex');
    [status, text] = system(sprintf('mkoctfile --mex -o "%s" %s', out, sprintf('"%s" ', files{:})));
    if status ~= 0
      error('sharedPursuit:build', 'mkoctfile failed:\n%s', text);
    end
    out = fullfile(outDir, 'spTemplateCore.mex');
    [status, text] = system(sprintf('mkoctfile --mex -o "%s" %s -lfftw3_threads -lfftw3', out, sprintf('"%s" ', coreFiles{:})));
    clear restore;
    if status ~= 0
      error('sharedPursuit:build', 'mkoctfile failed for spTemplateCore:\n%s', text);
    end
  else
    % The interrupt query comes from MATLAB's utility library (-lut).
    if ispc && usesMsvc()
      mexFlags = ['COMPFLAGS=$COMPFLAGS ' strjoin(msvcFlags(flagLines), ' ')];
    else
      mexFlags = ['CXXFLAGS=$CXXFLAGS ' flags];
    end
    mex('-outdir', outDir, '-output', 'sharedPursuit', mexFlags, files{:}, '-lut');
    % MATLAB ships FFTW as libmwfftw3; a system FFTW3 is linked here
    % (best effort: not tried).
    mex('-outdir', outDir, '-output', 'spTemplateCore', mexFlags, coreFiles{:}, '-lut', '-lfftw3_threads', '-lfftw3');
  end
  copyfile(fullfile(root, 'host', 'sharedPursuit.m'), fullfile(outDir, 'sharedPursuit.m'));
  copyfile(fullfile(root, 'templateHost', 'spTemplateCore.m'), fullfile(outDir, 'spTemplateCore.m'));
  fprintf('Built %s and %s\n', fullfile(outDir, ['sharedPursuit.' mexext]), fullfile(outDir, ['spTemplateCore.' mexext]));
end

function files = sourceFiles(root, folders)
% The C++ sources of the named folders of root.
  files = {};
  for i = 1:numel(folders)
    found = dir(fullfile(root, folders{i}, '*.cpp'));
    files = [files, cellfun(@(n) fullfile(root, folders{i}, n), {found.name}, 'UniformOutput', false)];
  end
end

function yes = usesMsvc()
% True when MATLAB's selected C++ compiler is Microsoft's.
  config = mex.getCompilerConfigurations('C++', 'Selected');
  yes = ~isempty(config) && ~isempty(strfind(config(1).ShortName, 'MSVC'));
end

function out = msvcFlags(flags)
% The MSVC spelling of each flag of host/compilerFlags.txt. A flag added to
% the list without a spelling here stops the build rather than being left
% out of it.
  spellings = {'-std=c++17', '/std:c++17'; '-O3', '/O2'; '-Wall', '/W4'; '-Wextra', '';
               '-ffp-contract=off', '/fp:precise'};
  out = {};
  for i = 1:numel(flags)
    row = find(strcmp(spellings(:, 1), strtrim(flags{i})));
    if isempty(row)
      error('sharedPursuit:build', 'no MSVC spelling of the compiler flag %s of host/compilerFlags.txt', ...
            strtrim(flags{i}));
    end
    if ~isempty(spellings{row, 2})
      out{end + 1} = spellings{row, 2};
    end
  end
end

function set = envIsSet(name)
% True when the environment variable NAME is set, also when set to nothing.
  if exist('isenv')
    set = isenv(name);
  elseif isunix()
    set = system(sprintf('printenv %s >/dev/null', name)) == 0;
  else
    set = ~isempty(getenv(name));
  end
end
