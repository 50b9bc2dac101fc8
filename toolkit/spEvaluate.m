function ev = spEvaluate(first, second, opts)
% SPEVALUATE  How well detections or scores find the objects.
%   ev = spEvaluate(det, boxes) compares detections with the boxes of the
%   objects really there. det is the result of spDetect (its field
%   detections is used) or a D x 5 (or wider) array [score, top, left,
%   height, width, ...]; boxes is G x 4 [top, left, height, width] in the
%   same pixels (a box covers rows top .. top + height - 1). The detections
%   are taken in score order (best first; equal scores keep their order)
%   and each is matched, at an intersection over union threshold, to the
%   object box it overlaps most: when that box is not yet taken by a better
%   detection and the overlap reaches the threshold, the detection is true
%   and takes the box; otherwise it is false (a second detection of one
%   object counts as false).
%   Fields of ev:
%     scores       D x 1, the detection scores in score order
%     order        D x 1, the row of det.detections of each
%     match        D x 1, the object box (row of boxes) each detection
%                  takes at IoU 0.5, 0 for a false detection, minus the
%                  row for one on an ignored box (left out of precision
%                  and recall: they are NaN there)
%     overlap      D x 1, its largest IoU with any object box
%     precision    D x 1, true detections among the best d, divided by d
%     recall       D x 1, objects found among the best d, divided by G
%     ap           average precision at IoU 0.5: the area under the
%                  precision-recall curve with all-point interpolation
%                  (precision at recall r taken as the best precision at
%                  any recall >= r, summed over the steps of recall)
%     ap30         the same at IoU 0.3 (match30, precision30, recall30 too)
%     numObjects   G, the boxes not ignored
%     picture      the precision-recall plot (both thresholds): 360 x 420
%                  x 3 uint8, the curve at IoU 0.5 in blue over the one at
%                  0.3 in orange, axes with ticks at 0, 0.2, .. 1, a light
%                  grid, the average precisions above
%
%   ev = spEvaluate(scores, labels) takes scores of K images (a vector) and
%   whether each holds the object (labels: logical or 0/1, same length).
%   Fields of ev:
%     auc          the area under the ROC curve: the share of (object,
%                  other) pairs where the object scores higher, a tie
%                  counted half
%     fpr, tpr     the ROC curve, from (0, 0) to (1, 1): the false and true
%                  positive rates with every threshold at or below each
%                  distinct score, highest score first
%     thresholds   the distinct scores, highest first (Inf at the start)
%     numPositives, numNegatives
%     picture      the ROC plot (360 x 420 x 3 uint8), its area and
%                  counts above
%
%   spEvaluate(..., opts) takes options: file (default ''), a PNG file the
%   plot is written to (whole or not at all; sharedPursuit:writeFailed
%   names the path when it cannot be); title (default ''), a line drawn
%   above the plot.
%
%   Example:
%     det = spDetect(template, photo);
%     ev = spEvaluate(det, boxes, struct('file', 'pr.png'));
%     printf('AP %.3f\n', ev.ap);
%
%   See also spDetect, spScore.
  if nargin < 2
    error('sharedPursuit:badInput', 'spEvaluate needs (det, boxes) or (scores, labels)');
  end
  if nargin < 3 || isempty(opts)
    opts = struct();
  end
  if ~isstruct(opts)
    error('sharedPursuit:badOption', 'the options of spEvaluate must be a struct');
  end
  known = {'file', 'title'};
  names = fieldnames(opts);
  for i = 1:numel(names)
    if ~any(strcmp(names{i}, known))
      error('sharedPursuit:badOption', 'unknown option "%s" of spEvaluate (known: file, title)', names{i});
    end
  end
  if ~isfield(opts, 'file'), opts.file = ''; end
  if ~isfield(opts, 'title'), opts.title = ''; end
  if ~(ischar(opts.file) && (isempty(opts.file) || isrow(opts.file)))
    error('sharedPursuit:badOption', 'opts.file of spEvaluate must be a file name (char row) or ''''');
  end
  if ~(ischar(opts.title) && (isempty(opts.title) || isrow(opts.title)))
    error('sharedPursuit:badOption', 'opts.title of spEvaluate must be one line of text (char row) or ''''');
  end
  % Scores and labels of as many images: a row of 5 scores with a row of
  % 5 labels is not one detection with one box.
  rocForm = ~isstruct(first) && isvector(first) && isvector(second) && numel(first) == numel(second) ...
      && (islogical(second) || (isnumeric(second) && all(second(:) == 0 | second(:) == 1)));
  if ~rocForm && (isstruct(first) || (isnumeric(first) && ismatrix(first) && size(first, 2) >= 5 && any(size(second, 2) == [4 5])) ...
      || (isnumeric(first) && isempty(first) && any(size(second, 2) == [4 5])))
    ev = detectionEvaluation(first, second, opts);
  else
    ev = rocEvaluation(first, second, opts);
  end
  if ~isempty(opts.file)
    % Written whole or not at all; a failed write names the path.
    spCommitFiles({spWriteTemporary(ev.picture, opts.file)}, {opts.file});
  end
