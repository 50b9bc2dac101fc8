function writeBackgroundTable(file, ratios, centres, q, note)
% WRITEBACKGROUNDTABLE  Write the stored background table as a plain text table.
%   writeBackgroundTable(file, ratios, centres, q, note) writes the
%   distributions q{i} (M x B, row m + 1 filter m's probabilities of the B
%   bins centred at centres) at the scale-ups ratios(i) to file, in the
%   format spReadBackgroundTable and Python's background_table read: lines
%   starting with # are comments (note, a cell of lines, then the format);
%   the first other line names the columns, "ratio filter" and then each
%   bin by its centre; then one line for each ratio and filter. Every
%   number is written with %.17g, so that it reads back as the same double.
%   The file is written beside its place and renamed over it when whole.
  part = [file '.part'];
  out = fopen(part, 'w');
  if out < 0
    error('backgroundTable:write', 'cannot write "%s"', part);
  end
  for k = 1:numel(note)
    fprintf(out, '# %s\n', note{k});
  end
  fprintf(out, '# Columns: ratio (the scale-up workingSize ./ imageSize), filter (from 0), then each\n');
  fprintf(out, '# bin of the saturated searched response, named by its centre: the probability of it.\n');
  fprintf(out, 'ratio filter%s\n', sprintf(' %.17g', centres));
  for i = 1:numel(ratios)
    for m = 1:size(q{i}, 1)
      fprintf(out, '%.17g %d%s\n', ratios(i), m - 1, sprintf(' %.17g', q{i}(m, :)));
    end
  end
  if fclose(out) ~= 0
    error('backgroundTable:write', 'cannot write "%s"', part);
  end
  [ok, message] = movefile(part, file, 'f');
  if ~ok
    error('backgroundTable:write', 'cannot rename "%s" to "%s": %s', part, file, message);
  end
end
