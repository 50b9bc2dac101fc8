function picture = spDetectionPicture(grey, template, bank, detections)
% SPDETECTIONPICTURE  A grey image with detections drawn on it.
%   picture = spDetectionPicture(grey, template, bank, detections) returns
%   rows x cols x 3 in [0, 1]: grey stretched to [0, 1], and for every row
%   [score, top, left, height, width, scale] of detections the template's
%   sketch in red inside the box, the box outline in yellow and a label
%   "rank score" (spText's font) in yellow on black at its top-left corner,
%   above the box where there is room. The best detection is drawn last, on
%   top. The sketch at each box size and the font are made here; the
%   template core draws them (spTemplateCore('picture', ...)): the same
%   pixels as spReferenceDetectionPicture, in a fraction of its time.
  [rows, cols] = size(grey);
  sketch = spTemplateSketch(template, bank);
  fontScale = 1 + (min(rows, cols) >= 600);
  [font, glyphOf] = labelFont(fontScale);
  % The sketch at each box size, made once (a scale's boxes share it).
  D = size(detections, 1);
  sketches = cell(1, D);
  drawn = find(all(detections(:, 4:5) >= 1, 2));
  if ~isempty(drawn) && ~isempty(sketch)
    [sizes, ~, which] = unique(detections(drawn, 4:5), 'rows');
    resized = cell(1, size(sizes, 1));
    for k = 1:size(sizes, 1)
      resized{k} = min(1, max(0, spResize(sketch, sizes(k, :))));
    end
    sketches(drawn) = resized(which);
  end
  picture = spRunCore('picture', double(grey), double(detections), sketches, double(font), glyphOf);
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
