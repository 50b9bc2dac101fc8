function picture = spDetectionPicture(grey, template, bank, detections)
% SPDETECTIONPICTURE  A grey image with detections drawn on it.
%   picture = spDetectionPicture(grey, template, bank, detections) returns
%   rows x cols x 3 in [0, 1]: grey stretched to [0, 1], and for every row
%   [score, top, left, height, width, scale] of detections the template's
%   sketch in red inside the box, the box outline in yellow and a label
%   "rank score" (spText's font) in yellow on black at its top-left corner,
%   above the box where there is room. The best detection is drawn last, on
%   top. The picture is drawn in place, a box's region at a time, and the
%   labels are cut from one bitmap of the font: the same pixels as
%   spReferenceDetectionPicture, in a fraction of its time.
  lo = min(grey(:));
  hi = max(grey(:));
  g = (grey - lo) / max(hi - lo, eps);
  [red, green, blue] = deal(g);
  [rows, cols] = size(grey);
  sketch = templateSketch(template, bank);
  thick = max(1, round(min(rows, cols) / 500));
  fontScale = 1 + (min(rows, cols) >= 600);
  [font, glyphOf] = labelFont(fontScale);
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
    r = rr(keepR);
    c = cc(keepC);
    if ~isempty(r) && ~isempty(c) && ~isempty(sketch)
      % The sketch at each box size, made once (a scale's boxes share it).
      k = find(sizes(:, 1) == box(3) & sizes(:, 2) == box(4), 1);
      if isempty(k)
        sizes(end + 1, :) = box(3:4);
        sketches{end + 1} = min(1, max(0, spResize(sketch, box(3:4))));
        k = size(sizes, 1);
      end
      s = sketches{k}(keepR, keepC);
      red(r, c) = max(red(r, c), s);
      f = 1 - s;
      green(r, c) = green(r, c) .* f;
      blue(r, c) = blue(r, c) .* f;
    end
    % The outline: thick pixels inside the box along each side.
    across = [box(1) + (0:thick - 1), box(1) + box(3) - thick:box(1) + box(3) - 1];
    across = across(across >= 1 & across <= rows);
    down = [box(2) + (0:thick - 1), box(2) + box(4) - thick:box(2) + box(4) - 1];
    down = down(down >= 1 & down <= cols);
    % The label's ink with a one-pixel margin, at the box's top-left corner,
    % above the box where there is room, inside it otherwise, cut to the image.
    code = glyphOf(min(double(lower(sprintf('%d %.4g', d, detections(d, 1)))), 255) + 1);
    at = reshape((code - 1) * (6 * fontScale) + (1:6 * fontScale)', 1, []);
    [h, w] = deal(size(font, 1) + 2, numel(at) - fontScale + 2);
    mark = zeros(h, w);
    mark(2:end - 1, 2:end - 1) = font(:, at(1:end - fontScale));
    top = box(1) - h;
    if top < 1
      top = box(1);
    end
    top = max(1, min(top, rows - h + 1));
    left = max(1, min(box(2), cols - w + 1));
    lr = top - 1 + (1:h);
    lc = left - 1 + (1:w);
    keepR = lr >= 1 & lr <= rows;
    keepC = lc >= 1 & lc <= cols;
    mark = mark(keepR, keepC);
    lr = lr(keepR);
    lc = lc(keepC);
    red(across, c) = yellow(1);
    red(r, down) = yellow(1);
    red(lr, lc) = yellow(1) * mark;
    green(across, c) = yellow(2);
    green(r, down) = yellow(2);
    green(lr, lc) = yellow(2) * mark;
    blue(across, c) = yellow(3);
    blue(r, down) = yellow(3);
    blue(lr, lc) = yellow(3) * mark;
  end
  picture = cat(3, red, green, blue);
end

function [font, glyphOf] = labelFont(scale)
% spText's font as one bitmap: glyph k in columns 6 (k - 1) + (1:5) before
% scaling, a blank column after it; glyphOf(code + 1) is the glyph of a
% character code ('?' where the font has none).
  glyphs = '0123456789abcdefghijklmnopqrstuvwxyz.,-_:()/=?#+ ';
  font = spText(glyphs, scale);
  font(:, end + (1:scale)) = false;
  glyphOf = repmat(find(glyphs == '?', 1), 1, 256);
  glyphOf(double(glyphs) + 1) = 1:numel(glyphs);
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
