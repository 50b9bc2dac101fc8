function out = spBackgroundTable(file, scaleUp)
% SPBACKGROUNDTABLE  The stored background table (background/table.txt).
%   table = spBackgroundTable(file) reads the text table that
%   tools/backgroundTable.m writes (tools/writeBackgroundTable.m gives its
%   format): table.ratios (1 x R scale-ups), table.centres (1 x B bin
%   centres) and table.q (1 x R cell, table.q{i}(m + 1, :) filter m's
%   probabilities at table.ratios(i)), every number the double written.
%   bg = spBackgroundTable(file, scaleUp) gives the distributions at the
%   stored ratio nearest to scaleUp in log: bg.centres, bg.q (M x B, each
%   row divided by its sum: the table holds six digits) and bg.ratio.
%   The compiled engine parses and checks the text (spTemplateCore
%   ('backgroundTable', ...)), as it does for Python. A missing or damaged
%   file is an error (sharedPursuit:noBackground) naming the file and what
%   is wrong. The text last read is kept while its file's size and time
%   stay the same.
  persistent kept;
  info = dir(file);
  if ~isempty(kept) && strcmp(kept.file, file) && isscalar(info) && ~info.isdir ...
      && isequal([info.bytes info.datenum], kept.stamp)
    text = kept.text;
  else
    [text, message] = readText(file);
    if isempty(text)
      error('sharedPursuit:noBackground', 'the stored background table "%s" cannot be read: %s', file, message);
    end
  end
  if nargin < 2
    [out.ratios, out.centres, out.q, fault] = spRunCore('backgroundTable', text, file);
  else
    [out.centres, out.q, out.ratio, fault] = spRunCore('backgroundTable', text, file, scaleUp);
  end
  if ~isempty(fault)
    error('sharedPursuit:noBackground', '%s', fault);
  end
  if isscalar(info)
    kept = struct('file', file, 'stamp', [info.bytes info.datenum], 'text', text);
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
