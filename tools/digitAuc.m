function [aucs, templates] = digitAuc(crops, split, learnOpts, fitOpts, withNegatives)
% DIGITAUC  Per digit ROC AUC of templates learned from 50 crops of it.
%   aucs = digitAuc(crops, split, learnOpts, fitOpts, withNegatives): crops
%   from readDigits. split 'tune' learns from sheet row 0 of each digit
%   (columns 0-49) and tests its row 1 (100 crops) against 100 of the other
%   digits' row 1; 'heldout' learns from row 2 and tests rows 3-4 (200)
%   against 200 of the other digits' rows 3-4. withNegatives adds 50 crops
%   of the other digits (columns 50-99 of the learning row, none tested) as
%   fitOpts.negatives.
  idx = @(d, row, cols) d * 500 + row * 100 + cols + 1;
  if strcmp(split, 'tune')
    learnRow = 0; testRows = 1; perOther = 12;
  else
    learnRow = 2; testRows = [3 4]; perOther = 24;
  end
  aucs = zeros(1, 10);
  templates = cell(1, 10);
  for d = 0:9
    others = setdiff(0:9, d);
    pos = []; neg = []; negFit = [];
    for row = testRows
      pos = [pos, idx(d, row, 0:99)];
    end
    for k = 1:numel(others)
      e = others(k);
      for row = testRows
        neg = [neg, idx(e, row, mod(k * 7 + (0:perOther / numel(testRows) - 1), 100))];
      end
      negFit = [negFit, idx(e, learnRow, 50 + mod(k * 5 + (0:5), 50))];
    end
    neg = neg(1:numel(pos));
    negFit = negFit(1:50);
    result = spLearn(crops(:, :, idx(d, learnRow, 0:49)), learnOpts);
    f = fitOpts;
    if withNegatives
      f.negatives = crops(:, :, negFit);
    end
    w = warning('off', 'sharedPursuit:fewElements');
    t = spTemplate(result, f);
    warning(w);
    ev = spEvaluate(spScore(t, crops(:, :, [pos neg])), [ones(1, numel(pos)), zeros(1, numel(neg))]);
    aucs(d + 1) = ev.auc;
    templates{d + 1} = t;
  end
end
