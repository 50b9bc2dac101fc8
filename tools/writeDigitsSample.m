function writeDigitsSample(digitsFile, outFile)
% WRITEDIGITSSAMPLE  The small digit fixture of the Octave tests.
%   writeDigitsSample(digitsFile, outFile) reads OpenCV's digits.png
%   (opencv-doc, examples/data; readDigits) and saves, as uint8 20 x 20 x K
%   arrays: learn, 50 eights (sheet row 40, columns 0-49); negatives, 50
%   other digits (columns 50-99 of each digit's first row, spread);
%   positives, 100 eights (row 41); others, 100 other digits (second rows).
  [crops, ~] = readDigits(digitsFile);
  idx = @(d, row, cols) d * 500 + row * 100 + cols + 1;
  d = 8;
  others = setdiff(0:9, d);
  negatives = []; test = [];
  for k = 1:numel(others)
    negatives = [negatives, idx(others(k), 0, 50 + mod(k * 5 + (0:5), 50))];
    test = [test, idx(others(k), 1, mod(k * 7 + (0:11), 100))];
  end
  learn = uint8(round(255 * crops(:, :, idx(d, 0, 0:49))));
  negatives = uint8(round(255 * crops(:, :, negatives(1:50))));
  positives = uint8(round(255 * crops(:, :, idx(d, 1, 0:99))));
  others = uint8(round(255 * crops(:, :, test(1:100))));
  save('-v7', outFile, 'learn', 'negatives', 'positives', 'others');
end
