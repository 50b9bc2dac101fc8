function backgroundTable(dataFolder, toolkitFolder)
% BACKGROUNDTABLE  Make the toolkit's table of background response distributions.
%   backgroundTable(dataFolder, toolkitFolder) reads the photographs of
%   python3-skimage's data folder (dataFolder, e.g.
%   /usr/lib/python3/dist-packages/skimage/data; tools/backgroundTable.sh
%   unpacks the package and calls this) and writes
%   toolkitFolder/private/background/table.txt (writeBackgroundTable): for the default options and
%   64 x 64 windows, each filter's distribution of the saturated searched
%   response on those photographs (spBackgroundResponses, binned by
%   spBackgroundHistogram) at scale-up ratios 1, 1.5, 2, 2.56, 3.2 and 4
%   (workingSize ./ imageSize; 25 x 25 and 20 x 20 crops brought to 64 give
%   2.56 and 3.2). It also writes the small grey copies of four of them
%   that spBackground uses for other options, into private/background.
%   None of these photographs is used to measure detection.
  photos = {'camera.png', 'coffee.png', 'chelsea.png', 'rocket.jpg', 'motorcycle_left.png', ...
    'grass.png', 'gravel.png', 'brick.png'};
  bundled = {'camera.png', 'coffee.png', 'chelsea.png', 'rocket.jpg'};
  here = fileparts(mfilename('fullpath'));
  if nargin < 2
    toolkitFolder = fullfile(here, '..', 'toolkit');
  end
  addpath(toolkitFolder);
  private = fullfile(toolkitFolder, 'private');
  back = pwd();
  restore = onCleanup(@() cd(back));
  grey = cell(1, numel(photos));
  for i = 1:numel(photos)
    img = double(imread(fullfile(dataFolder, photos{i})));
    if size(img, 3) >= 3
      img = 0.2989 * img(:, :, 1) + 0.5870 * img(:, :, 2) + 0.1140 * img(:, :, 3);
    end
    grey{i} = img / 255;
  end
  opts = spDefaultOptions();
  opts.verbose = false;
  ratios = [1 1.5 2 2.56 3.2 4];
  cd(private);
  opts = spCheckOptions(opts);
  q = cell(1, numel(ratios));
  for i = 1:numel(ratios)
    values = spBackgroundResponses(grey, opts, [ratios(i) ratios(i)], [64 64], i);
    [centres, q{i}] = spBackgroundHistogram(values, opts.saturation);
    printf('ratio %.3g: %d samples a filter\n', ratios(i), numel(values{1}));
  end
  % Six significant digits, as the table has always been stored (the
  % calibration of every template depends on these values).
  for i = 1:numel(ratios)
    q{i} = str2double(strsplit(strtrim(sprintf(' %.6g', q{i})), ' '));
    q{i} = reshape(q{i}, [], numel(centres));
  end
  note = {'Background response distributions of the default options (spBackground), written', ...
    ['by tools/backgroundTable.m from the photographs ' strjoin(photos, ', ')], ...
    'of Debian''s python3-skimage; do not edit.'};
  folder = fullfile(private, 'background');
  if ~exist(folder, 'dir')
    mkdir(folder);
  end
  writeBackgroundTable(fullfile(folder, 'table.txt'), ratios, centres, q, note);
  for i = 1:numel(bundled)
    img = grey{strcmp(photos, bundled{i})};
    small = spResize(img, round(size(img) * (256 / max(size(img)))));
    [~, name] = fileparts(bundled{i});
    imwrite(uint8(round(255 * min(1, max(0, small)))), fullfile(folder, [name '.png']));
  end
end
