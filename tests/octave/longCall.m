function longCall()
% LONGCALL  A call that passes until it is interrupted, for signalTests.sh:
%   the toolkit's example set with maxSelections = 1e12 and stopThreshold =
%   -1, so every pass commits. Prints "calling" before the call, then after
%   it "result <identifier> <passes>", whether the arrays equal a call of
%   identical inputs stopped by maxSelections after the same passes
%   ("consistent 1"), and "further ok" once another call has run.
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
  w = wholeRunInputs();
  text = evalc('sharedPursuit(w{:});');
  printf('further %s\n', ifelse_ok(numel(strfind(text, sprintf('\n'))) == 8));
end

function s = ifelse_ok(c)
  if c
    s = 'ok';
  else
    s = 'wrong';
  end
end
