function runOctaveTests(folder)
% RUNOCTAVETESTS  Run every test*.m function in FOLDER and report the count.
%   Each test is a function without arguments that raises an error when a
%   check fails. Prints one line per test and a closing "N passed, N failed"
%   line; exits Octave with status 1 when any test failed.
  files = dir(fullfile(folder, 'test*.m'));
  passed = 0; failed = 0;
  for i = 1:numel(files)
    [~, name] = fileparts(files(i).name);
    try
      feval(name);
      passed = passed + 1;
      printf('PASS %s\n', name);
    catch err
      failed = failed + 1;
      printf('FAIL %s: %s\n', name, err.message);
    end
  end
  printf('octave: %d passed, %d failed\n', passed, failed);
  if failed > 0 || passed == 0
    exit(1);
  end
end
