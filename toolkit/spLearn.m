function result = spLearn(images, opts)
% SPLEARN  Learn a shared sketch from a set of images in one call.
%   result = spLearn(images, opts) brings the images to one size, filters
%   them (spPrepare), runs sharedPursuit and collects what it wrote.
%   images: a cell of grey (or colour) images, a rows x cols x K array, or
%   the name of a folder of image files (every file with an image
%   extension: png, jpg, jpeg, tif, tiff, bmp, gif, pgm, ppm, pbm, pnm, in
%   sorted name order; one imread cannot read is skipped with a warning and
%   counted in a notice). Colour
%   becomes grey; all images are brought to opts.imageSize or, when that is
%   [], to the size of the first image shrunk so that its longer side is at
%   most opts.maxImageSide (160): an image of another size is scaled by the
%   smallest factor that lets it cover that size and cropped about its
%   centre. opts: options of spDefaultOptions; missing fields, or a missing
%   opts, take the defaults. With opts.verbose (the default) the module's
%   progress lines show as each pass ends, preceded by a line naming the
%   run and followed by the summary line and the selections; long filtering
%   shows its progress, and notices say what was skipped or resized.
%
%   It stops at once, before any filtering, on an option it cannot use
%   (sharedPursuit:badOption, naming the option, the value and the accepted
%   range; spDefaultOptions lists them), when the sharedPursuit module is
%   not on the path (sharedPursuit:moduleNotFound, with the commands that
%   build it and add it), and on the errors spPrepare lists (no readable
%   image, an image with NaN, Inf or complex pixels, images too small, not
%   enough memory).
%
%   Fields of result (images and filters numbered from 0 where the module
%   numbers them):
%     selections          N x 4: per committed element the filter, row,
%                         column and average score per image
%     matches             N x 3 x K: matches(n, :, k + 1) the filter, row and
%                         column of element n as matched in image k
%     numSelections       N
%     commonSketch        rows x cols: the templates of the selected
%                         elements, stamped by maximum
%     commonScaleSketches (S+1) x 1 cell: the same per scale slot (slot q
%                         holds filters q*numOrientations ..; the square
%                         filters sit in the slot after the last scale)
%     imageSketches       K x 1 cell: per image the templates at the matches
%     imageScaleSketches  (S+1) x K cell: the same per scale slot
%     reconstructions     K x 1 cell: per image the sum of the matched
%                         elements' kernels weighted by their responses
%     images              1 x K cell: the normalised images that were filtered
%     residualSine, residualCosine   K x M cells: the responses after the
%                         matched elements were explained away
%     scores              K x M cell: the score maps after the pursuit
%     progress            the text the module printed (one line per pass),
%                         exactly as printed
%     summary             one line on how the run ended: at maxSelections,
%                         or at the threshold with the best remaining
%                         average score, and how many elements were kept
%     notices             lines on skipped and resized images
%     opts, bank          the options and the filter bank used
%     names               file names of the images (folder input)
%     rows, cols          the size the images were filtered at
%     inputSize           [rows cols] they were brought to before small
%                         images were scaled up (opts.minImageSide)
%
%   When no element is selected, a warning (sharedPursuit:nothingSelected)
%   gives the best average score against stopThreshold.
%
%   Example:
%     images = spExampleImages(8, 100, 100, 1);
%     result = spLearn(images);
%     spPictures(result, 'out');
%
%   See also spDefaultOptions, spPrepare, spPictures, spDemo.
  if nargin < 2
    opts = [];
  end
  opts = spCheckOptions(opts);
  spCheckModule();
  % The tables a detection kept for its next call are given back: learning
  % needs the memory, and its check counts on it.
  spTemplateCore('release');
  [in, bank, work] = spPrepare(images, opts);
  at = spInputPositions();
  header = sprintf(['Pursuit over %d images of %d x %d with %d filters, one line per pass ' ...
    '(count:  (num = filter   x = row   y = column) --> average score per image):\n'], ...
    work.numImages, work.rows, work.cols, bank.numFilters);
  [selections, matches, progress] = spRunModule(in, opts.verbose, header);
  K = work.numImages;
  S = work.moduleNumScales;
  if isempty(selections)
    matches = zeros(0, 3, K);
    best = regexp(progress, '--> (\S+)\s*$', 'tokens', 'once');
    if isempty(best)
      best = {'?'};
    end
    if str2double(best{1}) > 0
      advice = sprintf('Lower opts.stopThreshold (scores lie between 0 and opts.saturation = %g).', opts.saturation);
    else
      advice = 'The images give no filter responses: are they blank?';
    end
    warning('sharedPursuit:nothingSelected', ['no element selected: the best average score per image, %s, ' ...
      'is not above stopThreshold = %g. %s'], best{1}, opts.stopThreshold, advice);
  end

  result = struct();
  result.selections = selections;
  result.matches = matches;
  result.numSelections = size(selections, 1);
  result.commonSketch = in{at.commonSketch};
  result.commonScaleSketches = in{at.commonScaleSketches};
  result.imageSketches = in{at.imageSketches};
  result.imageScaleSketches = reshape(in{at.imageScaleSketches}, S + 1, K);
  result.reconstructions = in{at.reconstructions};
  result.images = work.images;
  result.residualSine = in{at.sineResponses};
  result.residualCosine = in{at.cosineResponses};
  result.scores = in{at.scoreMaps};
  result.progress = progress;
  result.summary = spRunSummary(progress, result.numSelections, opts, K);
  result.notices = work.notices;
  result.opts = opts;
  result.bank = bank;
  result.names = work.names;
  result.rows = work.rows;
  result.cols = work.cols;
  result.inputSize = work.inputSize;

  if opts.verbose
    fprintf('%s\n', result.summary);
    fprintf('%d elements selected (filter numbers from 0, rows and columns from 1):\n', result.numSelections);
    fprintf('   n  filter  scale  orientation   row   col   score\n');
    for n = 1:result.numSelections
      m = selections(n, 1);
      if bank.isSquare(m + 1)
        kind = sprintf('square %d', m - bank.numOrientations * bank.numScales);
        fprintf('%4d  %6d  %-19s  %4d  %4d  %6.3f\n', n, m, kind, selections(n, 2), selections(n, 3), selections(n, 4));
      else
        fprintf('%4d  %6d  %5d  %8.1f deg  %4d  %4d  %6.3f\n', n, m, bank.slot(m + 1), ...
          bank.orientation(m + 1) * 180 / pi, selections(n, 2), selections(n, 3), selections(n, 4));
      end
    end
  end
end
