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
    bank = struct('numFilters', M, 'moduleNumScales', floor((1 + M) / opts.numOrientations));
  end
  [raw, names, notices] = spReadImages(source, opts);
  K = numel(raw);
  sizes = zeros(K, 2);
  for k = 1:K
    sizes(k, :) = [size(raw{k}, 1), size(raw{k}, 2)];
  end
  % The size, the checks that the filters and their search fit in it, and
  % the notes on the filters left without room and on the resizing, by the
  % compiled engine (toolkitEngine/learningSizes.cpp), as Python has them.
  sizeOpts = spSizeOptions(opts);
  [target, working, searchNote, resizeNote, tooSmall] = spTemplateCore('sizes', 'plan', sizes, names, sizeOpts, ...
    'octave');
  if ~isempty(tooSmall)
    error('sharedPursuit:imageTooSmall', '%s', tooSmall);
  end
  if ~isempty(searchNote)
    notices{end + 1} = searchNote;
  end

  M = bank.numFilters;
  memoryNote = '';
  if nargin < 4
    pairBytes = 0;
    if isfield(bank, 'pairBytes')
      pairBytes = bank.pairBytes;
    elseif isfield(bank, 'pairSinSin')
      pairBytes = 32 * sum(cellfun('prodofsize', bank.pairSinSin(:)));
    end
    [~, memoryNote] = spMemoryCheck(spTemplateCore('sizes', 'preparation', K, working, sizeOpts, pairBytes), [], ...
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
  if ~isempty(resizeNote)
    notices{end + 1} = resizeNote;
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
