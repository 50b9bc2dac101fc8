function testOptionsTable()
% The toolkit's options come from the compiled options table: the defaults
% of learning, detection and the template are the table's, the help of
% spDefaultOptions, spDetect and spTemplate lists the table's defaults and
% ranges, and the hostile values of tests/data/optionRefusals.txt (read by
% the Python tests too) are refused naming the option, the value and what
% the table says is accepted.
  rows = toolkitPrivate('spOptionTable', 'rows');
  defaultsAreTheTables(rows);
  helpListsTheTable(rows, 'spDefaultOptions', 'learning');
  helpListsTheTable(rows, 'spDetect', 'detection');
  helpListsTheTable(rows, 'spTemplate', 'template');
  acceptedRangesInTheHelp(rows);
  sharedRefusals(rows);
end

function defaultsAreTheTables(rows)
  learning = rows(strcmp({rows.group}, 'learning'));
  opts = spDefaultOptions();
  assert(isequal(fieldnames(opts), {learning.name}'), 'spDefaultOptions names other options than the table');
  for r = learning'
    assert(isequal(opts.(r.name), r.default) && strcmp(class(opts.(r.name)), class(r.default)), ...
      'spDefaultOptions().%s is not the table''s default', r.name);
  end
  assert(islogical(opts.verbose) && ischar(opts.barDirection) && isequal(opts.halfSizes, [5 8]), 'default types');
  detection = toolkitPrivate('spDetectOptions', []);
  for r = rows(strcmp({rows.group}, 'detection'))'
    assert(isequal(double(detection.(r.name)), double(r.default)) || (isempty(detection.(r.name)) && isempty(r.default)), ...
      'spDetect''s default %s is not the table''s', r.name);
  end
  assert(islogical(detection.scoreMaps), 'scoreMaps is not logical');
end

function helpListsTheTable(rows, name, group)
% Every option of the group has a line "name  default  what it does" in
% the help's list of options (after "takes options", where the help
% describes other things first), with the table's default as the front end
% writes it.
  text = help(name);
  start = strfind(text, 'takes options');
  if ~isempty(start)
    text = text(start(end):end);
  end
  for r = rows(strcmp({rows.group}, group))'
    pattern = ['\n\s+' r.name '  +(\S+)'];
    found = regexp(text, pattern, 'tokens', 'once');
    assert(~isempty(found), '%s''s help lists no option %s', name, r.name);
    written = found{1};
    if strcmp(r.defaultText, '[5 8]')
      written = regexp(text, ['\n\s+' r.name '  +(\[[^\]]*\])'], 'tokens', 'once'){1};
    end
    assert(strcmp(written, r.defaultText), '%s''s help gives %s the default %s, the table %s', ...
      name, r.name, written, r.defaultText);
  end
end

function acceptedRangesInTheHelp(rows)
% spDefaultOptions' paragraph of accepted values gives every bounded
% number's range as the table does: "name lo .. hi" for a closed range,
% "name (lo, hi]" for one open below.
  text = regexprep(help('spDefaultOptions'), '\s+', ' ');
  for r = rows(strcmp({rows.group}, 'learning'))'
    bounded = any(strcmp(r.kind, {'wholeNumber', 'number'})) && isfinite(r.least) && isfinite(r.most);
    if ~bounded
      continue;
    end
    if strncmp(r.accepted, 'a number above', 14)
      written = sprintf('%s (%s, %s]', r.name, mat2str(r.least), mat2str(r.most));
    else
      written = sprintf('%s %s .. %s', r.name, mat2str(r.least), mat2str(r.most));
    end
    assert(~isempty(strfind(text, written)), 'spDefaultOptions'' help does not give "%s"', written);
  end
end

function sharedRefusals(rows)
  here = fileparts(mfilename('fullpath'));
  lines = strsplit(fileread(fullfile(here, '..', 'data', 'optionRefusals.txt')), "\n");
  quiet = struct('verbose', false, 'maxSelections', 12);
  images = spExampleImages(4, 64, 64, 1);
  result = spLearn(images, quiet);
  template = spTemplate(result);
  count = 0;
  for i = 1:numel(lines)
    line = strtrim(lines{i});
    if isempty(line) || line(1) == '#'
      continue;
    end
    parts = strtrim(strsplit(line, '|'));
    [group, name, value, words] = parts{:};
    v = parseValue(value);
    opts = struct();
    opts.(name) = v;
    switch group
      case 'learning'
        call = @() spLearn(images, opts);
      case 'detection'
        call = @() spDetect(template, images{1}, opts);
      case 'template'
        call = @() spTemplate(result, opts);
    end
    [id, message] = raisedError(call);
    row = rows(strcmp({rows.group}, group) & strcmp({rows.name}, name));
    expected = sprintf('opts.%s = %s is not accepted: it must be %s', name, toolkitPrivate('spValueText', v), ...
      row.accepted);
    assert(strcmp(id, 'sharedPursuit:badOption') && strcmp(message, expected), ...
      '%s: %s = %s gave <%s> %s, not %s', group, name, value, id, message, expected);
    assert(~isempty(strfind(message, words)), '%s = %s: "%s" not in %s', name, value, words, message);
    count = count + 1;
  end
  assert(count >= 50, 'only %d shared refusals read', count);
end

function v = parseValue(text)
% A value of the shared table: a number, 'text', [numbers], true, false,
% a complex number or {}.
  switch text
    case 'true'
      v = true;
    case 'false'
      v = false;
    case '{}'
      v = {};
    otherwise
      if text(1) == ''''
        v = text(2:end - 1);
      elseif text(1) == '['
        v = str2double(strsplit(strtrim(text(2:end - 1)), ' '));
      else
        v = str2double(text);
      end
  end
end
