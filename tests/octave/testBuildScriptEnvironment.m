function testBuildScriptEnvironment()
% buildSharedPursuit sets CXXFLAGS to the listed flags for its mkoctfile run
% only, and leaves it as it found it: unset stays unset (not set to nothing),
% a value (also an empty one) comes back. A stand-in mkoctfile first on the
% PATH records the CXXFLAGS it was given, in a copy of the script with one
% source, so the test compiles nothing and leaves the real build alone.
  root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
  work = tempname();
  mkdir(work);
  cleanWork = onCleanup(@() removeFolder(work));
  mkdir(fullfile(work, 'host')); mkdir(fullfile(work, 'pursuit')); mkdir(fullfile(work, 'bin'));
  mkdir(fullfile(work, 'templateCore')); mkdir(fullfile(work, 'templateHost'));
  copyfile(fullfile(root, 'buildSharedPursuit.m'), work);
  copyfile(fullfile(root, 'host', 'compilerFlags.txt'), fullfile(work, 'host'));
  copyfile(fullfile(root, 'host', 'sharedPursuit.m'), fullfile(work, 'host'));
  copyfile(fullfile(root, 'templateHost', 'spTemplateCore.m'), fullfile(work, 'templateHost'));
  fclose(fopen(fullfile(work, 'host', 'entry.cpp'), 'w'));
  fclose(fopen(fullfile(work, 'templateCore', 'core.cpp'), 'w'));
  seen = fullfile(work, 'seenFlags.txt');
  fake = fullfile(work, 'bin', 'mkoctfile');
  fid = fopen(fake, 'w');
  fprintf(fid, '#!/bin/sh\nprintf "%%s" "$CXXFLAGS" > "%s"\nwhile [ "$1" != "-o" ]; do shift; done\n: > "$2"\n', seen);
  fclose(fid);
  system(sprintf('chmod +x "%s"', fake));
  path0 = getenv('PATH');
  restorePath = onCleanup(@() setenv('PATH', path0));
  setenv('PATH', [fullfile(work, 'bin') pathsep() path0]);
  flags0 = getenv('CXXFLAGS');
  flagsWereSet = system('printenv CXXFLAGS >/dev/null') == 0;
  restoreFlags = onCleanup(@() restoreVariable('CXXFLAGS', flagsWereSet, flags0));
  expected = strjoin(strtrim(strsplit(strtrim(fileread(fullfile(root, 'host', 'compilerFlags.txt'))), "\n")), ' ');

  addpath(work);
  removeWork = onCleanup(@() rmpath(work));
  cases = {'unset', false, ''; 'set', true, '-O1 -g'; 'setEmpty', true, ''};
  for i = 1:rows(cases)
    [name, set, value] = cases{i, :};
    restoreVariable('CXXFLAGS', set, value);
    evalc('buildSharedPursuit();');
    assert(strcmp(fileread(seen), expected), '%s: mkoctfile saw CXXFLAGS "%s"', name, fileread(seen));
    isSet = system('printenv CXXFLAGS >/dev/null') == 0;
    assert(isSet == set, '%s: CXXFLAGS is %s afterwards', name, stateText(isSet));
    assert(strcmp(getenv('CXXFLAGS'), value), '%s: CXXFLAGS is "%s" afterwards', name, getenv('CXXFLAGS'));
  end
end

function restoreVariable(name, set, value)
  if set
    setenv(name, value);
  else
    unsetenv(name);
  end
end

function text = stateText(isSet)
  if isSet, text = 'set'; else, text = 'unset'; end
end

function removeFolder(folder)
  confirm_recursive_rmdir(false, 'local');
  rmdir(folder, 's');
end
