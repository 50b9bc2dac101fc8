function [in, bank, work] = spPrepare(images, opts, bank)
% SPPREPARE  The 28 inputs of sharedPursuit for a set of images.
%   [in, bank] = spPrepare(images, opts) filters the images and returns in,
%   a 1 x 28 cell ready for sharedPursuit(in{:}), and the filter bank used
%   (spFilterBank(opts)). images is a cell of grey (or colour) images, a
%   rows x cols x K array or a folder name, brought to one size as spLearn
%   describes; opts holds options of spDefaultOptions (missing fields take
%   the defaults). spPrepare(images, opts, bank) reuses a bank made with the
%   same options (one made for other options is an error,
%   sharedPursuit:badFilterBank, naming what differs).
%
%   [in, bank, work] = spPrepare(...) also returns work, with fields images
%   (the normalised images that were filtered), names, numImages, rows,
%   cols (the working size), moduleNumScales, inputSize (the size the
%   images were brought to before scaling up) and notices (the lines on
%   skipped and resized images, printed with opts.verbose).
%
%   Before filtering it stops with an error naming the cause and the remedy
%   on an option it cannot use (sharedPursuit:badOption), when the folder
%   holds no readable image (sharedPursuit:noImages,
%   sharedPursuit:noReadableImages), when an image is complex, has more
%   than 3 dimensions or NaN or Inf pixels (sharedPursuit:badImage, naming
%   the image and the count; a numeric array of images is a rows x cols x K
%   stack of grey images), when the images are too small for the
%   filters and the search range L (sharedPursuit:imageTooSmall, with the
%   smallest size that works) or when the arrays, with the filter bank's
%   pair tables, would not fit in the memory the process can use (free
%   memory, or the room under its address-space or data-size limit when
%   that is smaller; sharedPursuit:notEnoughMemory; above half of it a warning,
%   sharedPursuit:largeMemory). An unreadable file is skipped with a warning
%   (sharedPursuit:unreadableImage). With opts.verbose, filtering that takes
%   more than about two seconds prints its progress: images done, time
%   elapsed and the time still expected.
%
%   What it computes, per image k (numbered from 0) and filter m:
%     0. when the images' shorter side is below opts.minImageSide (64), all
%        are scaled up (bilinear) until it reaches it: the working size, in
%        which the module's rows and columns count;
%     1. the image is normalised to zero mean and unit standard deviation;
%     2. sine and cosine responses: the 2-D correlation of the normalised
%        image with the filter's sine and cosine kernels, exactly as passed
%        to the module, 'same' size, zeros outside the image (computed by
%        the compiled engine, spTemplateCore('filterImages', ...), through
%        the FFT for kernels larger than 5 x 5; equal to the direct sum to
%        rounding);
%     3. energy E = sine^2 + cosine^2;
%     4. score = (E / N) ^ scorePower, where N depends on
%        opts.normalisation:
%          'image'  the mean of E over the filters of the filter's group and
%                   the positions whose window lies inside the image;
%          'local'  the same mean taken over a box of half size
%                   localHalfSize about each position (positions near the
%                   border use the part of the box inside the image), plus
%                   a tenth of the 'image' mean so that flat areas do not
%                   divide by nearly zero.
%        A group is the numOrientations filters of one scale; a square
%        filter is scored against the group of the scale with its half size
%        (the mean is over that scale's oriented filters), or alone when no
%        scale has its half size.
%
%   The inputs, in order (cells are column-major, as the module reads them):
%     in{1..4}   K, M, numOrientations, numSquareFilters
%     in{5..7}   K x M cells of sine responses, cosine responses and scores
%     in{8..11}  the M x M pair tables sin-sin, sin-cos, cos-sin, cos-cos of
%                the bank
%     in{12}     1 x M half sizes; in{13}, in{14} rows, cols
%     in{15..17} 1 x M cells of sine kernels, cosine kernels, templates
%     in{18}     common sketch; in{19} (S+1) x 1 cell of common scale sketches
%     in{20}     K x 1 cell of reconstructions
%     in{21}     (S+1) x K cell of per-image scale sketches
%     in{22}     K x 1 cell of per-image sketches
%     in{23..28} L, J, maxSelections, overlapThreshold, saturation,
%                stopThreshold
%   with S = bank.moduleNumScales. Every array the module writes (responses,
%   scores, sketches, reconstructions) is made by its own computation or
%   zeros() call, so each owns its memory: the module writes in place.
%
%   See also spLearn, spFilterBank, sharedPursuit.
  if nargin < 2
    opts = [];
  end
  opts = spCheckOptions(opts);
  % The bank is made, or a given one checked, after the images are read and
  % their size and memory checked, so that a bad call stops at once.
  given = nargin >= 3 && ~(isempty(bank) && isnumeric(bank));
  if given
    spCheckFilterBank(bank, opts);
    sizes = bank;
  else
    M = opts.numOrientations * opts.numScales + opts.numSquareFilters;
    sizes = struct('halfSizes', [kron(opts.halfSizes, ones(1, opts.numOrientations)), opts.squareHalfSizes], ...
      'numFilters', M, 'moduleNumScales', floor((1 + M) / opts.numOrientations), 'pairBytes', spTemplateCore('sizes', 'bank', spSizeOptions(opts)));
  end
  [images, names, notices] = spCommonSize(images, opts, sizes);
  if ~given
    bank = spFilterBank(opts);
  end
  K = numel(images);
  inputSize = size(images{1});
  workingSize = spWorkingSize(inputSize, opts);
  if ~isequal(workingSize, inputSize)
    for k = 1:K
      images{k} = spResize(images{k}, workingSize);
    end
  end
  [rows, cols] = size(images{1});
  M = bank.numFilters;
  S = bank.moduleNumScales;
  % Zero mean and unit deviation, image by image, by the compiled engine
  % (the same bits as Python's preparation).
  stack = zeros(rows, cols, K);
  for k = 1:K
    stack(:, :, k) = images{k};
  end
  stack = spTemplateCore('normalise', stack);
  for k = 1:K
    images{k} = stack(:, :, k);
  end
  progress = spProgress(sprintf('Filtering %d image%s', K, repmat('s', 1, K ~= 1)), 'images', K, opts.verbose);
  % The maps come as the module's K x M cells, each its own array.
  [score, ~, ~, ~, sine, cosine] = spFilterScores(stack, bank, opts, [], progress, true, 'images');
  spProgress(progress, 'finished');

  at = spInputPositions();
  in = cell(1, 28);
  in{at.numImages} = K;
  in{at.numFilters} = M;
  in{at.numOrientations} = bank.numOrientations;
  in{at.numSquareFilters} = bank.numSquareFilters;
  in{at.sineResponses} = sine;
  in{at.cosineResponses} = cosine;
  in{at.scoreMaps} = score;
  in{at.pairSinSin} = bank.pairSinSin;
  in{at.pairSinCos} = bank.pairSinCos;
  in{at.pairCosSin} = bank.pairCosSin;
  in{at.pairCosCos} = bank.pairCosCos;
  in{at.halfSizes} = bank.halfSizes + 0;
  in{at.rows} = rows;
  in{at.cols} = cols;
  in{at.sineKernels} = bank.sineKernels;
  in{at.cosineKernels} = bank.cosineKernels;
  in{at.templates} = bank.templates;
  in{at.commonSketch} = zeros(rows, cols);
  in{at.commonScaleSketches} = cell(S + 1, 1);
  for q = 1:S + 1
    in{at.commonScaleSketches}{q} = zeros(rows, cols);
  end
  in{at.reconstructions} = cell(K, 1);
  in{at.imageSketches} = cell(K, 1);
  in{at.imageScaleSketches} = cell(S + 1, K);
  for k = 1:K
    in{at.reconstructions}{k} = zeros(rows, cols);
    in{at.imageSketches}{k} = zeros(rows, cols);
    for q = 1:S + 1
      in{at.imageScaleSketches}{q, k} = zeros(rows, cols);
    end
  end
  in{at.L} = opts.L;
  in{at.J} = opts.J;
  in{at.maxSelections} = opts.maxSelections;
  in{at.overlapThreshold} = opts.overlapThreshold;
  in{at.saturation} = opts.saturation;
  in{at.stopThreshold} = opts.stopThreshold;

  work = struct('images', {images}, 'names', {names}, 'numImages', K, ...
    'rows', rows, 'cols', cols, 'moduleNumScales', S, 'inputSize', inputSize, 'notices', {notices});
end
