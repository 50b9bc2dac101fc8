function testWholeRun()
% The hand-checked run through the built MEX: eight progress lines and the
% results written into the caller's own arrays.
  in = wholeRunInputs();
  score = in{7}{1} + 0;
  text = evalc('sharedPursuit(in{:});');
  expected = sprintf([ ...
    '1:  (num = 0   x = 1   y = 1) --> 0.716298\n' ...
    '2:  (num = 0   x = 2   y = 2) --> 0.716298\n' ...
    '3:  (num = 0   x = 3   y = 3) --> 0.716298\n' ...
    '4:  (num = 0   x = 1   y = 3) --> 0.462117\n' ...
    '5:  (num = 0   x = 3   y = 2) --> 0.379949\n' ...
    '6:  (num = 0   x = 2   y = 4) --> 0.291313\n' ...
    '7:  (num = 0   x = 2   y = 1) --> 0.197375\n' ...
    '7:  (num = 0   x = 2   y = 1) --> 0.000000\n']);
  assert(strcmp(text, expected), 'printed text differs:\n%s', text);
  committed = [1 1; 2 2; 3 3; 1 3; 3 2; 2 4; 2 1];
  mask = false(3, 4);
  mask(sub2ind([3 4], committed(:, 1), committed(:, 2))) = true;
  assert(isequal(in{7}{1}, score .* ~mask), 'score map');
  assert(isequal(in{5}{1}, score .* ~mask), 'sine responses');
  assert(isequal(in{18}, double(mask)), 'common sketch');
  assert(isequal(in{19}{1}, double(mask)), 'common scale sketch 0');
  assert(isequal(in{21}{1}, double(mask)), 'image scale sketch 0');
  assert(isequal(in{22}{1}, double(mask)), 'image sketch');
  assert(isequal(in{20}{1}, score .* mask), 'reconstruction');
  assert(isequal(in{19}{2}, zeros(3, 4)) && isequal(in{21}{3}, zeros(3, 4)), 'unused scale slots');
end
