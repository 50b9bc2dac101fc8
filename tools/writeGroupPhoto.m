function writeGroupPhoto(demoFolder, outFile)
% WRITEGROUPPHOTO  A 1280 x 960 grey photograph sheet of people, for detection.
%   writeGroupPhoto(demoFolder, outFile) reads nine photographs of the
%   demo album of Debian's kphotoalbum package (demoFolder, its
%   usr/share/kphotoalbum/demo after dpkg -x), makes each grey (0.2989 R +
%   0.5870 G + 0.1140 B), scales it (bilinear, after a Gaussian blur of
%   sigma 0.4 / factor against aliasing) to cover its 320-row cell of a 3 x
%   3 grid and crops it about its centre, and writes the sheet as an 8-bit
%   grey PNG. bench/data/groupFaces.csv holds its faces' boxes, labelled by
%   hand. tools/realImages.sh fetches the package and calls this.
  files = {'bar55', 'bar55_2', 'qt-logo'; 'pool', 'cold_water', 'new_wave_2'; ...
    'jesper_2', 'anne_helene', 'new_wave_1'};
  widths = [427 426 427];
  sheet = zeros(960, 1280);
  for i = 1:3
    for j = 1:3
      a = double(imread(fullfile(demoFolder, [files{i, j} '.jpg']))) / 255;
      g = 0.2989 * a(:, :, 1) + 0.5870 * a(:, :, 2) + 0.1140 * a(:, :, 3);
      cell = cover(g, [320 widths(j)]);
      sheet((i - 1) * 320 + (1:320), sum(widths(1:j - 1)) + (1:widths(j))) = cell;
    end
  end
  imwrite(uint8(round(255 * min(1, max(0, sheet)))), outFile);
end

function out = cover(img, target)
  [r, c] = size(img);
  factor = max(target(1) / r, target(2) / c);
  sigma = 0.4 / factor;
  w = ceil(3 * sigma);
  k = exp(-(-w:w) .^ 2 / (2 * sigma ^ 2));
  k = k / sum(k);
  img = conv2(k, k, img, 'same') ./ conv2(k, k, ones(r, c), 'same');
  nr = max(target(1), round(r * factor));
  nc = max(target(2), round(c * factor));
  rr = min(max(((1:nr) - 0.5) * (r / nr) + 0.5, 1), r);
  cc = min(max(((1:nc) - 0.5) * (c / nc) + 0.5, 1), c);
  [C, R] = meshgrid(cc, rr);
  scaled = interp2(img, C, R, 'linear');
  r0 = floor((nr - target(1)) / 2);
  c0 = floor((nc - target(2)) / 2);
  out = scaled(r0 + (1:target(1)), c0 + (1:target(2)));
end
