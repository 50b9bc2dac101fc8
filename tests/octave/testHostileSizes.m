function testHostileSizes()
% TESTHOSTILESIZES  Orientation counts and half ranges whose literal tables
%   would not fit in memory, on the hand-checked whole run: the module needs
%   nothing that grows with them and finishes at once, single-threaded and
%   on several threads. Only the line count of the progress is checked here
%   (the C++ tests compare every array with the plain driver).
  cases = {1e7, 0, 8; 1e8, 0, 8; 1, 1e8, 1; 1, 1e9, 1};
  old = getenv('SHAREDPURSUIT_THREADS');
  cleanup = onCleanup(@() setenv('SHAREDPURSUIT_THREADS', old));
  for threads = {'1', '3'}
    setenv('SHAREDPURSUIT_THREADS', threads{1});
    for c = 1:rows(cases)
      in = wholeRunInputs();
      in{3} = cases{c, 1};
      in{23} = cases{c, 2};
      t = tic;
      printed = evalc('sharedPursuit(in{:});');
      seconds = toc(t);
      label = sprintf('numOrientations %g, L %g, %s threads', cases{c, 1}, cases{c, 2}, threads{1});
      assert(seconds < 1, '%s: took %.2f s', label, seconds);
      lines = numel(strfind(printed, sprintf('\n')));
      assert(lines == cases{c, 3}, '%s: %d progress lines, expected %d', label, lines, cases{c, 3});
    end
  end
end
