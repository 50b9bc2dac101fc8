function template = spTemplate(result, fitOpts)
% SPTEMPLATE  The compact, reusable template of a learned shared sketch.
%   template = spTemplate(result) takes the result of spLearn and keeps only
%   what is needed to score new images (spScore) and to find the object in
%   a larger image (spDetect): a few kilobytes, where result holds every
%   map. It survives save and load (plain numbers, strings and structs):
%     save('template.mat', 'template');  s = load('template.mat');
%     scores = spScore(s.template, images);
%
%   Fields of template:
%     elements     N x 4, one row per selected element in selection order:
%                  filter (numbered from 0), row, column (from 1, in the
%                  working size) and the average score per image the
%                  module printed for it
%     numElements  N
%     imageSize    [rows cols] the learning images were brought to (see
%                  spLearn); new images are brought to the same size
%     workingSize  [rows cols] they were filtered at: imageSize, scaled up
%                  when its shorter side is below opts.minImageSide
%     opts         every option used in learning (spDefaultOptions); with
%                  imageSize they rebuild the filter bank (spFilterBank)
%                  and prepare new images exactly as the learning images
%                  were prepared
%     numImages    K, the number of learning images
%
%     weights      N x 1, offsets N x 1: element n adds weights(n) * v +
%                  offsets(n) to a score, v its saturated best response
%                  within its search (see spScore). A template made before
%                  these fields existed has neither and scores with 1 and
%                  0: the plain sum of the saturated responses
%     calibration  how the weights were fitted (below)
%     levelFloor   in detection, no window's level (the mean energy its
%                  responses are divided by) is taken below levelFloor
%                  times the photograph's level at that scale, so that a
%                  nearly flat window (a dark curtain, a plain wall) is not
%                  scaled up until its noise looks like the object. A
%                  template without it (made before it existed) uses 0.
%                  Scores of crops do not change: a crop is its own window
%
%   Calibration (the default, from the learning images alone): each
%   element's term is the log-likelihood ratio of object against generic
%   background, log p(v) / q(v). q is the distribution of the element's
%   filter's searched, normalised and saturated response on natural
%   photographs without the object (spBackground: a stored table for the
%   default options, computed from bundled photographs otherwise); p is the
%   exponential tilt q(v) exp(w v) / Z(w) whose mean equals the element's
%   mean response over the learning images, so the term is w v - log Z(w):
%   positive where the response is typical of the object, negative where
%   it is typical of background. A score is the log-likelihood ratio of the
%   window (the elements taken as independent); 0 is even odds.
%
%   template = spTemplate(result, opts) takes options (missing fields take
%   these defaults):
%     calibration     'background'  or 'none': weights 1 and offsets 0 (the
%                          plain sum of the saturated responses)
%     negatives       'background'  images without the object: the first
%                          backgroundPhotos photographs of the background
%                          set (spBackgroundSet: photographs without people
%                          from Debian packages, which make build fetches
%                          into build/backgroundImages; a missing set is
%                          sharedPursuit:noBackgroundSet naming the command
%                          that fetches it), or a folder, a cell or an array
%                          of your own, as spLearn takes images; 'none' (or
%                          []) fits against none, and calibration 'none'
%                          and a template of no element fit against none
%                          either (neither needs the set). The template
%                          then gains the addElements candidate elements
%                          (every filter at every third pixel) whose
%                          responses best part the learning images from
%                          windows of these images, and all weights are
%                          refitted by logistic regression (class balanced,
%                          L2 regularised, the bias split over the offsets)
%                          on the elements' responses in the learning images
%                          against those windows (negWindows windows of a
%                          large image, at seeded places and sizes the
%                          same on every host; a small image whole); then
%                          for each of miningRounds rounds the best
%                          negWindows detections (as spDetect finds them)
%                          on each large negative image that score above
%                          -1 (wrong or within the loss's margin) join as
%                          hard negatives and the fit is repeated (a crop
%                          set needs no rounds). The compiled engine does
%                          the refit (spTemplateCore('negatives', ...));
%                          Python's template(negatives=...) makes the
%                          same call and gives the same template.
%                          A score is then the log odds of object against
%                          those images. With the defaults, 50 face crops
%                          learn in about 10 s on 15 cores, and the
%                          average precision on the face photographs
%                          measured rises from 0.16 to 0.45
%                          (docs/measurements.md).
%     backgroundPhotos  16  photographs of the background set that negatives
%                          'background' takes (more did not pay: 40 and
%                          113 found no more faces, at 2.5 and 7 times the
%                          time)
%     regularisation  0.3  L2 strength (on the class-balanced mean log loss;
%                          1 found fewer faces with many added elements)
%     addElements     300  candidate elements added before the refit (100
%                          found fewer faces; more find more, but each
%                          element costs detection time: 300 detect in 1.5
%                          times the time of 100)
%     miningRounds    2    rounds of hard negatives (0 and 1 found fewer
%                          faces on the photographs measured; one round
%                          alone is unstable)
%     negWindows      20   windows a negative image, and hard ones a round
%     levelFloor      0.5  template.levelFloor, from 0 (none) to 1 (on the
%                          face sheet measured: 0 0.460, 0.2 0.475, 0.5
%                          0.482, 0.75 0.486, 1 0.330 average precision)
%
%   A template of fewer than 10 elements finds little: a warning
%   (sharedPursuit:fewElements) says so and names the remedy.
%
%   Anything but a result of spLearn (a template, [], a struct with missing
%   or broken fields) is an error, sharedPursuit:badResult, naming what is
%   wrong.
%
%   See also spLearn, spScore, spDetect.
  result = spCheckResult(result, 'spTemplate');
  template = struct();
  template.elements = double(result.selections);
  if isempty(template.elements)
    template.elements = zeros(0, 4);
  end
  template.numElements = size(template.elements, 1);
  if isfield(result, 'inputSize')
    template.imageSize = result.inputSize;
  else
    template.imageSize = [result.rows result.cols];
  end
  template.workingSize = [result.rows result.cols];
  opts = result.opts;
  opts.imageSize = template.imageSize;
  opts.verbose = false;
  template.opts = opts;
  template.numImages = numel(result.images);
  if nargin < 2
    fitOpts = [];
  end
  N = template.numElements;
  copts = calibrationOptions(fitOpts, N);
  template.weights = ones(N, 1);
  template.offsets = zeros(N, 1);
  template.calibration = 'none';
  template.levelFloor = copts.levelFloor;
  if N < 10
    warning('sharedPursuit:fewElements', ['the template has only %d elements and will find little: learn again ' ...
      'with a lower opts.stopThreshold (now %g) or a larger opts.maxSelections (now %g); with small crops keep ' ...
      'opts.minImageSide at 64 or more, so that the filters and their search have room'], ...
      N, template.opts.stopThreshold, template.opts.maxSelections);
  end
  if strcmp(copts.calibration, 'none') || N == 0
    % The plain template: weights 1 and offsets 0 score the sum of the
    % saturated responses (with the level floor).
    return;
  end
  stack = cat(3, result.images{:});
  raw = spRawTerms(template, stack);
  bg = spBackground(template.opts, template.imageSize, template.workingSize);
  % Each element's exponential tilt of its filter's background distribution
  % to its mean response, by the compiled engine (as for Python).
  [template.weights, template.offsets] = spRunCore('calibrate', raw, template.elements(:, 1), bg.q, bg.centres);
  template.calibration = sprintf('background (%s)', bg.source);
  if ~isempty(copts.negatives) || iscell(copts.negatives)
    % An empty cell names no negative image: the engine says so.
    template = fitNegatives(template, copts, stack);
  end
end

function copts = chooseNegatives(copts, numElements)
% 'background' (the default) takes the first backgroundPhotos photographs
% of the background set (spBackgroundSet), except with calibration 'none',
% which keeps no weights to refit, or for a template of no element, which
% has none; 'none' or [] fits no negatives.
  copts.source = '';
  if ischar(copts.negatives) && strcmp(copts.negatives, 'none')
    copts.negatives = [];
  elseif ischar(copts.negatives) && strcmp(copts.negatives, 'background')
    copts.negatives = [];
    if ~strcmp(copts.calibration, 'none') && numElements > 0
      files = spBackgroundSet([], copts.backgroundPhotos);
      copts.negatives = cellfun(@readPhoto, files, 'UniformOutput', false);
      copts.source = sprintf('%d photograph%s of the background set, ', numel(files), spPlural(numel(files)));
    end
  end
end

function image = readPhoto(file)
% A photograph of the background set; one that cannot be read is named
% (as Python's template names it).
  try
    image = imread(file);
  catch err
    error('sharedPursuit:noImages', 'cannot read "%s" as an image (%s)', file, err.message);
  end
end

function copts = calibrationOptions(opts, numElements)
  copts = spMergeOptions(opts, spOptionTable('defaults', 'template'), 'spTemplate');
  spOptionTable('check', 'template', copts);
  copts = chooseNegatives(copts, numElements);
  if strcmp(copts.calibration, 'none') && ~isempty(copts.negatives)
    error('sharedPursuit:badOption', 'negatives refit the background calibration: not with calibration ''none''');
  end
end

function template = fitNegatives(template, copts, stack)
% The refit against the negatives, by the compiled engine
% (toolkitEngine/negativeFit.cpp): windows of the negatives, the added
% elements, the logistic fit and the mining rounds. The photographs are
% read here and brought to grey once.
  if iscell(copts.negatives) && isempty(copts.negatives)
    raw = {};
  else
    raw = spReadImages(copts.negatives, struct('verbose', false));
  end
  greys = cellfun(@spGrey, raw, 'UniformOutput', false);
  opts = template.opts;
  fit = struct('imageSize', double(template.imageSize), 'numOrientations', opts.numOrientations, ...
    'numScales', opts.numScales, 'L', opts.L, 'J', opts.J, 'regularisation', copts.regularisation, ...
    'addElements', copts.addElements, 'miningRounds', copts.miningRounds, 'negWindows', copts.negWindows);
  core = spCoreModel(template, spFilterBank(opts, false));
  [added, template.weights, template.offsets, counts] = spRunCore('negatives', stack, core, greys, fit);
  template.elements = [template.elements; added];
  template.numElements = size(template.elements, 1);
  template.calibration = sprintf('%s; negatives: %s%d windows of which %d hard, %d elements added, regularisation %g', ...
    template.calibration, copts.source, counts(1), counts(2), size(added, 1), copts.regularisation);
end
