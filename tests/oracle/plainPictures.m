function files = plainPictures(result, outFolder)
% PLAINPICTURES  The pictures of a learned sketch as the toolkit drew them in
% doubles before the template core drew them (kept unchanged below as the
% tests' reference of spPictures).
% SPPICTURES  Write the pictures of a learned sketch as PNG files.
%   files = spPictures(result, outFolder) writes, for a result of spLearn,
%   into outFolder (made when missing; default 'out'):
%     commonSketch.png   the common sketch: the template of every selected
%                        element (a bar along the element for oriented
%                        filters, a disk for square filters) at its selected
%                        place, dark on white
%     scaleSketches.png  the common sketch split by scale slot, side by side
%                        from slot 0 (the finest scale) on, each panel
%                        under its label (scale and half size, or
%                        centre-surround: the square filters have the slot
%                        after the last scale, shown when the bank has
%                        any); a panel where nothing was selected says so
%     montage01.png ...  per image, side by side: the image, its own sketch
%                        (the elements at the places where they matched in
%                        that image) and its reconstruction (the sum of the
%                        matched elements' kernels weighted by their
%                        responses; mid-grey is zero), under a label with
%                        the image's number (from 1, as in result.images)
%                        and file name; five images to a column, columns
%                        side by side, at most 25 images and about 4000
%                        pixels across to a page, one file per page
%                        (pages of an earlier run beyond the last are
%                        removed)
%     overlay.png        the first image with the common sketch drawn on it
%                        in red
%   Pictures are enlarged by a whole factor (nearest neighbour) so that they
%   are at least about 300 pixels wide (the montage about 200 per tile).
%   files is a cell of the full paths written, in the order above.
%
%   The pictures are written whole or not at all: each first under a
%   temporary name in outFolder, renamed once all are written. A call that
%   fails leaves no new file (nor a folder it made), and the error names
%   the cause: sharedPursuit:badResult for anything but a result of spLearn
%   (a template, [], broken fields), sharedPursuit:noFolder for a folder
%   that is not a name or cannot be made, sharedPursuit:writeFailed, with
%   the path, for a picture that cannot be written.
%
%   See also spLearn, spDemo.
  if nargin < 1
    result = [];
  end
  result = spCheckResult(result, 'spPictures', true);
  if nargin < 2 || (isempty(outFolder) && isnumeric(outFolder))
    outFolder = 'out';
  end
  if ~ischar(outFolder) || ~isrow(outFolder)
    error('sharedPursuit:noFolder', 'spPictures(result, outFolder): outFolder must be a folder name (text), not %s', ...
      spValueText(outFolder));
  end
  made = false;
  if ~exist(outFolder, 'dir')
    [ok, message] = mkdir(outFolder);
    if ~ok
      error('sharedPursuit:noFolder', 'cannot make "%s": %s; choose a folder you can write to', outFolder, message);
    end
    made = true;
  end
  % Every picture goes to a temporary file first; only when all are written
  % are they renamed to their names, so a call that fails leaves no new file.
  tag = spTemporaryTag();
  try
    [temporaries, files] = writeAll(result, outFolder, tag);
    spCommitFiles(temporaries, files);
  catch err
    left = dir(fullfile(outFolder, ['.*.' tag '.part']));
    spCommitFiles(cellfun(@(name) fullfile(outFolder, name), {left.name}, 'UniformOutput', false));
    if made
      rmdir(outFolder, 's');
    end
    rethrow(err);
  end
  % Pages of an earlier result with more images would be mistaken for this one's.
  pages = numel(files) - 3;
  stale = dir(fullfile(outFolder, 'montage*.png'));
  for i = 1:numel(stale)
    number = sscanf(stale(i).name, 'montage%d.png');
    if ~isempty(number) && number > pages && strcmp(stale(i).name, sprintf('montage%02d.png', number))
      delete(fullfile(outFolder, stale(i).name));
    end
  end
end

function [temporaries, files] = writeAll(result, outFolder, tag)
% The pictures written under temporary names, and the names they get.
  temporaries = {};
  files = {};
  [rows, cols] = size(result.commonSketch);
  big = max(1, ceil(300 / max(rows, cols)));
  small = max(1, ceil(200 / max(rows, cols)));

  common = sketchPicture(result.commonSketch);
  [temporaries{end + 1}, files{end + 1}] = writePicture(enlarge(common, big), outFolder, 'commonSketch.png', tag);

  % Scale panels side by side, each under its label; an empty one says so.
  % Slots that no filter of the bank uses (the module always has one after
  % the last scale, for square filters) are left out.
  slots = result.commonScaleSketches;
  used = min(numel(slots), result.bank.numScales + (result.bank.numSquareFilters > 0));
  row = [];
  for q = 1:used
    panel = enlarge(sketchPicture(slots{q}), big);
    if ~any(slots{q}(:) > 0)
      panel = emptyNote(panel);
    end
    panel = labelled(panel, slotLabel(result, q - 1));
    row = besides(row, panel, 3 * big);
  end
  [temporaries{end + 1}, files{end + 1}] = writePicture(row, outFolder, 'scaleSketches.png', tag);

  % Montage pages: per image a labelled triple (image, its sketch, its
  % reconstruction); five triples to a column, as many columns as keep the
  % page within about 4000 pixels, at most 25 images to a page.
  K = numel(result.images);
  tileWidth = 3 * cols * small + 6 * small;
  perColumn = 5;
  columns = max(1, min(5, floor((4000 + 8) / (tileWidth + 8))));
  perPage = perColumn * columns;
  pages = ceil(K / perPage);
  for page = 1:pages
    montage = [];
    first = (page - 1) * perPage + 1;
    last = min(K, page * perPage);
    for top = first:perColumn:last
      column = [];
      for k = top:min(last, top + perColumn - 1)
        triple = besides(besides(imagePicture(result.images{k}), sketchPicture(result.imageSketches{k}), 3), ...
          signedPicture(result.reconstructions{k}), 3);
        column = below(column, labelled(enlarge(triple, small), imageLabel(result, k)), 3 * small);
      end
      if ~isempty(montage) && size(column, 1) < size(montage, 1)
        column = [column; ones(size(montage, 1) - size(column, 1), size(column, 2))];
      end
      if isempty(montage)
        montage = column;
      else
        montage = [montage, 0.75 * ones(size(montage, 1), 8), column];
      end
    end
    [temporaries{end + 1}, files{end + 1}] = writePicture(montage, outFolder, sprintf('montage%02d.png', page), tag);
  end
  base = imagePicture(result.images{1});
  strength = result.commonSketch / max([result.commonSketch(:); eps]);
  strength = min(1, max(0, strength));
  colour = cat(3, base .* (1 - strength) + strength, base .* (1 - strength), base .* (1 - strength));
  [temporaries{end + 1}, files{end + 1}] = writePicture(enlarge(colour, big), outFolder, 'overlay.png', tag);
end

function s = slotLabel(result, q)
% The name of scale slot q (from 0) of the result's filter bank.
  bank = result.bank;
  if q < bank.numScales
    first = find(bank.slot == q & ~bank.isSquare, 1);
    s = sprintf('scale %d: half size %d', q, round(bank.halfSizes(first)));
  elseif q == bank.numScales && bank.numSquareFilters > 0
    s = 'centre-surround';
  else
    s = sprintf('slot %d', q);
  end
end

function s = imageLabel(result, k)
  s = sprintf('image %d', k);
  if isfield(result, 'names') && numel(result.names) >= k && ~isempty(result.names{k})
    s = sprintf('image %d: %s', k, result.names{k});
  end
end

function p = labelled(p, text)
% The picture under a white strip with text in black, cut to the width.
  ink = fitText(text, size(p, 2) - 4);
  strip = ones(size(ink, 1) + 6, size(p, 2), size(p, 3));
  for c = 1:size(p, 3)
    plane = strip(:, :, c);
    plane(3 + (1:size(ink, 1)), 2 + (1:size(ink, 2))) = ~ink;
    strip(:, :, c) = plane;
  end
  p = [strip; p];
end

function p = emptyNote(p)
% The note of an empty panel in grey, centred.
  lines = {'nothing selected', 'at this scale'};
  for i = 1:2
    ink{i} = fitText(lines{i}, size(p, 2) - 4);
  end
  height = size(ink{1}, 1) + 4 + size(ink{2}, 1);
  top = max(0, floor((size(p, 1) - height) / 2));
  for i = 1:2
    r = top + (1:size(ink{i}, 1));
    c = floor((size(p, 2) - size(ink{i}, 2)) / 2) + (1:size(ink{i}, 2));
    r = r(r <= size(p, 1));
    block = p(r, c);
    block(ink{i}(1:numel(r), :)) = 0.45;
    p(r, c) = block;
    top = top + size(ink{i}, 1) + 4;
  end
end

function ink = fitText(text, width)
% Text at twice the font size when it fits, else at its size, cut to fit.
  ink = spText(text, 2);
  if size(ink, 2) > width
    ink = spText(text, 1);
  end
  if size(ink, 2) > width
    ink = ink(:, 1:max(0, width));
  end
end

function p = sketchPicture(s)
% Dark strokes on white, the strongest stroke black.
  top = max(s(:));
  if ~(top > 0)
    top = 1;
  end
  p = 1 - min(1, max(0, s / top));
end

function p = imagePicture(img)
% Grey values stretched between the 1st and 99th percentile.
  v = sort(img(:));
  lo = v(max(1, round(0.01 * numel(v))));
  hi = v(max(1, round(0.99 * numel(v))));
  if ~(hi > lo)
    hi = lo + 1;
  end
  p = min(1, max(0, (img - lo) / (hi - lo)));
end

function p = signedPicture(r)
% Zero is mid-grey; the 99.5th percentile of the magnitude is white or black.
  v = sort(abs(r(:)));
  top = v(max(1, round(0.995 * numel(v))));
  if ~(top > 0)
    top = 1;
  end
  p = min(1, max(0, 0.5 + 0.5 * r / top));
end

function c = besides(a, b, gap)
  if isempty(a)
    c = b;
  else
    c = [a, 0.75 * ones(size(a, 1), gap, size(a, 3)), b];
  end
end

function c = below(a, b, gap)
  if isempty(a)
    c = b;
  else
    c = [a; 0.75 * ones(gap, size(a, 2), size(a, 3)); b];
  end
end

function b = enlarge(a, factor)
  rows = kron(1:size(a, 1), ones(1, factor));
  cols = kron(1:size(a, 2), ones(1, factor));
  b = a(rows, cols, :);
end

function [temporary, path] = writePicture(p, folder, name, tag)
  path = fullfile(folder, name);
  temporary = spWriteTemporary(p, path, tag);
end
