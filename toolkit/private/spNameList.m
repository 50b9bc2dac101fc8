function s = spNameList(names)
% SPNAMELIST  At most five of the names, comma separated, then how many more.
  shown = names(1:min(5, numel(names)));
  s = strjoin(shown, ', ');
  if numel(names) > 5
    s = sprintf('%s and %d more', s, numel(names) - 5);
  end
end
