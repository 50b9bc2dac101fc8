function longCall()
% LONGCALL  A call that passes until it is interrupted, for signalTests.sh:
%   the toolkit's example set with maxSelections = 1e12 and stopThreshold =
%   -1, so every pass commits. Prints "calling" before the call, then after
%   it "result <identifier> <passes>", whether the arrays equal a call of
%   identical inputs stopped by maxSelections after the same passes
%   ("consistent 1"), and "further ok" once another call has run; then
%   "calling again" before a second such call and "second <identifier>"
%   after it.
  toolkitPath();
  images = spExampleImages(10, 100, 100, 3);
  opts = spDefaultOptions();
  opts.maxSelections = 1e12;
  opts.stopThreshold = -1;
  in = spPrepare(images, opts);
  log = [tempname() '.txt'];
  diary(log);
  printf('calling\n');
  fflush(stdout);
  try
    sharedPursuit(in{:});
    id = 'none';
  catch err
    id = err.identifier;
  end
  diary('off');
  text = fileread(log);
  delete(log);
  counts = regexp(text, '(\d+):  \(num', 'tokens');
  passes = 0;
  if ~isempty(counts)
    passes = str2double(counts{end}{1});
  end
  printf('result %s %d\n', id, passes);
  fflush(stdout);

  reference = spPrepare(images, opts);
  reference{25} = passes;
  evalc('sharedPursuit(reference{:});');
  same = true;
  for i = [1:24 26:28]
    same = same && isequal(in{i}, reference{i});
  end
  printf('consistent %d\n', same);
  furtherCall();

  % A second interrupt is taken like the first: nothing of the first one
  % is left pending, and none is lost.
  again = spPrepare(images, opts);
  printf('calling again\n');
  fflush(stdout);
  try
    evalc('sharedPursuit(again{:});');
    id = 'none';
  catch err
    id = err.identifier;
  end
  printf('second %s\n', id);
end
