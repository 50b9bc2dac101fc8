function stats = spCompareOutline(result, truth, maxDistance, maxSteps)
% SPCOMPAREOUTLINE  How many matched elements lie on the true outline.
%   stats = spCompareOutline(result, truth) compares the per-image matches of
%   spLearn's result with the outlines of spExampleImages. An oriented
%   element, as matched in image k, counts as on the outline when some
%   outline point of image k lies within maxDistance (default 2) pixels of
%   its position and has an orientation within maxSteps (default 1) steps
%   of pi / numOrientations of the element's, orientations compared modulo
%   pi. Square filters have no orientation: they are left out of the
%   fraction and reported apart (how many, and how many lie within
%   maxDistance of the outline).
%
%   Fields of stats:
%     fraction        on-outline oriented matches / all oriented matches
%                     (NaN when there are none)
%     numOriented     number of oriented matches (elements x images)
%     numOnOutline    of those, on the outline
%     onOutline       N x K logical, false for square filters
%     numSquare       number of square-filter matches
%     numSquareNear   of those, within maxDistance of the outline
%
%   See also spExampleImages, spLearn.
  if nargin < 3 || isempty(maxDistance), maxDistance = 2; end
  if nargin < 4 || isempty(maxSteps), maxSteps = 1; end
  bank = result.bank;
  step = pi / bank.numOrientations;
  [N, ~, K] = size(result.matches);
  if N == 0
    K = numel(truth);
  end
  onOutline = false(N, K);
  isSquare = false(N, K);
  near = false(N, K);
  for k = 1:K
    points = truth(k).points;
    for n = 1:N
      m = result.matches(n, 1, k);
      d2 = (points(:, 1) - result.matches(n, 2, k)) .^ 2 + (points(:, 2) - result.matches(n, 3, k)) .^ 2;
      nearby = d2 <= maxDistance ^ 2 + 1e-9;
      near(n, k) = any(nearby);
      if bank.isSquare(m + 1)
        isSquare(n, k) = true;
      else
        turn = mod(truth(k).orientation(nearby) - bank.orientation(m + 1) + pi / 2, pi) - pi / 2;
        onOutline(n, k) = any(abs(turn) <= maxSteps * step * (1 + 1e-9));
      end
    end
  end
  stats = struct();
  stats.numOriented = sum(~isSquare(:));
  stats.numOnOutline = sum(onOutline(:));
  stats.fraction = stats.numOnOutline / stats.numOriented;
  if stats.numOriented == 0
    stats.fraction = NaN;
  end
  stats.onOutline = onOutline;
  stats.numSquare = sum(isSquare(:));
  stats.numSquareNear = sum(near(:) & isSquare(:));
end
