function picture = spDetectionPicture(grey, template, bank, detections)
% SPDETECTIONPICTURE  A grey image with detections drawn on it.
%   picture = spDetectionPicture(grey, template, bank, detections) returns
%   rows x cols x 3 in [0, 1]: grey stretched to [0, 1], and for every row
%   [score, top, left, height, width, scale] of detections the template's
%   sketch in red inside the box, the box outline in yellow and a label
%   "rank score" (spText) in yellow on black at its top-left corner, above
%   the box where there is room. The best detection is drawn last, on top.
  lo = min(grey(:));
  hi = max(grey(:));
  g = (grey - lo) / max(hi - lo, eps);
  planes = {g, g, g};
  [rows, cols] = size(grey);
  sketch = templateSketch(template, bank);
  thick = max(1, round(min(rows, cols) / 500));
  fontScale = 1 + (min(rows, cols) >= 600);
  for d = size(detections, 1):-1:1
    box = detections(d, 2:5);
    if any(box(3:4) < 1)
      continue;
    end
    rr = box(1) - 1 + (1:box(3));
    cc = box(2) - 1 + (1:box(4));
    keepR = rr >= 1 & rr <= rows;
    keepC = cc >= 1 & cc <= cols;
    if any(keepR) && any(keepC) && ~isempty(sketch)
      s = min(1, max(0, spResize(sketch, box(3:4))));
      s = s(keepR, keepC);
      r = rr(keepR);
      c = cc(keepC);
      planes{1}(r, c) = max(planes{1}(r, c), s);
      planes{2}(r, c) = planes{2}(r, c) .* (1 - s);
      planes{3}(r, c) = planes{3}(r, c) .* (1 - s);
    end
    % The outline: thick pixels inside the box along each side.
    outline = false(rows, cols);
    r = rr(keepR);
    c = cc(keepC);
    for t = 0:thick - 1
      outline(intersect(r, box(1) + t), c) = true;
      outline(intersect(r, box(1) + box(3) - 1 - t), c) = true;
      outline(r, intersect(c, box(2) + t)) = true;
      outline(r, intersect(c, box(2) + box(4) - 1 - t)) = true;
    end
    planes = paint(planes, outline, [1 1 0]);
    planes = label(planes, sprintf('%d %.4g', d, detections(d, 1)), box, fontScale);
  end
  picture = cat(3, planes{:});
end

function planes = label(planes, text, box, scale)
% The text in yellow on a black strip at the box's top-left corner.
  [rows, cols] = size(planes{1});
  ink = spText(text, scale);
  strip = false(size(ink) + 2);
  [h, w] = size(strip);
  top = box(1) - h;
  if top < 1
    top = box(1);   % no room above: inside the box
  end
  top = max(1, min(top, rows - h + 1));
  left = max(1, min(box(2), cols - w + 1));
  r = top - 1 + (1:h);
  c = left - 1 + (1:w);
  keepR = r >= 1 & r <= rows;
  keepC = c >= 1 & c <= cols;
  back = false(rows, cols);
  back(r(keepR), c(keepC)) = true;
  planes = paint(planes, back, [0 0 0]);
  mark = false(h, w);
  mark(2:end - 1, 2:end - 1) = ink;
  fore = false(rows, cols);
  fore(r(keepR), c(keepC)) = mark(keepR, keepC);
  planes = paint(planes, fore, [1 1 0]);
end

function planes = paint(planes, mask, colour)
  for p = 1:3
    planes{p}(mask) = colour(p);
  end
end

function sketch = templateSketch(template, bank)
% The elements' sketch templates stamped into the working window.
  sketch = zeros(template.workingSize);
  for n = 1:template.numElements
    m = template.elements(n, 1) + 1;
    t = bank.templates{m};
    h = (size(t, 1) - 1) / 2;
    rr = template.elements(n, 2) + (-h:h);
    cc = template.elements(n, 3) + (-h:h);
    keepR = rr >= 1 & rr <= template.workingSize(1);
    keepC = cc >= 1 & cc <= template.workingSize(2);
    sketch(rr(keepR), cc(keepC)) = max(sketch(rr(keepR), cc(keepC)), t(keepR, keepC));
  end
end
