function [images, truth] = spExampleImages(K, rows, cols, seed)
% SPEXAMPLEIMAGES  A seeded example set: one outline, deformed, on clutter and noise.
%   [images, truth] = spExampleImages(K, rows, cols, seed) returns K grey
%   images (1 x K cell of rows x cols doubles, values about 0 .. 1) and, per
%   image, the true outline. Defaults: K = 10, rows = cols = 100, seed = 1.
%
%   Every image shows the same closed outline, a rounded three-lobed shape
%   with radius 0.28 * min(rows, cols) about the image centre,
%     r(t) = R * (1 + a3 cos(3 t) + a2 cos(2 t + 1)),  a3 = 0.2, a2 = 0.08,
%   drawn as a thin bright line (Gaussian profile, width 0.8 pixel). Per
%   image the shape is deformed (a3 and a2 change by about 0.02, it turns by
%   about 0.03 radian and scales by about 2 percent) and shifted by up to 2
%   pixels in rows and columns. Around it lie short straight segments of
%   random place, length (3 to 11 pixels), orientation and brightness
%   (clutter, one per 160 pixels), and Gaussian noise (standard deviation
%   0.1 of the outline's brightness) covers everything.
%
%   The numbers come from a fixed integer hash of (seed, part, index), so
%   the same arguments give the same images on every host, and the host's
%   random generator is neither used nor changed.
%
%   truth is a 1 x K struct array with fields
%     points        P x 2 outline points [row col] (1-based, spacing below
%                   a quarter pixel)
%     orientation   P x 1 direction of the outline at each point, as an
%                   angle theta in [0, pi) whose direction steps rows by
%                   cos(theta) and columns by sin(theta): the convention of
%                   the filter bank's orientations
%     shift         [row col] shift of this image's outline
%
%   See also spLearn, spCompareOutline.
  if nargin < 1 || isempty(K), K = 10; end
  if nargin < 2 || isempty(rows), rows = 100; end
  if nargin < 3 || isempty(cols), cols = rows; end
  if nargin < 4 || isempty(seed), seed = 1; end

  radius = 0.28 * min(rows, cols);
  centre = [(rows + 1) / 2, (cols + 1) / 2];
  numPoints = ceil(2 * pi * radius * 1.5 * 5);
  t = (0:numPoints - 1)' * (2 * pi / numPoints);
  images = cell(1, K);
  truth = struct('points', cell(1, K), 'orientation', cell(1, K), 'shift', cell(1, K));
  for k = 1:K
    g = gaussians(seed, 10 * k + 1, 4);
    u = spUniform(seed, 10 * k + 2, 2);
    a3 = 0.2 + 0.02 * g(1);
    a2 = 0.08 + 0.02 * g(2);
    turn = 0.03 * g(3);
    scale = 1 + 0.02 * g(4);
    shift = 2 * (2 * u' - 1);
    r = radius * scale * (1 + a3 * cos(3 * t) + a2 * cos(2 * t + 1));
    points = [centre(1) + shift(1) + r .* cos(t + turn), centre(2) + shift(2) + r .* sin(t + turn)];
    tangent = circshift(points, -1) - circshift(points, 1);
    orientation = mod(atan2(tangent(:, 2), tangent(:, 1)), pi);

    picture = splat(zeros(rows, cols), points, ones(numPoints, 1));

    numClutter = round(rows * cols / 160);
    cu = reshape(spUniform(seed, 10 * k + 3, 5 * numClutter), numClutter, 5);
    for i = 1:numClutter
      len = 3 + 8 * cu(i, 3);
      phi = pi * cu(i, 4);
      s = (-len / 2:0.25:len / 2)';
      mid = [0.5 + rows * cu(i, 1), 0.5 + cols * cu(i, 2)];
      segment = [mid(1) + s * cos(phi), mid(2) + s * sin(phi)];
      picture = splat(picture, segment, (0.4 + 0.6 * cu(i, 5)) * ones(numel(s), 1));
    end
    noise = reshape(gaussians(seed, 10 * k + 4, rows * cols), rows, cols);
    images{k} = 0.2 + 0.6 * (picture + 0.1 * noise);
    truth(k).points = points;
    truth(k).orientation = orientation;
    truth(k).shift = shift;
  end
end

function g = gaussians(seed, stream, n)
% Standard normal numbers by the Box-Muller transform of two uniform streams.
  u = spUniform(seed, stream, 2 * n);
  g = sqrt(-2 * log(u(1:n))) .* cos(2 * pi * u(n + 1:end));
end

function picture = splat(picture, points, amplitude)
% Draws a line through dense points: every pixel within 3 of a point takes
% the largest of amplitude * exp(-d^2 / (2 * 0.8^2)) over the points, d its
% distance to the point, if that is above what the pixel holds.
  [rows, cols] = size(picture);
  [dr, dc] = ndgrid(-3:3, -3:3);
  pr = round(points(:, 1)) + dr(:)';
  pc = round(points(:, 2)) + dc(:)';
  d2 = (pr - points(:, 1)) .^ 2 + (pc - points(:, 2)) .^ 2;
  value = amplitude .* exp(-d2 / (2 * 0.8 ^ 2));
  inside = pr >= 1 & pr <= rows & pc >= 1 & pc <= cols;
  index = pr(inside) + (pc(inside) - 1) * rows;
  drawn = accumarray(index(:), value(inside), [rows * cols, 1], @max);
  picture(:) = max(picture(:), drawn);
end
