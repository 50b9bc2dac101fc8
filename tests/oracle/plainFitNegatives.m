function [template, counts] = plainFitNegatives(template, stack, greys, copts)
% PLAINFITNEGATIVES  The refit against negatives in plain Octave (the oracle
% of spTemplateCore('negatives', ...), toolkitEngine/negativeFit.cpp).
%   [template, counts] = plainFitNegatives(template, stack, greys, copts):
%   template calibrated against background, stack its prepared learning
%   images, greys a cell of grey negative images, copts spTemplate's
%   options (regularisation, addElements, miningRounds, negWindows).
%   Windows of the negatives (plainNegativeWindows, seed 7), the added
%   elements (plainAddElements), the logistic fit (plainLogisticFit), then
%   miningRounds rounds of the best negWindows detections of spDetect
%   (threshold -1) on each large negative image as hard negatives, refitting
%   each round. counts is [windows, hard, added].
  raw = toolkitPrivate('spRawTerms', template, stack);
  [windows, whole, sources] = plainNegativeWindows(greys, template.imageSize, copts.negWindows, 7);
  neg = toolkitPrivate('spRawTerms', template, windows);
  added = 0;
  if copts.addElements > 0
    [template, raw, neg, added] = plainAddElements(template, raw, neg, stack, windows, copts.addElements);
  end
  large = unique(sources(~whole));
  hard = 0;
  for round_ = 0:copts.miningRounds
    if round_ > 0
      found = {};
      for i = large
        img = greys{i};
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
      neg = [neg, toolkitPrivate('spRawTerms', template, found)];
      hard = hard + numel(found);
    end
    N = template.numElements;
    X = [raw, neg];
    y = [ones(1, size(raw, 2)), zeros(1, size(neg, 2))];
    [beta, bias] = plainLogisticFit(X, y, zeros(N, 1), copts.regularisation, sum(template.offsets));
    template.weights = beta;
    template.offsets = (bias / N) * ones(N, 1);
    if isempty(large)
      break;
    end
  end
  counts = [size(neg, 2), hard, added];
end
