function template = spTemplate(result, fitOpts)
% SPTEMPLATE  The compact, reusable template of a learned shared sketch.
%   template = spTemplate(result) takes the result of spLearn and keeps only
%   what is needed to score new images (spScore) and to find the object in
%   a larger image (spDetect): a few kilobytes, where result holds every
%   map. It survives save and load (plain numbers, strings and structs):
%     save('template.mat', 'template');  s = load('template.mat');
%     scores = spScore(s.template, images);
%
%   Fields of template:
%     elements     N x 4, one row per selected element in selection order:
%                  filter (numbered from 0), row, column (from 1, in the
%                  working size) and the average score per image the
%                  module printed for it
%     numElements  N
%     imageSize    [rows cols] the learning images were brought to (see
%                  spLearn); new images are brought to the same size
%     workingSize  [rows cols] they were filtered at: imageSize, scaled up
%                  when its shorter side is below opts.minImageSide
%     opts         every option used in learning (spDefaultOptions); with
%                  imageSize they rebuild the filter bank (spFilterBank)
%                  and prepare new images exactly as the learning images
%                  were prepared
%     numImages    K, the number of learning images
%
%     weights      N x 1, offsets N x 1: element n adds weights(n) * v +
%                  offsets(n) to a score, v its saturated best response
%                  within its search (see spScore). A template made before
%                  these fields existed has neither and scores with 1 and
%                  0: the plain sum of the saturated responses
%     calibration  how the weights were fitted (below)
%     levelFloor   in detection, no window's level (the mean energy its
%                  responses are divided by) is taken below levelFloor
%                  times the photograph's level at that scale, so that a
%                  nearly flat window (a dark curtain, a plain wall) is not
%                  scaled up until its noise looks like the object. A
%                  template without it (made before it existed) uses 0.
%                  Scores of crops do not change: a crop is its own window
%
%   Calibration (the default, from the learning images alone): each
%   element's term is the log-likelihood ratio of object against generic
%   background, log p(v) / q(v). q is the distribution of the element's
%   filter's searched, normalised and saturated response on natural
%   photographs without the object (spBackground: a stored table for the
%   default options, computed from bundled photographs otherwise); p is the
%   exponential tilt q(v) exp(w v) / Z(w) whose mean equals the element's
%   mean response over the learning images, so the term is w v - log Z(w):
%   positive where the response is typical of the object, negative where
%   it is typical of background. A score is the log-likelihood ratio of the
%   window (the elements taken as independent); 0 is even odds.
%
%   template = spTemplate(result, opts) takes options (missing fields take
%   these defaults):
%     calibration     'background'  or 'none': no weights and offsets (the
%                          plain sum of the saturated responses)
%     negatives       []   images without the object (a folder, a cell or
%                          an array, as spLearn takes images). The template
%                          then gains the addElements candidate elements
%                          (every filter at every third pixel) whose
%                          responses best part the learning images from
%                          windows of these images, and all weights are
%                          refitted by logistic regression (class balanced,
%                          L2 regularised, the bias split over the offsets)
%                          on the elements' responses in the learning images
%                          against those windows (spNegativeWindows:
%                          negWindows random windows of a large image, a
%                          small image whole); then for each of
%                          miningRounds rounds the best negWindows
%                          detections (spDetect) on each large negative
%                          image that score above -1 (wrong or within the
%                          loss's margin) join as hard negatives and the
%                          fit is repeated (a crop set needs no rounds).
%                          A score is then the log odds of object against
%                          those images.
%     regularisation  1    L2 strength (on the class-balanced mean log loss)
%     addElements     100  candidate elements added before the refit
%     miningRounds    0    rounds of hard negatives (one and two lowered the
%                          average precision on the faces measured, with
%                          20 or 5 hard windows an image and strengths 1 to
%                          10)
%     negWindows      20   windows a negative image, and hard ones a round
%     levelFloor      0.5  template.levelFloor, from 0 (none) to 1 (on the
%                          face sheet measured: 0 0.460, 0.2 0.475, 0.5
%                          0.482, 0.75 0.486, 1 0.330 average precision)
%
%   A template of fewer than 10 elements finds little: a warning
%   (sharedPursuit:fewElements) says so and names the remedy.
%
%   Anything but a result of spLearn (a template, [], a struct with missing
%   or broken fields) is an error, sharedPursuit:badResult, naming what is
%   wrong.
%
%   See also spLearn, spScore, spDetect.
  result = spCheckResult(result, 'spTemplate');
  template = struct();
  template.elements = double(result.selections);
  if isempty(template.elements)
    template.elements = zeros(0, 4);
  end
  template.numElements = size(template.elements, 1);
  if isfield(result, 'inputSize')
    template.imageSize = result.inputSize;
  else
    template.imageSize = [result.rows result.cols];
  end
  template.workingSize = [result.rows result.cols];
  opts = result.opts;
  opts.imageSize = template.imageSize;
  opts.verbose = false;
  template.opts = opts;
  template.numImages = numel(result.images);
  if nargin < 2
    fitOpts = [];
  end
  copts = calibrationOptions(fitOpts);
  N = template.numElements;
  template.weights = ones(N, 1);
  template.offsets = zeros(N, 1);
  template.calibration = 'none';
  template.levelFloor = copts.levelFloor;
  if N < 10
    warning('sharedPursuit:fewElements', ['the template has only %d elements and will find little: learn again ' ...
      'with a lower opts.stopThreshold (now %g) or a larger opts.maxSelections (now %g); with small crops keep ' ...
      'opts.minImageSide at 64 or more, so that the filters and their search have room'], ...
      N, template.opts.stopThreshold, template.opts.maxSelections);
  end
  if strcmp(copts.calibration, 'none')
    % The plain template, as templates were before calibration: it scores
    % the sum of the saturated responses (with the level floor).
    template = rmfield(template, {'weights', 'offsets'});
    return;
  end
  if N == 0
    return;
  end
  stack = cat(3, result.images{:});
  raw = spRawTerms(template, stack);
  bg = spBackground(template.opts, template.imageSize, template.workingSize);
  for n = 1:N
    [template.weights(n), logZ] = spTilt(bg.q(template.elements(n, 1) + 1, :), bg.centres, mean(raw(n, :)));
    template.offsets(n) = -logZ;
  end
  template.calibration = sprintf('background (%s)', bg.source);
  if ~isempty(copts.negatives)
    template = fitNegatives(template, raw, copts, stack);
  end
end

function copts = calibrationOptions(opts)
  copts = spMergeOptions(opts, spOptionTable('defaults', 'template'), 'spTemplate');
  spOptionTable('check', 'template', copts);
  if strcmp(copts.calibration, 'none') && ~isempty(copts.negatives)
    error('sharedPursuit:badOption', 'negatives refit the background calibration: not with calibration ''none''');
  end
end

function template = fitNegatives(template, raw, copts, stack)
% Logistic regression on the elements' responses: the learning images
% against windows of the negatives, then rounds of hard negatives found by
% detection; first the template gains the candidate elements that best
% tell the two apart.
  [windows, whole, sources, greys] = spNegativeWindows(copts.negatives, template, copts.negWindows, 7);
  if isempty(windows)
    error('sharedPursuit:noImages', 'no negative image to fit against');
  end
  neg = spRawTerms(template, windows);
  added = 0;
  if copts.addElements > 0
    [template, raw, neg, added] = addElements(template, raw, neg, stack, windows, copts.addElements);
  end
  large = unique(sources(~whole));
  hard = 0;
  for round_ = 0:copts.miningRounds
    if round_ > 0
      % Hard negatives: the best detections on the large negative images.
      found = {};
      for i = large
        img = greys{i};
        % Only windows the current fit gets wrong or nearly so (log odds
        % above -1, the margin of the loss), at most negWindows an image.
        det = spDetect(template, img, struct('numDetections', copts.negWindows, 'threshold', -1));
        for d = 1:size(det.detections, 1)
          b = det.detections(d, 2:5);
          rows = max(1, b(1)):min(size(img, 1), b(1) + b(3) - 1);
          cols = max(1, b(2)):min(size(img, 2), b(2) + b(4) - 1);
          found{end + 1} = img(rows, cols);
        end
      end
      if isempty(found)
        break;
      end
      neg = [neg, spRawTerms(template, found)];
      hard = hard + numel(found);
    end
    N = template.numElements;
    X = [raw, neg];
    y = [ones(1, size(raw, 2)), zeros(1, size(neg, 2))];
    [beta, bias] = spLogisticFit(X, y, zeros(N, 1), copts.regularisation, sum(template.offsets));
    template.weights = beta;
    template.offsets = (bias / N) * ones(N, 1);
    if isempty(large)
      break;   % a crop set: every negative is in the fit already
    end
  end
  template.calibration = sprintf('%s; negatives: %d windows of which %d hard, %d elements added, regularisation %g', ...
    template.calibration, size(neg, 2), hard, added, copts.regularisation);
end

function [template, raw, pool, added] = addElements(template, raw, pool, stack, windows, count)
% Candidates on a grid of every third row and column, every filter: the
% count of them whose responses part the learning images from the
% negatives best (Fisher's ratio: squared difference of the means over the
% sum of the variances), no two of one filter within 3 pixels of each
% other or of an element, join the template.
  R = template.workingSize(1);
  C = template.workingSize(2);
  bank = spFilterBank(template.opts, false);
  [rr, cc, mm] = ndgrid(2:3:R - 1, 2:3:C - 1, 0:bank.numFilters - 1);
  candidates = [mm(:), rr(:), cc(:)];
  probe = template;
  probe.elements = candidates;
  probe.numElements = size(candidates, 1);
  pos = spRawTerms(probe, stack);
  neg = spRawTerms(probe, windows);
  fisher = (mean(pos, 2) - mean(neg, 2)) .^ 2 ./ (var(pos, 0, 2) + var(neg, 0, 2) + 1e-9);
  [~, order] = sort(fisher, 'descend');
  taken = template.elements(:, 1:3);
  chosen = zeros(0, 1);
  for n = order'
    if numel(chosen) >= count
      break;
    end
    same = taken(:, 1) == candidates(n, 1);
    if any(abs(taken(same, 2) - candidates(n, 2)) <= 3 & abs(taken(same, 3) - candidates(n, 3)) <= 3)
      continue;
    end
    chosen(end + 1, 1) = n;
    taken(end + 1, :) = candidates(n, :);
  end
  template.elements = [template.elements; candidates(chosen, :), mean(pos(chosen, :), 2)];
  template.numElements = size(template.elements, 1);
  template.weights = [template.weights; zeros(numel(chosen), 1)];
  template.offsets = [template.offsets; zeros(numel(chosen), 1)];
  raw = [raw; pos(chosen, :)];
  pool = [pool; neg(chosen, :)];
  added = numel(chosen);
end

