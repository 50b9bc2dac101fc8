function [crops, labels] = readDigits(file)
% READDIGITS  The 5000 handwritten digit crops of OpenCV's sample sheet.
%   [crops, labels] = readDigits(file) reads digits.png (opencv-doc's
%   examples/data: a 1000 x 2000 grey sheet of 20 x 20 cells, 50 rows of
%   100, five rows of each digit 0 .. 9 in turn) and returns crops, 20 x 20
%   x 5000 doubles in [0, 1], cell (row i, column j) from 0 at index
%   i * 100 + j + 1, and labels, 5000 x 1 (floor(i / 5)).
  sheet = double(imread(file)) / 255;
  if size(sheet, 3) > 1
    sheet = sheet(:, :, 1);
  end
  crops = zeros(20, 20, 5000);
  labels = zeros(5000, 1);
  for i = 0:49
    for j = 0:99
      crops(:, :, i * 100 + j + 1) = sheet(i * 20 + (1:20), j * 20 + (1:20));
      labels(i * 100 + j + 1) = floor(i / 5);
    end
  end
end
