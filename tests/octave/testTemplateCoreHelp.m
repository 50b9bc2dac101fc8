function testTemplateCoreHelp()
% help spTemplateCore describes every sub-call the MEX-file answers: each
% name below is taken by the dispatch (a wrong call of it is refused in its
% own name, not as a scoring call), and each is written in the help as
% spTemplateCore('name', ...). The help is one comment block: a line that
% is not a comment ends it, and the sub-calls after it went unseen.
  names = {'picture', 'pictures', 'filterBank', 'resize', 'cover', 'normalise', 'filterImages', ...
           'negatives', 'logisticFit', 'options', 'evaluate', 'backgroundTable', ...
           'backgroundHistogram', 'calibrate', 'checkTemplate', 'detectionBytes', 'sizes', 'release'};
  text = evalc('help spTemplateCore');
  for i = 1:numel(names)
    name = names{i};
    message = '';
    try
      spTemplateCore(name, 1, 2, 3, 4, 5, 6, 7, 8);
    catch e
      message = e.message;
    end
    assert(~isempty(strfind(message, sprintf('spTemplateCore(''%s''', name))), ...
           'spTemplateCore(''%s'', ...) was not taken as its sub-call: %s', name, message);
    assert(~isempty(strfind(text, sprintf('spTemplateCore(''%s''', name))), ...
           'help spTemplateCore does not describe its ''%s'' call', name);
  end
  % The help reaches its end: the errors and the threads.
  for word = {'SHAREDPURSUIT_THREADS', 'sharedPursuit:outOfMemory', 'See also spScore'}
    assert(~isempty(strfind(text, word{1})), 'help spTemplateCore lacks "%s"', word{1});
  end
end
