function [detections, picked] = plainDetections(maps, boxSizes, request)
% PLAINDETECTIONS  Non-overlapping detections in score order across scales.
%   [detections, picked] = plainDetections(maps, boxSizes, request):
%   maps{s}(r, c) is the score of the placement at photo pixel (r, c) at
%   scale s, whose box is [r, c, boxSizes(s, :)]. The best remaining
%   placement is listed, then every placement whose box overlaps it by
%   intersection over union above request.maxOverlap (with 0: any overlap)
%   is dropped; ties go to the earlier scale, then the lower column-major
%   index. Stops after request.maxDetections or when nothing at or above
%   request.threshold is left. detections is D x 6 [score, top, left,
%   height, width, scale], picked D x 2 [scale index, linear index].
  S = numel(maps);
  live = maps;
  detections = zeros(0, 6);
  picked = zeros(0, 2);
  while size(detections, 1) < request.maxDetections
    best = -Inf;
    where = [];
    for s = 1:S
      if isempty(live{s})
        continue;
      end
      [v, idx] = max(live{s}(:));
      if v > best
        best = v;
        where = [s idx];
      end
    end
    if isempty(where) || ~(best >= request.threshold)
      break;
    end
    s = where(1);
    [r, c] = ind2sub(size(live{s}), where(2));
    box = [r, c, boxSizes(s, :)];
    detections(end + 1, :) = [best, box, request.scales(s)];
    picked(end + 1, :) = where;
    for s2 = 1:S
      if isempty(live{s2})
        continue;
      end
      [nr, nc] = size(live{s2});
      h = boxSizes(s2, 1);
      w = boxSizes(s2, 2);
      rowsOver = max(0, min((1:nr)' + h, box(1) + box(3)) - max((1:nr)', box(1)));
      colsOver = max(0, min((1:nc) + w, box(2) + box(4)) - max((1:nc), box(2)));
      inter = rowsOver * colsOver;
      overlap = inter ./ (h * w + box(3) * box(4) - inter);
      live{s2}(overlap > request.maxOverlap | (inter > 0 & request.maxOverlap <= 0)) = -Inf;
    end
    live{s}(where(2)) = -Inf;
  end
end
