function [images, names, notices] = spCommonSize(source, opts, bank, jobBytes)
% SPCOMMONSIZE  Grey double images of one size from a folder, a cell or an array.
%   [images, names, notices] = spCommonSize(source, opts, bank, jobBytes) reads the
%   images (spReadImages: a folder name, a cell of grey or colour images,
%   or a rows x cols x K numeric array), makes them grey, and brings them
%   to one size [R C] for filtering with bank (by default the sizes of
%   spFilterBank(opts), which is not made).
%   Colour images become grey as 0.2989 R + 0.5870 G + 0.1140 B; integer
%   images are scaled to 0 .. 1 by their class range. [R C] is
%   opts.imageSize when given, otherwise the size of the first image,
%   shrunk (keeping its aspect) so that its longer side is at most
%   opts.maxImageSide. An image of another size is scaled (bilinear) by the
%   smallest factor that lets it cover R x C, then cropped to R x C about
%   its centre. images is a 1 x K cell; names holds the file names (or ''
%   for images not read from files); notices holds one line on what was
%   skipped and one on what was resized, when anything was (printed with
%   opts.verbose).
%
%   Before anything is resized or filtered it checks that the size the
%   images are filtered at ([R C], or the larger size spWorkingSize gives
%   for small images) is large enough for the filters and the position
%   search of at least one filter (2 (h + L) + 1 on each side, h the
%   smallest half size; sharedPursuit:imageTooSmall; a notice names the
%   filters that have no place to search), that the images before scaling up are at
%   least the smallest filter window (2 h + 1 for the smallest half size:
%   scaling up adds no detail) and that the arrays of the preparation fit
%   in the machine's free memory (spMemoryCheck).
%   jobBytes, when given, is the job's own estimate in place of learning's
%   (whose filter maps a scoring or a detection never holds):
%   [bytes, what] = jobBytes(K, target, working), what naming the job in
%   the messages; [] skips the check (the job checks its memory itself).
  if nargin < 3 || isempty(bank)
    % What the checks need of the bank, without making its pair tables.
    M = opts.numOrientations * opts.numScales + opts.numSquareFilters;
    bank = struct('halfSizes', [opts.halfSizes(:)', opts.squareHalfSizes(1:opts.numSquareFilters)], ...
      'numFilters', M, 'moduleNumScales', floor((1 + M) / opts.numOrientations));
  end
  [raw, names, notices] = spReadImages(source, opts);
  K = numel(raw);
  sizes = zeros(K, 2);
  for k = 1:K
    sizes(k, :) = [size(raw{k}, 1), size(raw{k}, 2)];
  end
  if isempty(opts.imageSize)
    factor = min(1, opts.maxImageSide / max(sizes(1, :)));
    target = max(1, round(sizes(1, :) * factor));
  else
    target = opts.imageSize(:)';
  end

  % Small images are scaled up for filtering (spPrepare, opts.minImageSide):
  % the filters and their search must fit the size they are filtered at.
  % The module searches filter m only at positions 2 (h(m) + L) + 1 apart
  % from the border: below that for every filter it has nothing to select.
  working = spWorkingSize(target, opts);
  halfSizes = round(bank.halfSizes);
  smallest = 2 * (min(halfSizes) + opts.L) + 1;
  every = 2 * (max(halfSizes) + opts.L) + 1;
  if any(working < smallest)
    if isempty(opts.imageSize)
      given = sprintf('the images are brought to %d x %d (the first image''s size', target);
      if any(target ~= sizes(1, :))
        given = sprintf('%s, shrunk to opts.maxImageSide = %g', given, opts.maxImageSide);
      end
      given = [given, ')'];
    else
      given = sprintf('opts.imageSize is %d x %d', target);
    end
    if any(working ~= target)
      given = sprintf('%s, scaled up to %d x %d for filtering (opts.minImageSide = %g)', ...
        given, working, opts.minImageSide);
    end
    error('sharedPursuit:imageTooSmall', ...
      ['images too small for the filters and the position search: %s, but the smallest size that ' ...
       'works is %d x %d, 2 x (smallest half size %d + L %d) + 1 on each side (%d x %d for every ' ...
       'filter); use larger images (opts.imageSize, opts.maxImageSide, opts.minImageSide) or ' ...
       'smaller opts.halfSizes, opts.squareHalfSizes or opts.L'], ...
      given, smallest, smallest, min(halfSizes), opts.L, every, every);
  end
  unsearched = unique(halfSizes(any(working(:) < 2 * (halfSizes + opts.L) + 1, 1)));
  if ~isempty(unsearched)
    notices{end + 1} = sprintf(['images filtered at %d x %d leave no place to search for the filters of ' ...
      'half size %s (they need %d x %d or more): only the smaller filters can be selected; use larger ' ...
      'images or smaller opts.halfSizes'], working, strjoin(arrayfun(@(h) sprintf('%d', h), unsearched, ...
      'UniformOutput', false), ', '), every, every);
  end

  % Scaling up cannot add detail: an image smaller than the smallest filter
  % window holds no element the filters can see.
  window = 2 * min(round(bank.halfSizes)) + 1;
  if any(target < window)
    error('sharedPursuit:imageTooSmall', ...
      ['images too small for the filters: they are %d x %d, smaller than the smallest filter window, ' ...
       '%d x %d (2 x half size %d + 1), and scaling them up for filtering (opts.minImageSide) adds no ' ...
       'detail; the smallest size that works is %d x %d, scaled up to opts.minImageSide = %g for ' ...
       'filtering; use larger images or smaller opts.halfSizes'], ...
      target, window, window, (window - 1) / 2, window, window, opts.minImageSide);
  end

  M = bank.numFilters;
  S = bank.moduleNumScales;
  memoryNote = '';
  if nargin < 4
    [~, memoryNote] = spMemoryCheck(preparationBytes(K, working(1), working(2), M, S, bank), [], ...
      sprintf('preparing %d image%s of %d x %d with %d filters', K, spPlural(K), working(1), working(2), M));
  elseif ~isempty(jobBytes)
    [bytes, what] = jobBytes(K, target, working);
    [~, memoryNote] = spMemoryCheck(bytes, [], what, ...
      'score the images in smaller batches, or use smaller images');
  end
  if ~isempty(memoryNote)
    notices{end + 1} = memoryNote;
  end

  other = find(sizes(:, 1) ~= target(1) | sizes(:, 2) ~= target(2));
  resized = notice(sizes, target, working, names, opts);
  if ~isempty(resized)
    notices{end + 1} = resized;
  end
  if opts.verbose
    for i = 1:numel(notices)
      fprintf('Note: %s\n', notices{i});
    end
  end

  images = cell(1, K);
  progress = spProgress('Resizing', 'images', K, opts.verbose && ~isempty(other));
  for k = 1:K
    if isa(raw{k}, 'double') && ismatrix(raw{k}) && size(raw{k}, 1) == target(1) && size(raw{k}, 2) == target(2)
      images{k} = raw{k};   % grey and of the size already: as toGrey and fitTo leave it
    else
      images{k} = fitTo(spGrey(raw{k}), target);
    end
    raw{k} = [];
    progress = spProgress(progress, k);
  end
  spProgress(progress, 'finished');
end

function bytes = preparationBytes(K, rows, cols, M, S, bank)
% The bytes the preparation and the run hold at once at their peak: per
% image and filter about 4.4 maps of doubles (the sine, cosine and score
% stacks of the filtering and the cells they are copied into overlap in
% time, with the energies while the scores are made; the module's work
% tables, about a quarter of the score maps, come after the stacks are
% gone), per image its sketches and reconstruction, the bank's pair
% windows, and about 10 MB of the module's and the FFT's own. Against the
% rise of the peak resident memory in a fresh octave-cli (spLearn with the
% default options, 16 filters): 10 images of 100 x 100 estimate 75.5 MB,
% measured 72.5 MB; 50 of 28 x 28 (filtered at 64 x 64) 134.7 against
% 129.6 MB; 4 of 800 x 800 1606 against 1585 MB.
  maps = K * M * 4.4 + K * (S + 3) + S + 2 + M + 4;
  pairs = 0;
  if isfield(bank, 'pairBytes')
    pairs = bank.pairBytes / 8;
  elseif isfield(bank, 'pairSinSin')
    for i = 1:numel(bank.pairSinSin)
      pairs = pairs + 4 * numel(bank.pairSinSin{i});
    end
  end
  bytes = 8 * (maps * rows * cols + pairs) + 10 * 2^20;
end

function s = notice(sizes, target, working, names, opts)
% One line saying how the images were brought to one size and the size
% they are filtered at, or '' when no image changed.
  K = size(sizes, 1);
  other = find(sizes(:, 1) ~= target(1) | sizes(:, 2) ~= target(2));
  scaledUp = any(working ~= target);
  if isempty(other) && ~scaledUp
    s = '';
    return;
  end
  parts = {};
  if ~isempty(other)
    % The first image sets the size: named, so that an odd one out is found.
    first = 'the first image''s';
    if ~isempty(names) && ~isempty(names{1})
      first = sprintf('the first image''s (%s)', names{1});
    end
    if ~isempty(opts.imageSize)
      how = sprintf('images brought to opts.imageSize = %d x %d', target);
    elseif isequal(sizes(1, :), target)
      how = sprintf('images brought to %d x %d, %s size', target, first);
    else
      how = sprintf(['images brought to %d x %d, %s size %d x %d shrunk so that its ' ...
        'longer side is at most opts.maxImageSide = %g'], target, first, sizes(1, :), opts.maxImageSide);
    end
    others = other(other ~= 1 | ~isempty(opts.imageSize));
    if ~isempty(others)
      shapes = sizes(others, 2) ./ sizes(others, 1);
      cropped = abs(shapes - target(2) / target(1)) > 0.01 * target(2) / target(1);
      how = sprintf('%s; %d of %d images scaled to cover it', how, numel(others), K);
      if any(cropped)
        how = sprintf('%s, and %d of them, of another shape, cropped about their centre (%s: their edges are lost)', ...
          how, sum(cropped), describe(others(cropped), sizes, names));
      else
        how = sprintf('%s (%s)', how, describe(others, sizes, names));
      end
    end
    parts{end + 1} = how;
  end
  if scaledUp
    parts{end + 1} = sprintf(['images filtered at %d x %d: %d x %d scaled up so that the shorter side is ' ...
      'opts.minImageSide = %g'], working, target, opts.minImageSide);
  end
  % The note never suggests turning the scale-up off: small crops filtered
  % at their own size leave the filters and their search no room.
  if scaledUp
    s = sprintf(['%s; set opts.imageSize to choose the size the images are brought to (opts.minImageSide ' ...
      'still scales small ones up, so that the filters, of half size up to %d, and their search have room)'], ...
      strjoin(parts, '; '), max([opts.halfSizes(:); opts.squareHalfSizes(:)]));
  else
    s = sprintf('%s; set opts.imageSize to choose the size', strjoin(parts, '; '));
  end
end

function list = describe(which, sizes, names)
  parts = cell(1, numel(which));
  for i = 1:numel(which)
    k = which(i);
    if isempty(names{k})
      label = sprintf('image %d', k);
    else
      label = names{k};
    end
    parts{i} = sprintf('%s %d x %d', label, sizes(k, :));
  end
  list = spNameList(parts);
end

function out = fitTo(img, target)
  % Scaled by the smallest factor that covers target (smoothed first when
  % that shrinks it below 0.75), sampled at pixel centres and cropped about
  % its centre, by the compiled engine (toolkitEngine/imageResize.cpp).
  [r, c] = size(img);
  if r == target(1) && c == target(2)
    out = img;
    return;
  end
  out = spTemplateCore('cover', img, target);
end
