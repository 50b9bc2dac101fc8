function picture = plainDetectionPicture(grey, template, bank, detections)
% PLAINDETECTIONPICTURE  The detection picture drawn step by step (the oracle of the compiled drawing).
%   picture = plainDetectionPicture(grey, template, bank, detections)
%   is the picture spDetectionPicture draws, made one plane and one side at
%   a time with spText for every label (the drawing spDetect used before,
%   kept to test the faster one against): rows x cols x 3 in [0, 1], grey
%   stretched to [0, 1], and for every row [score, top, left, height,
%   width, scale] of detections the template's sketch in red inside the
%   box, the box outline in yellow and a label "rank score" (spText) in
%   yellow on black at its top-left corner, above the box where there is
%   room. The best detection is drawn last, on top.
  lo = min(grey(:));
  hi = max(grey(:));
  g = (grey - lo) / max(hi - lo, eps);
  planes = {g, g, g};
  [rows, cols] = size(grey);
  sketch = spTemplateSketch(template, bank);
  thick = max(1, round(min(rows, cols) / 500));
  fontScale = 1 + (min(rows, cols) >= 600);
  yellow = [1 1 0];
  sizes = zeros(0, 2);
  sketches = {};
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
      % The sketch at each box size, made once (a scale's boxes share it).
      k = find(sizes(:, 1) == box(3) & sizes(:, 2) == box(4), 1);
      if isempty(k)
        sizes(end + 1, :) = box(3:4);
        sketches{end + 1} = min(1, max(0, spResize(sketch, box(3:4))));
        k = size(sizes, 1);
      end
      s = sketches{k}(keepR, keepC);
      r = rr(keepR);
      c = cc(keepC);
      planes{1}(r, c) = max(planes{1}(r, c), s);
      planes{2}(r, c) = planes{2}(r, c) .* (1 - s);
      planes{3}(r, c) = planes{3}(r, c) .* (1 - s);
    end
    % The outline: thick pixels inside the box along each side.
    r = rr(keepR);
    c = cc(keepC);
    sides = {within(box(1) + (0:thick - 1), rows), c; within(box(1) + box(3) - thick:box(1) + box(3) - 1, rows), c; ...
      r, within(box(2) + (0:thick - 1), cols); r, within(box(2) + box(4) - thick:box(2) + box(4) - 1, cols)};
    for i = 1:4
      for p = 1:3
        planes{p}(sides{i, 1}, sides{i, 2}) = yellow(p);
      end
    end
    % The label: yellow ink on a black strip.
    [r, c, ink] = labelPlace(sprintf('%d %.4g', d, detections(d, 1)), box, fontScale, rows, cols);
    for p = 1:3
      planes{p}(r, c) = yellow(p) * ink;
    end
  end
  picture = cat(3, planes{:});
end

function v = within(v, n)
  v = v(v >= 1 & v <= n);
end

function [r, c, mark] = labelPlace(text, box, scale, rows, cols)
% Where the label of a box goes: at its top-left corner, above the box
% where there is room, inside it otherwise; mark is the text's ink with a
% one-pixel margin, cut to the image.
  ink = spText(text, scale);
  mark = false(size(ink) + 2);
  mark(2:end - 1, 2:end - 1) = ink;
  [h, w] = size(mark);
  top = box(1) - h;
  if top < 1
    top = box(1);
  end
  top = max(1, min(top, rows - h + 1));
  left = max(1, min(box(2), cols - w + 1));
  r = top - 1 + (1:h);
  c = left - 1 + (1:w);
  keepR = r >= 1 & r <= rows;
  keepC = c >= 1 & c <= cols;
  r = r(keepR);
  c = c(keepC);
  mark = double(mark(keepR, keepC));
end
