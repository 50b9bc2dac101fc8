function files = spPictures(result, outFolder)
% SPPICTURES  Write the pictures of a learned sketch as PNG files.
%   files = spPictures(result, outFolder) writes, for a result of spLearn,
%   into outFolder (made when missing; default 'out'):
%     commonSketch.png   the common sketch: the template of every selected
%                        element (a bar along the element for oriented
%                        filters, a disk for square filters) at its selected
%                        place, dark on white
%     scaleSketches.png  the common sketch split by scale slot, side by side
%                        from slot 0 (the finest scale) on; the square
%                        filters have the slot after the last scale
%     montage.png        per image, side by side: the image, its own sketch
%                        (the elements at the places where they matched in
%                        that image) and its reconstruction (the sum of the
%                        matched elements' kernels weighted by their
%                        responses; mid-grey is zero); five images to a
%                        column, columns side by side
%     overlay.png        the first image with the common sketch drawn on it
%                        in red
%   Pictures are enlarged by a whole factor (nearest neighbour) so that they
%   are at least about 300 pixels wide (the montage about 200 per tile).
%   files is a cell of the full paths written, in the order above.
%
%   See also spLearn, spDemo.
  if nargin < 2 || isempty(outFolder)
    outFolder = 'out';
  end
  if ~exist(outFolder, 'dir')
    [ok, message] = mkdir(outFolder);
    if ~ok
      error('sharedPursuit:noFolder', 'cannot make "%s": %s', outFolder, message);
    end
  end
  [rows, cols] = size(result.commonSketch);
  big = max(1, ceil(300 / max(rows, cols)));
  small = max(1, ceil(200 / max(rows, cols)));
  files = {};

  common = sketchPicture(result.commonSketch);
  files{end + 1} = writePicture(enlarge(common, big), outFolder, 'commonSketch.png');

  slots = result.commonScaleSketches;
  row = [];
  for q = 1:numel(slots)
    row = besides(row, sketchPicture(slots{q}));
  end
  files{end + 1} = writePicture(enlarge(row, big), outFolder, 'scaleSketches.png');

  % Up to five images per column of triples, columns side by side.
  K = numel(result.images);
  perColumn = min(K, 5);
  montage = [];
  for first = 1:perColumn:K
    column = [];
    for k = first:min(K, first + perColumn - 1)
      line = besides(besides(imagePicture(result.images{k}), sketchPicture(result.imageSketches{k})), ...
        signedPicture(result.reconstructions{k}));
      column = below(column, line);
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
  files{end + 1} = writePicture(enlarge(montage, small), outFolder, 'montage.png');

  base = imagePicture(result.images{1});
  strength = result.commonSketch / max([result.commonSketch(:); eps]);
  strength = min(1, max(0, strength));
  colour = cat(3, base .* (1 - strength) + strength, base .* (1 - strength), base .* (1 - strength));
  files{end + 1} = writePicture(enlarge(colour, big), outFolder, 'overlay.png');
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

function c = besides(a, b)
  if isempty(a)
    c = b;
  else
    c = [a, 0.75 * ones(size(a, 1), 3, size(a, 3)), b];
  end
end

function c = below(a, b)
  if isempty(a)
    c = b;
  else
    c = [a; 0.75 * ones(3, size(a, 2), size(a, 3)); b];
  end
end

function b = enlarge(a, factor)
  rows = kron(1:size(a, 1), ones(1, factor));
  cols = kron(1:size(a, 2), ones(1, factor));
  b = a(rows, cols, :);
end

function path = writePicture(p, folder, name)
  path = fullfile(folder, name);
  imwrite(uint8(round(255 * p)), path);
end
