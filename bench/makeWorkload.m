function makeWorkload(file, size)
% MAKEWORKLOAD  Write a benchmark workload prepared by the toolkit to FILE.
%   makeWorkload(FILE) writes the standard workload: K = 20 example images of
%   128 x 128, 16 orientations at 2 scales plus 2 square filters, L = 3,
%   J = 1, 60 selections. makeWorkload(FILE, 'large') writes K = 40 images
%   of 200 x 200 with J = 2 and 80 selections. The other options are the
%   toolkit's defaults. Needs the toolkit (spDefaultOptions, spExampleImages,
%   spPrepare) on the path; the file format is described in writeWorkload.
  if nargin < 2
    size = 'standard';
  end
  opts = spDefaultOptions();
  opts.numOrientations = 16;
  opts.numScales = 2;
  opts.numSquareFilters = 2;
  opts.L = 3;
  switch size
    case 'standard'
      K = 20; rows = 128; cols = 128; opts.J = 1; opts.maxSelections = 60;
    case 'large'
      K = 40; rows = 200; cols = 200; opts.J = 2; opts.maxSelections = 80;
    otherwise
      error('makeWorkload:size', 'unknown size %s', size);
  end
  opts.imageSize = [rows cols];   % keep the stated size (the default shrinks to 160)
  [images, ~] = spExampleImages(K, rows, cols, 1);
  [in, ~] = spPrepare(images, opts);
  writeWorkload(file, in);
end
