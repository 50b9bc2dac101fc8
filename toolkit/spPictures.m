function files = spPictures(result, outFolder)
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
% The pictures written under temporary names, and the names they get. The
% template core draws them (spTemplateCore('pictures', 'learned', ...)), in
% the order of the files: the common sketch, the scale panels, the montage
% pages, the overlay.
  pictures = spRunCore('pictures', 'learned', result);
  names = [{'commonSketch.png', 'scaleSketches.png'}, ...
    arrayfun(@(page) sprintf('montage%02d.png', page), 1:numel(pictures) - 3, 'UniformOutput', false), {'overlay.png'}];
  temporaries = cell(1, numel(pictures));
  files = cell(1, numel(pictures));
  for i = 1:numel(pictures)
    files{i} = fullfile(outFolder, names{i});
    temporaries{i} = spWriteTemporary(pictures{i}, files{i}, tag);
  end
end
