function picture = spDetectionPicture(grey, template, bank, detections)
% SPDETECTIONPICTURE  A grey image with detections drawn on it.
%   picture = spDetectionPicture(grey, template, bank, detections) returns
%   rows x cols x 3 uint8, round(255 v) of the drawing's values v in [0, 1]
%   (what an image file holds): grey stretched to [0, 1], and for every row
%   [score, top, left, height, width, scale] of detections the template's
%   sketch in red inside the box, the box outline in yellow and a label
%   "rank score" (the pictures' font) in yellow on black at its top-left corner,
%   above the box where there is room. The best detection is drawn last, on
%   top. The sketch at each box size is made here, the font taken from
%   the template core, which draws them (spTemplateCore('picture', ...)): the same
%   pixels as drawing one plane and one side at a time with the font for
%   every label (testDetectionPicture holds the two equal), in a fraction
%   of its time and in strips of columns (no double copy of the picture).
%   The sketch, its resized copies and the font are kept from the last
%   calls (a detection loop draws the same template's boxes every time).
  [rows, cols] = size(grey);
  fontScale = 1 + (min(rows, cols) >= 600);
  % The sketch at each box size, made once (a scale's boxes share it).
  D = size(detections, 1);
  sketches = cell(1, D);
  drawn = find(all(detections(:, 4:5) >= 1, 2));
  [sizes, ~, which] = unique(detections(drawn, 4:5), 'rows');
  [resized, font, glyphOf] = keptDrawing(template, bank, fontScale, sizes);
  if ~isempty(drawn) && ~isempty(resized)
    sketches(drawn) = resized(which);
  end
  picture = spRunCore('picture', double(grey), double(detections), sketches, double(font), glyphOf);
end

function [resized, font, glyphOf] = keptDrawing(template, bank, fontScale, sizes)
% The template's sketch resized to each box size of sizes (rows of [height
% width]: min(1, max(0, spResize(sketch, size))); {} for a template without
% a sketch) and the label font, made again only when the template, its
% bank, a size or the font scale is new since the last calls.
  persistent kept
  key = {template.elements, template.workingSize, bank.templates};
  if isempty(kept) || ~isequal(kept.key, key)
    % The template's sketch in its working window, drawn by the core.
    sketch = spRunCore('pictures', 'templateSketch', double(template.elements(1:template.numElements, :)), ...
      double(template.workingSize), bank.templates);
    kept = struct('key', {key}, 'sketch', sketch, 'sizes', zeros(0, 2), ...
      'resized', {{}}, 'fontScale', NaN, 'font', [], 'glyphOf', []);
  end
  if kept.fontScale ~= fontScale
    [kept.font, kept.glyphOf] = labelFont(fontScale);
    kept.fontScale = fontScale;
  end
  font = kept.font;
  glyphOf = kept.glyphOf;
  resized = {};
  if isempty(kept.sketch)
    return;
  end
  if size(kept.sizes, 1) + size(sizes, 1) > 64
    kept.sizes = zeros(0, 2);
    kept.resized = {};
  end
  resized = cell(1, size(sizes, 1));
  for k = 1:size(sizes, 1)
    i = find(kept.sizes(:, 1) == sizes(k, 1) & kept.sizes(:, 2) == sizes(k, 2), 1);
    if isempty(i)
      kept.sizes(end + 1, :) = sizes(k, :);
      kept.resized{end + 1} = min(1, max(0, spResize(kept.sketch, sizes(k, :))));
      i = size(kept.sizes, 1);
    end
    resized{k} = kept.resized{i};
  end
end

function [font, glyphOf] = labelFont(scale)
% The label font as one bitmap, from the template core (the font of every
% picture): glyph k in columns 6 scale (k - 1) + (1:6 scale), its blank
% column last; glyphOf(code + 1) is the glyph of a character code ('?'
% where the font has none).
  [font, glyphOf] = spRunCore('pictures', 'font', scale);
end
