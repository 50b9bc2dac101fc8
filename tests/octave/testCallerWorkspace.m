function testCallerWorkspace()
% A call leaves the caller's workspace as it was, ans included: with and
% without outputs, with the progress captured by evalc or printed, and
% when ans was never set. Only the written arrays inside the inputs change.
  forms = {'sharedPursuit(w{:});', 's = sharedPursuit(w{:});', '[s, m] = sharedPursuit(w{:});'};
  for f = 1:numel(forms)
    w = wholeRunInputs();
    s = 'before'; m = -1; %#ok<NASGU>
    ans = 42; %#ok<NOANS>
    bystander = {1, 'two', [3 4]};
    text = evalc(forms{f});
    assert(isequal(ans, 42), '%s: ans is %s', forms{f}, disp(ans));
    assert(~isempty(strfind(text, '7:  (num = 0')), '%s: progress not captured', forms{f});
    assert(isequal(bystander, {1, 'two', [3 4]}), '%s: another variable changed', forms{f});
    if f == 1
      assert(strcmp(s, 'before') && isequal(m, -1), '%s: outputs that were not asked for', forms{f});
    end
    assert(isequal(w{18}, double(w{22}{1} ~= 0)) && any(w{18}(:)), '%s: the run wrote nothing', forms{f});
  end

  % No ans at all: the call does not make one, and adds no other variable.
  clear ans;
  w = wholeRunInputs();
  text = ''; after = {};
  before = {};
  before = sort(who());
  text = evalc('sharedPursuit(w{:});');
  after = sort(who());
  assert(~exist('ans', 'var'), 'the call set ans');
  assert(isequal(before, after), 'the call changed the variables: %s', strjoin(setxor(before, after), ' '));
end
