function result = spDemo(folder, outFolder)
% SPDEMO  The main job: learn a shared sketch and write its pictures.
%   spDemo() learns from the bundled example set (spExampleImages(10, 100,
%   100, 1): one outline, deformed and shifted a little in each image, on
%   clutter and noise), prints the module's progress lines and the
%   selected elements, says how many matched elements lie on the true
%   outline, and writes the pictures of spPictures into 'out'. The example
%   images are also written there, as out/images/image01.png ..., so that
%   the folder form can be tried on them.
%   spDemo(folder) learns from the image files in folder instead (see
%   spLearn for how they are read and brought to one size).
%   spDemo(folder, outFolder) writes into outFolder. An empty folder
%   argument means the example set. result is spLearn's result.
%
%   From a shell, in the repository:  make demo  or
%   make demo IMAGES=/path/to/folder  (OUT=folder changes the output).
%
%   See also spLearn, spPictures, spExampleImages.
  if nargin < 1
    folder = '';
  end
  if nargin < 2 || isempty(outFolder)
    outFolder = 'out';
  end
  opts = spDefaultOptions();
  started = tic;
  truth = [];
  if isempty(folder)
    K = 10; rows = 100; cols = 100; seed = 1;
    [images, truth] = spExampleImages(K, rows, cols, seed);
    fprintf('Example set: %d images of %d x %d, spExampleImages(%d, %d, %d, %d)\n', K, rows, cols, K, rows, cols, seed);
    imageFolder = fullfile(outFolder, 'images');
    if ~exist(imageFolder, 'dir')
      mkdir(imageFolder);
    end
    for k = 1:K
      imwrite(uint8(round(255 * min(1, max(0, images{k})))), fullfile(imageFolder, sprintf('image%02d.png', k)));
    end
    source = images;
  else
    fprintf('Images from %s\n', folder);
    source = folder;
  end
  bank = spFilterBank(opts);
  fprintf('Filters: %d = %d orientations x %d scales (half sizes %s) + %d centre-surround\n', ...
    bank.numFilters, opts.numOrientations, opts.numScales, mat2str(opts.halfSizes), opts.numSquareFilters);
  result = spLearn(source, opts);
  fprintf('Learned from %d images of %d x %d\n', numel(result.images), result.rows, result.cols);
  if ~isempty(truth)
    stats = spCompareOutline(result, truth);
    fprintf(['%d of %d oriented matches (%.0f%%) lie within 2 pixels of the true outline at an ' ...
      'orientation within one step'], stats.numOnOutline, stats.numOriented, 100 * stats.fraction);
    if stats.numSquare > 0
      fprintf('; %d of %d centre-surround matches lie within 2 pixels of it', stats.numSquareNear, stats.numSquare);
    end
    fprintf('\n');
  end
  files = spPictures(result, outFolder);
  where = outFolder;
  if ~isAbsolute(where)
    where = fullfile(pwd, where);
  end
  fprintf('Pictures written to %s:\n', where);
  for i = 1:numel(files)
    [~, name, ext] = fileparts(files{i});
    fprintf('  %s%s\n', name, ext);
  end
  if isempty(folder)
    fprintf('  images/ (the example images, for: make demo IMAGES=%s)\n', fullfile(outFolder, 'images'));
  end
  fprintf('Done in %.1f s\n', toc(started));
end

function yes = isAbsolute(path)
  yes = ~isempty(path) && (path(1) == '/' || path(1) == '\' || (numel(path) > 1 && path(2) == ':'));
end
