function testEvaluation()
% spEvaluate against tables worked out by hand: matching in score order
% (a second detection of one object is false), precision, recall and the
% all-point average precision at IoU 0.5 and 0.3; the ROC AUC with ties
% counted half and its curve; the plots and the errors.
  toolkitPath();
  boxes = [1 1 10 10; 1 21 10 10; 31 1 10 10];
  % score, box; given out of score order. IoUs: 1 with box 1; 90/110 with
  % box 1 (taken); none; 70/130 with box 2; 60/140 with box 3.
  det = [0.6 1 24 10 10; 0.9 1 1 10 10; 0.5 31 5 10 10; 0.8 1 2 10 10; 0.7 50 50 10 10];
  cases = { ...
    % detections, expected order, match 0.5, match 0.3, ap 0.5, ap 0.3
    det, [2 4 5 1 3]', [1 0 0 2 0]', [1 0 0 2 3]', 1/3 + 0.5 / 3, 1/3 + 0.6 * 2/3;
    det([2 1], :), [1 2]', [1 2]', [1 2]', 2/3, 2/3;
    det([5 3], :), [1 2]', [0 0]', [0 3]', 0, 0.5 / 3;
    zeros(0, 6), zeros(0, 1), zeros(0, 1), zeros(0, 1), 0, 0};
  for i = 1:size(cases, 1)
    ev = spEvaluate(struct('detections', cases{i, 1}), boxes);
    assert(isequal(ev.order, cases{i, 2}), 'case %d: order', i);
    assert(isequal(ev.match, cases{i, 3}), 'case %d: match at 0.5', i);
    assert(isequal(ev.match30, cases{i, 4}), 'case %d: match at 0.3', i);
    assert(abs(ev.ap - cases{i, 5}) < 1e-12, 'case %d: ap %g, expected %g', i, ev.ap, cases{i, 5});
    assert(abs(ev.ap30 - cases{i, 6}) < 1e-12, 'case %d: ap30 %g, expected %g', i, ev.ap30, cases{i, 6});
  end
  ev = spEvaluate(det, boxes);   % a plain array works as the struct does
  assert(max(abs(ev.precision - [1 1/2 1/3 1/2 2/5]')) < 1e-12, 'precision');
  assert(max(abs(ev.recall - [1 1 1 2 2]' / 3)) < 1e-12, 'recall');
  assert(max(abs(ev.recall30 - [1 1 1 2 3]' / 3)) < 1e-12, 'recall at 0.3');
  assert(max(abs(ev.overlap - [1 90/110 0 70/130 60/140]')) < 1e-12, 'overlaps');
  assert(isequal(ev.scores, [0.9 0.8 0.7 0.6 0.5]') && ev.numObjects == 3, 'scores');
  % Box 2 ignored: the detection on it (0.6) leaves the list, box 3 is
  % found at 0.3 only; 2 objects.
  ev = spEvaluate(det, [boxes, [0; 1; 0]]);
  assert(isequal(ev.match, [1 0 0 -2 0]') && isequal(ev.match30, [1 0 0 -2 3]') && ev.numObjects == 2, 'ignored box: matches');
  assert(isequaln(ev.precision, [1 1/2 1/3 NaN 1/4]') && isequaln(ev.recall30, [1 1 1 NaN 2]' / 2), 'ignored box: precision, recall');
  assert(abs(ev.ap - 0.5) < 1e-12 && abs(ev.ap30 - (0.5 + 0.5 * 0.5)) < 1e-12, 'ignored box: ap %g, ap30 %g', ev.ap, ev.ap30);
  ev = spEvaluate(det, zeros(0, 4));
  assert(isnan(ev.ap) && all(ev.match == 0), 'no objects: AP undefined, nothing matched');

  % ROC: positives 0.9, 0.8, 0.7, 0.5 against 0.8, 0.5, 0.3 win 3 + 2.5 + 2
  % + 1.5 of 12 pairs.
  scores = [0.9 0.8 0.8 0.7 0.5 0.5 0.3];
  labels = [1 1 0 1 0 1 0];
  rocCases = { ...
    scores, labels, 9/12, [0 1 2 3 4 4]' / 4, [0 0 1 1 2 3]' / 3;
    -scores, labels, 3/12, [0 0 1 2 3 4]' / 4, [0 1 2 2 3 3]' / 3;
    [1 1 1], [1 0 1], 0.5, [0 1]', [0 1]';
    [3 2 1], logical([1 1 0]), 1, [0 1 2 2]' / 2, [0 0 0 1]';
    % Rows of five, the width of a detection list with a flagged box.
    scores(1:5), labels(1:5), 4.5/6, [0 1 2 3 3]' / 3, [0 0 1 1 2]' / 2;
    scores(1:5), logical(labels(1:5)), 4.5/6, [0 1 2 3 3]' / 3, [0 0 1 1 2]' / 2};
  for i = 1:size(rocCases, 1)
    ev = spEvaluate(rocCases{i, 1}, rocCases{i, 2});
    assert(abs(ev.auc - rocCases{i, 3}) < 1e-12, 'roc case %d: auc %g, expected %g', i, ev.auc, rocCases{i, 3});
    assert(max(abs(ev.tpr - rocCases{i, 4})) < 1e-12, 'roc case %d: tpr', i);
    assert(max(abs(ev.fpr - rocCases{i, 5})) < 1e-12, 'roc case %d: fpr', i);
  end
  ev = spEvaluate([1 2], [1 1]);
  assert(isnan(ev.auc) && ev.numNegatives == 0, 'one class only: AUC undefined');

  % The plots: PNG files of the pictures, the curve drawn in colour.
  folder = tempname();
  mkdir(folder);
  cleanup = onCleanup(@() removeFolder(folder));
  file = fullfile(folder, 'pr.png');
  ev = spEvaluate(det, boxes, struct('file', file, 'title', 'faces'));
  written = imread(file);
  assert(isa(ev.picture, 'uint8') && isequal(written, ev.picture), 'the PR file is not the picture');
  blue = ev.picture(:, :, 3) > 0.8 * 255 & ev.picture(:, :, 1) < 0.2 * 255;
  assert(nnz(blue) > 100, 'no precision-recall curve drawn');
  ev = spEvaluate(scores, labels, struct('file', fullfile(folder, 'roc.png')));
  assert(exist(fullfile(folder, 'roc.png'), 'file') == 2 && size(ev.picture, 3) == 3, 'no ROC file');

  errors = { ...
    {det, [1 2 3]}, 'sharedPursuit:badInput';
    {det(:, 1:4), boxes}, 'sharedPursuit:badInput';
    {det, [1 1 0 5]}, 'sharedPursuit:badInput';
    {scores, labels(1:3)}, 'sharedPursuit:badInput';
    {scores, 2 * labels}, 'sharedPursuit:badInput';
    {[NaN 1], [1 0]}, 'sharedPursuit:badInput';
    {scores, labels, struct('colour', 1)}, 'sharedPursuit:badOption';
    {scores, labels, struct('file', 5)}, 'sharedPursuit:badOption';
    {scores, labels, struct('title', 5)}, 'sharedPursuit:badOption';
    {scores, labels, struct('file', fullfile(folder, 'none', 'roc.png'))}, 'sharedPursuit:writeFailed';
    {det, boxes, struct('file', folder)}, 'sharedPursuit:writeFailed';
    {det}, 'sharedPursuit:badInput'};
  for i = 1:size(errors, 1)
    try
      spEvaluate(errors{i, 1}{:});
      error('testEvaluation:noError', 'error case %d raised nothing', i);
    catch err
      assert(strcmp(err.identifier, errors{i, 2}), 'error case %d: %s (%s)', i, err.identifier, err.message);
    end
  end
  % A failed write leaves nothing beside the files written before.
  left = dir(folder);
  left = sort({left(~[left.isdir]).name});
  assert(isequal(left, {'pr.png', 'roc.png'}), 'files left behind: %s', strjoin(left, ', '));
end
