function testHelp()
% help sharedPursuit shows the help file beside the MEX-file, while a call
% still runs the MEX-file (the help file's own body only raises an error).
  text = evalc('help sharedPursuit');
  for word = {'selections = sharedPursuit', 'sharedPursuit:interrupted', 'outOfMemory', ...
              'SHAREDPURSUIT_THREADS', 'must own its data', '27 stopThreshold', 'nestedCall'}
    assert(~isempty(strfind(text, word{1})), 'help lacks "%s"', word{1});
  end
  in = wholeRunInputs();
  evalc('selections = sharedPursuit(in{:});');
  assert(size(selections, 1) == 7, 'the call did not run the MEX-file');
  assert(strcmp(which('sharedPursuit')(end - 3:end), '.mex'), 'which names %s', which('sharedPursuit'));
end
