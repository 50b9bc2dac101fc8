function ink = spText(text, scale)
% SPTEXT  A line of text as a bitmap, for labels in the pictures.
%   ink = spText(text, scale) returns a logical matrix of 7*scale rows that
%   is true where the text has ink: a 5 x 7 pixel font, one pixel column
%   between letters, every font pixel a scale x scale block. Capital
%   letters are drawn as small ones; a character the font lacks (anything
%   but letters, digits, space and . , - _ : ( ) / = ? # +) as '?'.
  if nargin < 2
    scale = 1;
  end
  glyphs = '0123456789abcdefghijklmnopqrstuvwxyz.,-_:()/=?#+ ';
  rows = [ ...
    14 4 14 31 2 31 6 31 14 14 0 16 0 1 0 6 0 16 4 2 16 12 0 0 0 0 0 0 0 8 0 0 0 0 0 0 0 0 0 0 0 2 8 0 0 14 10 0 0;
    17 12 17 2 6 16 8 1 17 17 0 16 0 1 0 9 0 16 0 0 16 4 0 0 0 0 0 0 0 8 0 0 0 0 0 0 0 0 0 0 12 4 4 1 0 17 10 4 0;
    19 4 1 4 10 30 16 2 17 17 14 22 14 13 14 8 15 22 12 6 18 4 26 22 14 30 15 22 14 28 17 17 17 17 17 31 0 0 0 0 12 8 2 2 31 1 31 4 0;
    21 4 2 2 18 1 30 4 14 15 1 25 16 19 17 28 17 25 4 2 20 4 21 25 17 17 17 25 16 8 17 17 17 10 17 2 0 0 31 0 0 8 2 4 0 2 10 31 0;
    25 4 4 1 31 1 17 8 17 1 15 17 16 17 31 8 15 17 4 2 24 4 21 17 17 30 15 16 14 8 17 17 21 4 15 4 0 12 0 0 12 8 2 8 31 4 31 4 0;
    17 4 8 17 2 17 17 8 17 2 17 17 17 17 16 8 1 17 4 18 20 4 17 17 17 16 1 16 1 9 19 10 21 10 1 8 12 4 0 0 12 4 4 16 0 0 10 4 0;
    14 14 31 14 2 14 14 8 14 12 15 30 14 15 14 8 14 17 14 12 18 14 17 17 14 16 1 16 30 6 13 4 10 17 14 31 12 8 0 31 0 2 8 0 0 4 10 0 0];
  text = lower(text);
  ink = false(7, max(0, 6 * numel(text) - 1));
  for i = 1:numel(text)
    g = find(glyphs == text(i), 1);
    if isempty(g)
      g = find(glyphs == '?', 1);
    end
    ink(:, 6 * (i - 1) + (1:5)) = mod(floor(rows(:, g) ./ 2 .^ (4:-1:0)), 2) > 0;
  end
  ink = logical(kron(ink, ones(scale)));
end
