function oomCall(goFile)
% OOMCALL  A call whose work tables do not fit, for signalTests.sh: one
%   square filter on 2000 x 2000 maps, whose scratch (over 100 MB) exceeds
%   the address-space margin the script leaves once the inputs are built.
%   Prints "ready <pid> <bytes of address space in use>", waits for goFile,
%   calls, and prints "error <identifier>", the message, whether the arrays
%   are as they were ("unchanged 1") and "further ok" once a small call has
%   run under the same limit.
  R = 2000; C = 2000;
  pattern = @() reshape(mod((1:R * C) * 7919, 1000), R, C) / 1000;
  in = wholeRunInputs();
  in{5} = {pattern()}; in{6} = {zeros(R, C)}; in{7} = {pattern()};
  in{13} = R; in{14} = C;
  in{18} = zeros(R, C);
  in{19} = {zeros(R, C); zeros(R, C); zeros(R, C)};
  in{20} = {zeros(R, C)};
  in{21} = {zeros(R, C); zeros(R, C); zeros(R, C)};
  in{22} = {zeros(R, C)};
  in{25} = 5;
  % Checks that need no room once the limit is set: sums and counts.
  patternSum = sum(in{5}{1}(:));
  patternCount = nnz(in{5}{1});
  readyAndWait(goFile);
  try
    sharedPursuit(in{:});
    printf('error none\n');
  catch err
    printf('error %s\nmessage %s\n', err.identifier, err.message);
  end
  unchanged = true;
  for i = [5 7]
    unchanged = unchanged && sum(in{i}{1}(:)) == patternSum && nnz(in{i}{1}) == patternCount;
  end
  for i = [6 18 19 20 21 22]
    x = in{i};
    if ~iscell(x)
      x = {x};
    end
    for j = 1:numel(x)
      unchanged = unchanged && ~any(x{j}(:));
    end
  end
  printf('unchanged %d\n', unchanged);
  furtherCall();
end