end

function ev = detectionEvaluation(det, boxes, opts)
  if isstruct(det)
    if ~isfield(det, 'detections')
      error('sharedPursuit:badInput', 'expected the result of spDetect (with a field detections) or a D x 5 array');
    end
    list = det.detections;
  else
    list = det;
  end
  if isempty(list)
    list = zeros(0, 5);
  end
  if ~isnumeric(list) || ~isreal(list) || size(list, 2) < 5 || any(~isfinite(reshape(list(:, 2:5), [], 1)))
    error('sharedPursuit:badInput', 'detections must be D x 5 (or wider): score, top, left, height, width');
  end
  if isempty(boxes)
    boxes = zeros(0, 4);
  end
  if ~isnumeric(boxes) || ~isreal(boxes) || ~any(size(boxes, 2) == [4 5]) || any(~isfinite(boxes(:))) || any(reshape(boxes(:, 3:4), [], 1) <= 0)
    error('sharedPursuit:badInput', 'boxes must be G x 4 (top, left, height, width; positive sizes) or G x 5 with an ignored flag');
  end
  ignored = false(size(boxes, 1), 1);
  if size(boxes, 2) == 5
    ignored = boxes(:, 5) ~= 0;
    boxes = boxes(:, 1:4);
  end
  list = double(list);
  % The matching and its numbers are the engine's (spTemplateCore).
  [order, matches, overlap, summary] = spTemplateCore('evaluate', 'detections', list(:, 1:5), double(boxes), double(ignored));
  ev = struct();
  ev.scores = list(order, 1);
  ev.order = order;
  ev.numObjects = summary(3);
  ev.overlap = overlap;
  ev.match = matches(:, 1);
  ev.precision = matches(:, 2);
  ev.recall = matches(:, 3);
  ev.ap = summary(1);
  ev.match30 = matches(:, 4);
  ev.precision30 = matches(:, 5);
  ev.recall30 = matches(:, 6);
  ev.ap30 = summary(2);
  % The plot is the engine's too.
  ev.picture = spRunCore('pictures', 'precisionRecall', [ev.recall, ev.precision, ev.recall30, ev.precision30], ...
    [ev.ap, ev.ap30], opts.title);
end

function ev = rocEvaluation(scores, labels, opts)
  if ~(isnumeric(scores) || islogical(scores)) || ~isreal(scores) || ~isvector(scores) && ~isempty(scores)
    error('sharedPursuit:badInput', 'scores must be a vector (or give det and boxes)');
  end
  if ~(isnumeric(labels) || islogical(labels)) || numel(labels) ~= numel(scores)
    error('sharedPursuit:badInput', 'labels must be a logical or 0/1 vector as long as scores');
  end
  labels = double(labels(:));
  if any(labels ~= 0 & labels ~= 1)
    error('sharedPursuit:badInput', 'labels must be 0 or 1');
  end
  scores = double(scores(:));
  if any(isnan(scores))
    error('sharedPursuit:badInput', 'scores must not be NaN');
  end
  % The curve and its area are the engine's (spTemplateCore).
  [thresholds, rates, summary] = spTemplateCore('evaluate', 'roc', scores, labels);
  P = summary(2);
  Nn = summary(3);
  ev = struct();
  ev.numPositives = P;
  ev.numNegatives = Nn;
  ev.thresholds = thresholds;
  ev.tpr = rates(:, 2);
  ev.fpr = rates(:, 1);
  ev.auc = summary(1);
  ev.picture = spRunCore('pictures', 'roc', [ev.fpr, ev.tpr], [ev.auc, P, Nn], opts.title);
end
