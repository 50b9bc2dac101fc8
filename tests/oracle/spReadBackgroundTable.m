function table = spReadBackgroundTable(file)
% SPREADBACKGROUNDTABLE  Read the stored background table (background/table.txt).
%   table = spReadBackgroundTable(file) reads the text table that
%   tools/backgroundTable.m writes (tools/writeBackgroundTable.m gives its
%   format): table.ratios (1 x R scale-ups), table.centres (1 x B bin
%   centres) and table.q (1 x R cell, table.q{i}(m + 1, :) filter m's
%   probabilities at table.ratios(i)), every number the double written. A
%   missing or damaged file is an error (sharedPursuit:noBackground) naming
%   the file and what is wrong. The table last read is kept while its
%   file's size and time stay the same (reading it takes about 10 ms).
  persistent kept;
  info = dir(file);
  if ~isempty(kept) && strcmp(kept.file, file) && isscalar(info) && ~info.isdir ...
      && isequal([info.bytes info.datenum], kept.stamp)
    table = kept.table;
    return;
  end
  [text, message] = readText(file);
  if isempty(text)
    error('sharedPursuit:noBackground', 'the stored background table "%s" cannot be read: %s', file, message);
  end
  lines = strtrim(strsplit(text, "\n"));
  lines = lines(~cellfun(@isempty, lines) & ~strncmp(lines, '#', 1));
  if isempty(lines)
    damaged(file, 'it has no header line');
  end
  header = strsplit(lines{1});
  centres = str2double(header(3:end));
  if numel(header) < 3 || ~strcmp(header{1}, 'ratio') || ~strcmp(header{2}, 'filter') ...
      || ~all(isfinite(centres)) || any(diff(centres) <= 0)
    damaged(file, 'its header is not "ratio filter" and increasing bin centres');
  end
  B = numel(centres);
  rows = zeros(numel(lines) - 1, B + 2);
  for k = 2:numel(lines)
    [values, count, ~, next] = sscanf(lines{k}, '%f');
    if count ~= B + 2 || next <= numel(lines{k}) || ~all(isfinite(values))
      damaged(file, sprintf('line %d of its table does not hold %d numbers', k, B + 2));
    end
    rows(k - 1, :) = values;
  end
  if isempty(rows)
    damaged(file, 'it has no distribution');
  end
  [~, first] = unique(rows(:, 1), 'first');
  ratios = rows(sort(first), 1)';
  M = floor(size(rows, 1) / numel(ratios));
  expected = [kron(ratios', ones(M, 1)), repmat((0:M - 1)', numel(ratios), 1)];
  if ~isequal(rows(:, 1:2), expected) || any(ratios <= 0) || any(diff(ratios) <= 0)
    damaged(file, 'its lines are not filters 0, 1, ... at each of increasing positive ratios');
  end
  q = rows(:, 3:end);
  if any(q(:) < 0) || any(sum(q, 2) <= 0)
    damaged(file, 'a distribution has a negative probability or none above zero');
  end
  table.ratios = ratios;
  table.centres = centres;
  table.q = mat2cell(q, repmat(M, 1, numel(ratios)), B)';
  if isscalar(info)
    kept = struct('file', file, 'stamp', [info.bytes info.datenum], 'table', table);
  end
end

function [text, message] = readText(file)
  text = '';
  [in, message] = fopen(file, 'r');
  if in < 0
    return;
  end
  text = fread(in, Inf, 'char=>char')';
  fclose(in);
  if isempty(text)
    message = 'it is empty';
  end
end

function damaged(file, what)
  error('sharedPursuit:noBackground', 'the stored background table "%s" is damaged: %s', file, what);
end
