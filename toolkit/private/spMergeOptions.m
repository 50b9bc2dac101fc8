function opts = spMergeOptions(given, defaults, owner)
% SPMERGEOPTIONS  Given options over their defaults, unknown names refused.
%   opts = spMergeOptions(given, defaults, owner) takes a struct of options
%   (or [] for all defaults), adds every field of defaults it lacks, and
%   raises sharedPursuit:badOption for anything but one struct and for a
%   field defaults does not have, naming the nearest known option. owner
%   names the function whose options these are, for the messages.
  if isempty(given) && ~isstruct(given)
    given = struct();
  end
  if ~isstruct(given) || numel(given) ~= 1
    error('sharedPursuit:badOption', ...
      '%s: the options must be one struct (or [] for the defaults), not %s; e.g. struct(''verbose'', false)', ...
      owner, spValueText(given));
  end
  names = fieldnames(defaults);
  known = fieldnames(given);
  for i = 1:numel(known)
    if ~any(strcmp(known{i}, names))
      error('sharedPursuit:badOption', '%s: unknown option "%s"%s; the options are %s', ...
        owner, known{i}, nearest(known{i}, names), strjoin(names', ', '));
    end
  end
  opts = given;
  for i = 1:numel(names)
    if ~isfield(opts, names{i})
      opts.(names{i}) = defaults.(names{i});
    end
  end
end

function s = nearest(name, names)
% ' (did you mean "x"?)' for the known name that differs in case only or
% shares the longest common start, '' when none is close.
  s = '';
  same = find(strcmpi(name, names), 1);
  if isempty(same)
    common = zeros(1, numel(names));
    for i = 1:numel(names)
      n = min(numel(name), numel(names{i}));
      first = find(lower(name(1:n)) ~= lower(names{i}(1:n)), 1);
      if isempty(first)
        first = n + 1;
      end
      common(i) = first - 1;
    end
    [best, same] = max(common);
    if best < 4
      return;
    end
  end
  s = sprintf(' (did you mean "%s"?)', names{same});
end
