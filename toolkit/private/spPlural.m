function s = spPlural(n)
% SPPLURAL  The plural ending for a count of n: '' for one, 's' otherwise.
  if n == 1
    s = '';
  else
    s = 's';
  end
end
