function measureCalibration(realImages, digitsFile, faceNegatives)
% MEASURECALIBRATION  The figures of docs/measurements.md, "Calibration and defaults".
%   measureCalibration(realImages, digitsFile, faceNegatives): realImages
%   the folder tools/realImages.sh writes (faces, nonfaces, fashion-*,
%   groupPhoto.png), digitsFile OpenCV's digits.png (opencv-doc,
%   examples/data), faceNegatives a folder of photographs without faces
%   (kphotoalbum's demo photographs grand_canyon_2, grand_canyon_3,
%   skagen, skagen_2, snow, sunset, blackie, donna, donna_2, spiff,
%   spiff_2, none of them in the group photograph). Prints one line a
%   figure. The module and the template core must be built and on the path.
  here = fileparts(mfilename('fullpath'));
  addpath(fullfile(here, '..', 'toolkit'));
  o = spDefaultOptions();
  o.verbose = false;
  [crops, ~] = readDigits(digitsFile);
  printf('Digits, 50 learning crops, per digit AUC against the other digits (mean over 0-9):\n');
  for split = {'tune', 'heldout'}
    a0 = digitAuc(crops, split{1}, o, struct('calibration', 'none'), false);
    a1 = digitAuc(crops, split{1}, o, struct(), false);
    a2 = digitAuc(crops, split{1}, o, struct(), true);
    a3 = digitAuc(crops, split{1}, o, struct('addElements', 0), true);
    printf('  %-8s none %.4f  background %.4f  negatives %.4f  negatives without added elements %.4f\n', ...
      split{1}, mean(a0), mean(a1), mean(a2), mean(a3));
    printf('           per digit background %s\n           per digit negatives  %s\n', sprintf(' %.3f', a1), sprintf(' %.3f', a2));
  end
  for st = [2 1.5]
    oo = o; oo.stopThreshold = st; oo.maxSelections = 150;
    [a, t] = digitAuc(crops, 'tune', oo, struct(), false);
    printf('  tune, stopThreshold %g: background %.4f (%.0f elements)\n', st, mean(a), mean(cellfun(@(x) x.numElements, t)));
  end

  classes = {'tshirt', 'trouser', 'pullover', 'dress', 'coat', 'sandal', 'shirt', 'sneaker', 'bag', 'ankleboot'};
  res = zeros(10, 2);
  for c = 1:10
    r = spLearn(fullfile(realImages, ['fashion-' classes{c}], 'learn'), o);
    pos = readFolder(fullfile(realImages, ['fashion-' classes{c}], 'heldout'), 50);
    neg = {};
    for c2 = setdiff(1:10, c)
      neg = [neg, readFolder(fullfile(realImages, ['fashion-' classes{c2}], 'heldout'), 6)];
    end
    lab = [ones(1, numel(pos)), zeros(1, numel(neg))];
    res(c, 1) = spEvaluate(spScore(spTemplate(r, struct('calibration', 'none')), [pos neg]), lab).auc;
    res(c, 2) = spEvaluate(spScore(spTemplate(r), [pos neg]), lab).auc;
  end
  printf('Fashion-MNIST, 50 held-out crops of a class against 54 of the others (mean over classes): none %.4f  background %.4f\n', mean(res));

  photo = imread(fullfile(realImages, 'groupPhoto.png'));
  boxes = csvread(fullfile(here, '..', 'bench', 'data', 'groupFaces.csv'), 1, 0);
  r = spLearn(fullfile(realImages, 'faces', 'learn'), o);
  pos = readFolder(fullfile(realImages, 'faces', 'heldout'), 50);
  neg = readFolder(fullfile(realImages, 'nonfaces'), 100);
  lab = [ones(1, numel(pos)), zeros(1, numel(neg))];
  printf('Faces: 50 crops of 25 x 25; group photograph (10 faces counted, 10 ignored), default spDetect; crop AUC 50 held-out faces against 100 other patches:\n');
  fits = {'none', struct('calibration', 'none'); 'background', struct(); ...
    'negatives', struct('negatives', faceNegatives); ...
    'negatives, 1 mining round', struct('negatives', faceNegatives, 'miningRounds', 1); ...
    'negatives, 2 mining rounds', struct('negatives', faceNegatives, 'miningRounds', 2)};
  for i = 1:size(fits, 1)
    evalc('t = spTemplate(r, fits{i, 2});');
    evalc('det = spDetect(t, photo);');
    ev = spEvaluate(det, boxes);
    auc = spEvaluate(spScore(t, [pos neg]), lab).auc;
    printf('  %-28s %3d elements: AP(0.5) %.3f  AP(0.3) %.3f  crop AUC %.4f\n', fits{i, 1}, t.numElements, ev.ap, ev.ap30, auc);
  end
end

function list = readFolder(folder, count)
  files = dir(fullfile(folder, '*.png'));
  list = cell(1, min(count, numel(files)));
  for k = 1:numel(list)
    list{k} = imread(fullfile(folder, files(k).name));
  end
end
