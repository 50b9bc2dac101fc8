function furtherCall()
% FURTHERCALL  Make one whole call after a disturbed one and print
%   "further ok" when it prints its eight lines, "further wrong" otherwise;
%   the signal tests read that line.
  w = wholeRunInputs();
  text = evalc('sharedPursuit(w{:});');
  if numel(strfind(text, sprintf('\n'))) == 8
    printf('further ok\n');
  else
    printf('further wrong\n');
  end
end
