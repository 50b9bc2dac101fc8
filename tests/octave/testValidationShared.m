function testValidationShared()
% Shared data between the arrays the module writes: what repmat and plain
% assignment make, the error they get, and the two remedies its message
% names. Read-only inputs may share.
  expectedSketch = double(sparse([1 2 3 1 3 2 2], [1 2 3 3 2 4 1], 1, 3, 4) ~= 0);

  % repmat makes three cell elements of one buffer: rejected, all three
  % still zero afterwards.
  in = wholeRunInputs();
  in{21} = repmat({zeros(3, 4)}, 3, 1);
  before = inputSnapshot(in);
  err = callError(in);
  assert(strcmp(err.identifier, 'sharedPursuit:sharedData'), 'repmat: %s', err.identifier);
  assert(~isempty(strfind(err.message, ...
    'input 20 (image scale sketches), element 1 (image 0, scale slot 1) shares its data with input 20 (image scale sketches), element 0')), ...
    'repmat: %s', err.message);
  assert(isequal(before, inputSnapshot(in)), 'repmat: the rejected call changed its inputs');
  assert(isequal(in{21}{1}, zeros(3, 4)) && isequal(in{21}{2}, zeros(3, 4)) && isequal(in{21}{3}, zeros(3, 4)), ...
    'repmat: the shared buffer was written');

  % The remedy for a cell element, c{i}(1) = c{i}(1): each element gets its
  % own buffer and the run writes slot 0 only.
  for i = 1:3
    in{21}{i}(1) = in{21}{i}(1);
  end
  evalc('sharedPursuit(in{:});');
  assert(isequal(in{21}{1}, expectedSketch), 'repmat remedied: image scale sketch 0');
  assert(isequal(in{21}{2}, zeros(3, 4)) && isequal(in{21}{3}, zeros(3, 4)), 'repmat remedied: slots 1 and 2');

  % A plain copy of a written map into another input: rejected; x(1) = x(1)
  % gives the common sketch its own data.
  in = wholeRunInputs();
  in{18} = in{22}{1};
  err = callError(in);
  assert(strcmp(err.identifier, 'sharedPursuit:sharedData'), 'copy: %s', err.identifier);
  in{18}(1) = in{18}(1);
  evalc('sharedPursuit(in{:});');
  assert(isequal(in{18}, expectedSketch) && isequal(in{22}{1}, expectedSketch), 'copy remedied');

  % Read-only inputs may share: the two zero pair windows as one array,
  % and the template as the same array as the kernels.
  in = wholeRunInputs();
  in{10} = in{9};
  in{17} = in{15};
  text = evalc('sharedPursuit(in{:});');
  assert(numel(strfind(text, sprintf('\n'))) == 8, 'shared read-only inputs: %s', text);
  assert(isequal(in{18}, expectedSketch), 'shared read-only inputs: common sketch');
end

function err = callError(in)
  try
    evalc('sharedPursuit(in{:});');
  catch err
    return;
  end
  error('the call succeeded, expected an error');
end
