function det = spDetect(template, image, opts)
% SPDETECT  Find a learned object in a larger image.
%   det = spDetect(template, image) slides the template of spTemplate over
%   image (a grey or colour image, or the name of an image file) at every
%   translation and scores each placement as spScore scores an image: the
%   sum over the elements of the saturated best score within each
%   element's local search, the element placed at its learned row and
%   column inside the window. Each window is normalised as a learning image
%   was: with normalisation 'image' the energies are divided by their mean
%   over the window's inner part (the positions whose filter window lies
%   inside it), so a placement scores what the same crop, given to
%   spScore, would score, exactly when the template's working size equals
%   its image size and up to the resampling of the crop otherwise.
%   det = spDetect(template, image, opts) takes options (missing fields
%   take these defaults):
%     scales         1    sizes of the object in the image, as multiples of
%                         template.imageSize; the image is resampled so
%                         that an object of that size comes to the
%                         template's working size
%     numDetections  5    how many detections to report
%     maxOverlap     0    a further detection's box may overlap an earlier
%                         one by at most this share of their union
%     file           ''   when given, det.picture is written there as PNG
%
%   An image smaller than the object at every scale has no placement:
%   det.detections is empty and det.score is -Inf.
%
%   Fields of det:
%     score        the best placement's score
%     box          [top row, left column, height, width] of the best
%                  placement, in the pixels of image (rounded)
%     scale        the scale it was found at
%     detections   D x 6: score, box (4 values) and scale of the best
%                  placement and of the next best whose boxes overlap no
%                  earlier one by more than maxOverlap, best first
%     scoreMap     the scores of every placement at the best scale:
%                  scoreMap(r, c) for the window whose top-left pixel is
%                  pixel (r, c) of image (at a scale other than the
%                  template's, the window starts at the nearest pixel of
%                  the resampled image)
%     scoreMaps    one such map per scale (cell)
%     picture      rows x cols x 3: the image in grey with the template's
%                  sketch (its elements' bars, as spPictures draws them)
%                  drawn in red in every detection's box, the best one last
%
%   Example:
%     template = spTemplate(spLearn(folder));
%     det = spDetect(template, imread('street.jpg'), struct('scales', [1 1.5 2]));
%     imshow(det.picture)
%
%   See also spTemplate, spScore, spPictures.
  if nargin < 3 || isempty(opts)
    opts = struct();
  end
  defaults = struct('scales', 1, 'numDetections', 5, 'maxOverlap', 0, 'file', '');
  names = fieldnames(opts);
  for i = 1:numel(names)
    if ~isfield(defaults, names{i})
      error('sharedPursuit:badOption', 'unknown option "%s" of spDetect', names{i});
    end
  end
  names = fieldnames(defaults);
  for i = 1:numel(names)
    if ~isfield(opts, names{i})
      opts.(names{i}) = defaults.(names{i});
    end
  end
  if ~isnumeric(opts.scales) || isempty(opts.scales) || any(~(opts.scales(:) > 0)) || any(~isfinite(opts.scales(:)))
    error('sharedPursuit:badOption', 'scales must be positive numbers');
  end
  need = {'elements', 'numElements', 'imageSize', 'workingSize', 'opts'};
  if ~isstruct(template) || ~all(isfield(template, need))
    error('sharedPursuit:badTemplate', 'expected a template made by spTemplate');
  end
  if ischar(image)
    image = readImage(image);
  end
  if ~(isnumeric(image) || islogical(image)) || isempty(image) || ndims(image) > 3
    error('sharedPursuit:noImages', 'expected a grey or colour image (a non-empty numeric array) or the name of an image file');
  end
  topts = template.opts;
  bank = spFilterBank(topts, false);
  R = template.workingSize(1);
  C = template.workingSize(2);
  ratio = template.workingSize ./ template.imageSize;
  scales = opts.scales(:)';
  inputSize = [size(image, 1), size(image, 2)];
  fits = false;
  for s = 1:numel(scales)
    fits = fits || all(round(inputSize .* ratio / scales(s)) >= [R C]);
  end
  if fits
    greyOpts = topts;
    greyOpts.imageSize = inputSize;
    grey = spCommonSize({image}, greyOpts);
    grey = grey{1};
  else
    % No placement at any scale: nothing to filter, the image only drawn.
    grey = plainGrey(image);
  end

  maps = cell(1, numel(scales));
  sizes = zeros(numel(scales), 2);   % window height and width in the image's pixels
  for s = 1:numel(scales)
    target = round(size(grey) .* ratio / scales(s));
    factor = target ./ size(grey);
    sizes(s, :) = [R C] ./ factor;
    % The window whose top-left pixel is (r, c) of the image starts at
    % pixel round((r - 1) * factor) + 1 of the resampled image.
    tops = round((0:size(grey, 1) - 1) * factor(1)) + 1;
    lefts = round((0:size(grey, 2) - 1) * factor(2)) + 1;
    tops = tops(tops <= target(1) - R + 1);
    lefts = lefts(lefts <= target(2) - C + 1);
    if isempty(tops) || isempty(lefts)
      maps{s} = zeros(0, 0);
      continue;
    end
    % The maps of a large resampled image can take gigabytes: checked
    % before anything is made at this scale.
    spMemoryCheck(detectionBytes(target, template, bank), spFreeMemory(), ...
      sprintf('detecting at scale %g (the image resampled to %d x %d)', scales(s), target), ...
      ['use larger opts.scales (the image is resampled by the template''s workingSize ./ imageSize / scale, ' ...
       'so small scales scale it up), or a smaller image']);
    img = grey;
    if ~isequal(target, size(grey))
      img = spResize(grey, target);
    end
    sd = std(img(:));
    if ~(sd > 0)
      sd = 1;
    end
    img = (img - mean(img(:))) / sd;
    maps{s} = placementScores(img, template, bank, topts, tops, lefts);
  end

  % The best placements, each overlapping no earlier one by more than
  % maxOverlap; the maps are marked as they are used.
  live = maps;
  detections = zeros(0, 6);
  while size(detections, 1) < opts.numDetections
    best = -Inf; where = [];
    for s = 1:numel(scales)
      if isempty(live{s})
        continue;
      end
      [v, idx] = max(live{s}(:));
      if v > best
        [r, c] = ind2sub(size(live{s}), idx);
        best = v; where = [s r c];
      end
    end
    if isempty(where)
      break;
    end
    s = where(1);
    box = [where(2), where(3), round(sizes(s, :))];
    detections(end + 1, :) = [best, box, scales(s)];
    for s2 = 1:numel(scales)
      if isempty(live{s2})
        continue;
      end
      [nr, nc] = size(live{s2});
      h = round(sizes(s2, 1));
      w = round(sizes(s2, 2));
      rowsOver = max(0, min((1:nr)' + h, box(1) + box(3)) - max((1:nr)', box(1)));
      colsOver = max(0, min((1:nc) + w, box(2) + box(4)) - max((1:nc), box(2)));
      inter = rowsOver * colsOver;
      overlap = inter ./ (h * w + box(3) * box(4) - inter);
      live{s2}(overlap > opts.maxOverlap | (inter > 0 & opts.maxOverlap <= 0)) = -Inf;
    end
    live{where(1)}(where(2), where(3)) = -Inf;
  end

  det = struct();
  det.detections = detections;
  if isempty(detections)
    det.score = -Inf;
    det.box = zeros(0, 4);
    det.scale = NaN;
    det.scoreMap = zeros(0, 0);
  else
    det.score = detections(1, 1);
    det.box = detections(1, 2:5);
    det.scale = detections(1, 6);
    det.scoreMap = maps{find(scales == det.scale, 1)};
  end
  det.scoreMaps = maps;
  det.picture = drawSketches(grey, template, bank, detections);
  if ~isempty(opts.file)
    imwrite(det.picture, opts.file);
  end
end

function map = placementScores(img, template, bank, opts, tops, lefts)
% Scores of the placements of the template's window in img whose top-left
% pixels are (tops(i), lefts(j)).
  [rows, cols] = size(img);
  R = template.workingSize(1);
  C = template.workingSize(2);
  nr = numel(tops);
  nc = numel(lefts);
  map = zeros(nr, nc);
  if template.numElements == 0
    return;
  end
  % With 'image' the energies are normalised here, window by window, so
  % the image-wide scores are not made.
  local = strcmp(opts.normalisation, 'local');
  [score, energy, group, totals] = spFilterScores(img, bank, opts, spSearchedFilters(template, bank), [], local);
  if strcmp(opts.normalisation, 'local')
    base = score;   % already divided position by position
  else
    base = energy;
  end
  % Per group, the mean energy over each window's inner part, from an
  % integral image of the group's mean energy.
  levels = cell(1, max(group) + 1);
  for g = unique(group)
    members = find(group == g);
    h = max(bank.halfSizes(members));
    total = totals{g + 1};
    if R - 2 * h < 1 || C - 2 * h < 1
      h = 0;   % as spPrepare: the whole window when no inner part is left
    end
    integral = zeros(rows + 1, cols + 1);
    integral(2:end, 2:end) = cumsum(cumsum(total, 1), 2);
    r0 = tops(:) + h;           % first inner row of each window
    r1 = tops(:) + R - 1 - h;   % last
    c0 = lefts(:)' + h;
    c1 = lefts(:)' + C - 1 - h;
    sums = integral(r1 + 1, c1 + 1) - integral(r0, c1 + 1) - integral(r1 + 1, c0) + integral(r0, c0);
    level = sums / ((R - 2 * h) * (C - 2 * h));
    level(~(level > 0)) = 1;
    levels{g + 1} = level;
  end
  nO = bank.numOrientations;
  L = opts.L;
  J = opts.J;
  T = opts.saturation;
  searched = cell(1, bank.numFilters);
  weights = ones(template.numElements, 1);
  offsets = zeros(template.numElements, 1);
  if isfield(template, 'weights') && isfield(template, 'offsets')
    weights = template.weights;
    offsets = template.offsets;
  end
  for n = 1:template.numElements
    m = template.elements(n, 1);
    if isempty(searched{m + 1})
      searched{m + 1} = searchMax(base, bank, m, nO, L, J);
    end
    x = template.elements(n, 2);
    y = template.elements(n, 3);
    best = searched{m + 1}(x - 1 + tops, y - 1 + lefts);
    if strcmp(opts.normalisation, 'local')
      r = best;
    else
      r = best ./ levels{group(m + 1) + 1};
      if opts.scorePower ~= 1
        r = r .^ opts.scorePower;
      end
    end
    map = map + weights(n) * (T * (2 ./ (exp((-2 * r) / T) + 1) - 1)) + offsets(n);
  end
end

function out = searchMax(base, bank, m, nO, L, J)
% The largest value over filter m's search, for the search centred at
% every position of the map (points beyond the map do not count).
  [rows, cols] = size(base{1});
  if bank.isSquare(m + 1)
    across = base{m + 1};
    offsets = [kron((-L:L)', ones(2 * L + 1, 1)), repmat((-L:L)', 2 * L + 1, 1)];
  else
    q = floor(m / nO);
    o = m - q * nO;
    across = -Inf(rows, cols);
    for a = q * nO + mod(o + (-J:J), nO)
      across = max(across, base{a + 1});
    end
    theta = (3.1415926 * o) / nO;
    i = (-L:L)';
    offsets = [floor(i * cos(theta) + 0.5), floor(i * sin(theta) + 0.5)];
  end
  % Shifted maxima over a copy padded with -Inf, so that points beyond the
  % map never win.
  pad = max(abs(offsets(:)));
  padded = -Inf(rows + 2 * pad, cols + 2 * pad);
  padded(pad + 1:pad + rows, pad + 1:pad + cols) = across;
  out = -Inf(rows, cols);
  for p = 1:size(offsets, 1)
    out = max(out, padded(pad + offsets(p, 1) + (1:rows), pad + offsets(p, 2) + (1:cols)));
  end
end

function bytes = detectionBytes(target, template, bank)
% About the largest memory the placements at one scale take at once: the
% energy maps the searches read, one mean energy per group, the arrays of
% one filter's FFT (padded grid, complex) and of the search maxima.
  needed = spSearchedFilters(template, bank);
  searchedFilters = numel(unique(template.elements(:, 1)));
  grid = prod(target + max(bank.halfSizes));
  bytes = 8 * (prod(target) * (nnz(needed) + max(bank.slot) + 2 + searchedFilters + 6) + 12 * grid);
end

function image = readImage(file)
% An image file given by name, read as spLearn reads the files of a folder.
  if ~exist(file, 'file')
    error('sharedPursuit:noImages', 'no image file "%s"', file);
  end
  try
    [image, map] = imread(file);
  catch err
    error('sharedPursuit:noImages', 'cannot read "%s" as an image (%s)', file, err.message);
  end
  if ~isempty(map)
    image = ind2rgb(image, map);   % palette entries, not grey levels
  end
end

function g = plainGrey(image)
% Grey levels in [0, 1] of a grey or colour image, for the picture only.
  if isinteger(image)
    g = double(image) / double(intmax(class(image)));
  else
    g = double(image);
  end
  if size(g, 3) == 3
    g = mean(g, 3);
  end
  g = g(:, :, 1);
end

function picture = drawSketches(grey, template, bank, detections)
  lo = min(grey(:));
  hi = max(grey(:));
  g = (grey - lo) / max(hi - lo, eps);
  red = g; green = g; blue = g;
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
  [rows, cols] = size(grey);
  for d = size(detections, 1):-1:1
    box = detections(d, 2:5);
    if any(box(3:4) < 1)
      continue;
    end
    s = min(1, max(0, spResize(sketch, box(3:4))));
    rr = box(1) - 1 + (1:box(3));
    cc = box(2) - 1 + (1:box(4));
    keepR = rr >= 1 & rr <= rows;
    keepC = cc >= 1 & cc <= cols;
    s = s(keepR, keepC);
    rr = rr(keepR); cc = cc(keepC);
    red(rr, cc) = max(red(rr, cc), s);
    green(rr, cc) = green(rr, cc) .* (1 - s);
    blue(rr, cc) = blue(rr, cc) .* (1 - s);
  end
  picture = cat(3, red, green, blue);
end
