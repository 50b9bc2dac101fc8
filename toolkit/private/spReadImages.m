function [raw, names, notices] = spReadImages(source, opts)
% SPREADIMAGES  The images of a folder, a cell or an array, as they are.
%   [raw, names, notices] = spReadImages(source, opts) accepts
%     - a folder name: every file in it with an image extension (see
%       spImageExtensions), in sorted name order, read with imread;
%     - a cell of grey (rows x cols) or colour (rows x cols x 3) images;
%     - a rows x cols x K numeric array of grey images (a stack: an array
%       of more than 3 dimensions is refused; give colour images as a
%       cell).
%   Every image is checked (spCheckImage): a complex image, or one with
%   NaN or Inf pixels, is an error (sharedPursuit:badImage) naming it and
%   the count.
%   raw is a 1 x K cell of the images as read (indexed images turned into
%   colour through their palette), names their file names ('' when not read
%   from files), notices a cell of lines saying what was skipped.
%
%   A folder that does not exist, or holds no file with an image extension,
%   is an error (sharedPursuit:noImages) naming the folder and the accepted
%   extensions. A file imread cannot read is skipped with a warning
%   (sharedPursuit:unreadableImage) naming it, and the run goes on with the
%   rest; when no file can be read the error is
%   sharedPursuit:noReadableImages. With opts.verbose, reading that takes
%   more than about two seconds shows its progress.
  extensions = spImageExtensions();
  notices = {};
  if ischar(source)
    if ~exist(source, 'dir')
      error('sharedPursuit:noImages', 'no folder "%s": give the path of a folder of image files (%s)', ...
        source, strjoin(extensions, ', '));
    end
    listing = dir(source);
    folders = setdiff({listing([listing.isdir]).name}, {'.', '..'});
    listing = listing(~[listing.isdir]);
    keep = false(1, numel(listing));
    for i = 1:numel(listing)
      [~, ~, ext] = fileparts(listing(i).name);
      keep(i) = any(strcmpi(ext, extensions));
    end
    names = sort({listing(keep).name});
    if isempty(names)
      others = sort({listing.name});
      if isempty(others) && isempty(folders)
        held = 'it is empty';
      elseif isempty(others)
        held = sprintf('it holds no files, only %d folder%s: %s', numel(folders), spPlural(numel(folders)), ...
          spNameList(sort(folders)));
      else
        held = sprintf('it holds %d other file%s: %s', numel(others), spPlural(numel(others)), spNameList(others));
      end
      error('sharedPursuit:noImages', ...
        'no image files in folder "%s" (%s): put images with one of the extensions %s there', ...
        source, held, strjoin(extensions, ', '));
    end
    raw = cell(1, numel(names));
    readable = true(1, numel(names));
    progress = spProgress('Reading', 'image files', numel(names), opts.verbose);
    for i = 1:numel(names)
      path = fullfile(source, names{i});
      % The image library's own warnings (colour profiles and the like)
      % say nothing the user can act on.
      quiet = warning('off', 'all');
      try
        [a, map] = imread(path);
        warning(quiet);
        if isempty(a) || ~(isnumeric(a) || islogical(a))
          error('sharedPursuit:emptyImage', 'no pixels');
        end
        if ~isempty(map)
          a = ind2rgb(a, map);   % indexed images hold palette entries, not grey levels
        end
        raw{i} = a;
        if isfloat(a)
          spCheckImage(a, sprintf('file "%s"', path));   % float TIFFs may hold NaN
        end
      catch err
        if strcmp(err.identifier, 'sharedPursuit:badImage')
          rethrow(err);
        end
        warning(quiet);
        readable(i) = false;
        warning('sharedPursuit:unreadableImage', 'skipped "%s": it cannot be read as an image (%s)', ...
          path, firstLine(err.message));
      end
      progress = spProgress(progress, i);
    end
    spProgress(progress, 'finished');
    if ~any(readable)
      error('sharedPursuit:noReadableImages', ...
        'none of the %d image files in folder "%s" could be read (%s): check that they are image files', ...
        numel(names), source, spNameList(names));
    end
    if ~all(readable)
      notices{end + 1} = sprintf('Read %d of %d image files in "%s"; skipped %d that could not be read: %s', ...
        sum(readable), numel(names), source, sum(~readable), spNameList(names(~readable)));
    end
    raw = raw(readable);
    names = names(readable);
  elseif iscell(source)
    raw = reshape(source, 1, []);
    names = repmat({''}, 1, numel(raw));
    % Image by image (for the message naming the first bad one) only when
    % the checks of all at once find something wrong.
    if ~allSound(raw)
      for k = 1:numel(raw)
        if ~(isnumeric(raw{k}) || islogical(raw{k})) || isempty(raw{k})
          error('sharedPursuit:noImages', 'image %d of the cell is not a grey or colour image (a non-empty numeric array) but %s', ...
            k, spValueText(raw{k}));
        end
        spCheckImage(raw{k}, sprintf('image %d of the cell', k));
      end
    end
  elseif isnumeric(source) || islogical(source)
    if ndims(source) > 3
      dims = sprintf('%d x ', size(source));
      error('sharedPursuit:badImage', ['the images are a %s array: an array of images is a rows x cols x K ' ...
        'stack of grey images; give colour images as a cell, e.g. squeeze(num2cell(a, [1 2 3]))'], dims(1:end - 3));
    end
    raw = cell(1, size(source, 3) * ~isempty(source));
    for k = 1:numel(raw)
      raw{k} = source(:, :, k);
      spCheckImage(raw{k}, sprintf('image %d of the stack', k));
    end
    names = repmat({''}, 1, numel(raw));
  else
    error('sharedPursuit:noImages', 'images must be a folder name, a cell of images or a rows x cols x K array, not %s', ...
      spValueText(source));
  end
  if isempty(raw) || (numel(raw) == 1 && isempty(raw{1}))
    error('sharedPursuit:noImages', 'no images given: the cell or array is empty');
  end
end

function s = firstLine(message)
  s = strtrim(strtok(message, sprintf('\n')));
end

function ok = allSound(raw)
% Whether every image of the cell passes spCheckImage: numeric or logical,
% not empty, at most 3-D, real, and finite where it is floating point.
  ok = all(cellfun(@isnumeric, raw) | cellfun(@islogical, raw)) && ~any(cellfun('isempty', raw)) && ...
    all(cellfun('ndims', raw) <= 3) && all(cellfun('isreal', raw));
  if ok
    floats = raw(cellfun(@isfloat, raw));
    values = cellfun(@(a) a(:), floats, 'UniformOutput', false);
    ok = all(isfinite(vertcat(values{:})));
  end
end
