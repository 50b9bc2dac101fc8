function [maps, detections, terms] = plainDetect(photo, core, bank, opts, request)
% PLAINDETECT  The toolkit's own detection (the oracle of the compiled core's detect mode).
%   [maps, detections, terms] = plainDetect(photo, core, bank, opts,
%   request) computes in plain Octave what the compiled core's detect mode
%   computes for the grey photo (values as spCommonSize gives them), the
%   core struct of spCoreModel and request (targets S x 2, scales S x 1,
%   threshold, maxDetections, maxOverlap). At scale s the photo is
%   resampled to targets(s, :) (spResize), normalised to zero mean and
%   unit deviation, filtered (plainFilterScores) and scored at the placements
%   whose top-left pixel is pixel (r, c) of the photo: the window starts
%   at resampled row round((r - 1) * factor(1)) + 1, factor = target ./
%   size(photo), likewise columns, kept while it fits. With normalisation
%   'image' a window's energies are divided by the group's mean energy
%   over the window's inner part, or by core.levelFloor times its mean
%   over the image's inner part where that is larger. maps{s} holds the scores (zeros(0, 0)
%   where no placement fits); detections (D x 6: score, top, left, height,
%   width, scale) and terms (N x D) come from plainDetections.
  S = size(request.targets, 1);
  R = core.windowSize(1);
  C = core.windowSize(2);
  N = size(core.elements, 1);
  maps = cell(1, S);
  termMaps = cell(1, S);
  boxSizes = zeros(S, 2);
  needed = spSearchedFilters(core, bank.numFilters);
  wantTerms = nargout > 2;
  for s = 1:S
    target = request.targets(s, :);
    factor = target ./ size(photo);
    boxSizes(s, :) = round([R C] ./ factor);
    tops = round((0:size(photo, 1) - 1) * factor(1)) + 1;
    lefts = round((0:size(photo, 2) - 1) * factor(2)) + 1;
    tops = tops(tops <= target(1) - R + 1);
    lefts = lefts(lefts <= target(2) - C + 1);
    if isempty(tops) || isempty(lefts)
      maps{s} = zeros(0, 0);
      termMaps{s} = zeros(N, 0);
      continue;
    end
    img = photo;
    if ~isequal(target, size(photo))
      img = spResize(photo, target);
    end
    sd = std(img(:));
    if ~(sd > 0)
      sd = 1;
    end
    img = (img - mean(img(:))) / sd;
    [maps{s}, termMaps{s}] = placementScores(img, core, bank, opts, needed, tops, lefts, wantTerms);
  end
  [detections, picked] = plainDetections(maps, boxSizes, request);
  terms = zeros(N, size(detections, 1));
  if wantTerms
    for d = 1:size(detections, 1)
      terms(:, d) = termMaps{picked(d, 1)}(:, picked(d, 2));
    end
  end
end

function [map, termMap] = placementScores(img, core, bank, opts, needed, tops, lefts, wantTerms)
% Scores of the placements whose windows start at (tops(i), lefts(j)).
  [rows, cols] = size(img);
  R = core.windowSize(1);
  C = core.windowSize(2);
  N = size(core.elements, 1);
  map = zeros(numel(tops), numel(lefts));
  termMap = zeros(N, 0);
  if wantTerms
    termMap = zeros(N, numel(map));
  end
  if N == 0
    return;
  end
  % With 'image' the energies are normalised here, window by window, so
  % the image-wide scores are not made.
  local = strcmp(opts.normalisation, 'local');
  [score, energy, group, totals] = plainFilterScores(img, bank, opts, needed, [], local);
  if local
    base = score;   % already divided position by position
  else
    base = energy;
  end
  % Per group, the mean energy over each window's inner part, from an
  % integral image of the group's mean energy.
  levels = cell(1, numel(core.groupHalfSize));
  for g = unique(group)
    h = core.groupHalfSize(g + 1);
    if R - 2 * h < 1 || C - 2 * h < 1
      h = 0;   % as spPrepare: the whole window when no inner part is left
    end
    integral = zeros(rows + 1, cols + 1);
    integral(2:end, 2:end) = cumsum(cumsum(totals{g + 1}, 1), 2);
    r0 = tops(:) + h;           % first inner row of each window
    r1 = tops(:) + R - 1 - h;   % last
    c0 = lefts(:)' + h;
    c1 = lefts(:)' + C - 1 - h;
    sums = integral(r1 + 1, c1 + 1) - integral(r0, c1 + 1) - integral(r1 + 1, c0) + integral(r0, c0);
    level = sums / ((R - 2 * h) * (C - 2 * h));
    floor = 0;
    if isfield(core, 'levelFloor') && core.levelFloor > 0
      % No window's level below levelFloor times the image's: the mean of
      % the total over the image's inner part, as plainNormaliseEnergies.
      hi = core.groupHalfSize(g + 1);
      if rows - 2 * hi < 1 || cols - 2 * hi < 1
        hi = 0;
      end
      whole = mean(mean(totals{g + 1}(hi + 1:rows - hi, hi + 1:cols - hi)));
      whole(~(whole > 0)) = 1;
      floor = core.levelFloor * whole;
    end
    if floor > 0
      level = max(level, floor);
    else
      level(~(level > 0)) = 1;
    end
    levels{g + 1} = level;
  end
  searched = cell(1, bank.numFilters);
  for n = 1:N
    m = core.elements(n, 1);
    if isempty(searched{m + 1})
      % Positions no point of the search reaches give -1e10.
      maxima = spSearchMax(base, core.searchFilters{m + 1}, core.searchOffsets{m + 1});
      maxima(maxima == -Inf) = -1e10;
      searched{m + 1} = maxima;
    end
    best = searched{m + 1}(core.elements(n, 2) - 1 + tops, core.elements(n, 3) - 1 + lefts);
    if local
      r = best;
    else
      r = best ./ levels{group(m + 1) + 1};
      if opts.scorePower ~= 1
        r = r .^ opts.scorePower;
      end
    end
    term = core.weights(n) * spSaturate(r, core.saturation) + core.offsets(n);
    map = map + term;
    if wantTerms
      termMap(n, :) = term(:)';
    end
  end
end
