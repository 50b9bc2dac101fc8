function det = spDetect(template, image, opts, drawOpts)
% SPDETECT  Find a learned object in a larger image, at many sizes.
%   det = spDetect(template, image) slides the template of spTemplate over
%   image (a grey or colour image, or the name of an image file) at every
%   translation and at every default scale, scores each placement as
%   spScore scores an image, and lists the placements in score order that
%   overlap no better one: a photograph with many objects gives one
%   detection per object. A placement's score is the sum over the
%   elements of each element's term, its saturated best response within
%   its local search, the element placed at its learned row and column
%   inside the window (times the template's per-element weight plus its
%   offset, when the template has them). Each window is normalised as a
%   learning image was: with normalisation 'image' the energies are
%   divided by their mean over the window's inner part (the positions
%   whose filter window lies inside it), so a placement scores what the
%   same crop, given to spScore, would score, exactly when the template's
%   working size equals its image size and up to the resampling of the
%   crop otherwise.
%
%   The work runs in the compiled template core (spTemplateCore, built by
%   "make build" with the module), for all scales in one call, on all cores
%   (SHAREDPURSUIT_THREADS=n for n threads; the results are the same on
%   any number). A detection that takes over 2 s prints progress lines: a
%   line a scale, and within a large scale made in bands a line a band
%   (at most one a second). The core keeps its tables for the next photo of
%   the same size (spTemplateCore('release') gives them back).
%
%   det = spDetect(template, image, opts) takes options (missing fields
%   take these defaults):
%     scales         []    sizes of the object in the image, as multiples
%                          of template.imageSize; at scale s the image is
%                          resampled by template.workingSize ./
%                          template.imageSize / s, so that an object of that
%                          size comes to the template's working size. []:
%                          from 1 (the template's own size) in steps of
%                          2^(1/4) up to the largest scale whose object
%                          still fits the image's shorter side
%     threshold      -Inf  placements scoring below it are not listed
%     numDetections  100   at most this many detections are listed
%                          (Inf: every placement at or above threshold
%                          that survives the overlap rule)
%     maxOverlap     0.3   a further detection's box may overlap a better
%                          one by at most this intersection over union
%                          (0: not at all)
%     file           ''    when given, det.picture is written there as PNG
%     scoreMaps      false true: det.scoreMaps and det.scoreMap hold every
%                          placement's score (one double a placement at
%                          every scale: about 1 GB for the scale 1 map of a
%                          5120 x 3840 photograph); false: they are empty,
%                          and the detection holds no map (its memory is
%                          bounded by its bands of tiles, not the photo;
%                          a template learned with normalisation 'local'
%                          holds each scale whole, and spDetect's memory
%                          check counts it so)
%
%   det = spDetect(template, image, det) draws det.picture for an existing
%   det (of the same image) without detecting again, for instance with
%   det.detections cut to the best 30 rows; spDetect(template, image, det,
%   struct('file', name)) writes it too.
%
%   An image smaller than the object at every scale has no placement:
%   det.detections is empty and det.score is -Inf. Pixels must be finite
%   (sharedPursuit:badImage otherwise).
%
%   Fields of det:
%     detections   D x 6, one row per detection, best first: score, box
%                  [top row, left column, height, width] in the pixels of
%                  image (rounded) and scale
%     score        the best detection's score (-Inf when none)
%     box          its box
%     scale        its scale
%     scoreMap     (with opts.scoreMaps) the scores of every placement at the best detection's
%                  scale: scoreMap(r, c) for the window whose top-left
%                  pixel is pixel (r, c) of image (at a scale other than
%                  the template's, the window starts at the nearest pixel
%                  of the resampled image)
%     scoreMaps    (with opts.scoreMaps) one such map per scale (cell;
%                  zeros(0, 0) where the object does not fit the image);
%                  without it {} and scoreMap zeros(0, 0)
%     scales       the scales searched
%     picture      rows x cols x 3 uint8 (what imwrite and an image
%                  viewer take, a third of a byte per value of the
%                  doubles it was until now): the image in grey with every
%                  detection's box in yellow, labelled with its rank and
%                  score, and the template's sketch (its elements' bars,
%                  as spPictures draws them) in red inside it, the best
%                  one drawn last
%
%   Example:
%     template = spTemplate(spLearn(folder));
%     det = spDetect(template, 'group.jpg', struct('threshold', 20));
%     imshow(det.picture)
%     det.detections = det.detections(1:min(end, 30), :);
%     imshow(getfield(spDetect(template, 'group.jpg', det), 'picture'))
%
%   See also spTemplate, spScore, spPictures.
  template = spCheckTemplate(template, 'spDetect');
  if nargin < 2
    error('sharedPursuit:noImages', 'spDetect(template, image) needs an image (an array or the name of an image file)');
  end
  if ischar(image)
    image = readImage(image);
  end
  if ~(isnumeric(image) || islogical(image)) || isempty(image)
    error('sharedPursuit:noImages', 'expected a grey or colour image (a non-empty numeric array) or the name of an image file');
  end
  if ~islogical(image) && ~isinteger(image) && ~all(isfinite(image(:)))
    error('sharedPursuit:badImage', 'the image has %d pixels that are NaN or infinite: give finite grey levels', ...
      nnz(~isfinite(image(:))));
  end
  spCheckImage(image, 'the image');
  if nargin >= 3 && isstruct(opts) && isfield(opts, 'detections')
    if nargin < 4
      drawOpts = struct();
    end
    det = redraw(template, image, opts, drawOpts);
    return;
  end
  if nargin < 3
    opts = [];
  end
  opts = spDetectOptions(opts);
  topts = template.opts;
  bank = spFilterBank(topts, false);
  inputSize = [size(image, 1), size(image, 2)];
  [request, fits] = spDetectRequest(template, inputSize, opts);
  request.scoreMaps = double(opts.scoreMaps);
  scales = request.scales';
  if any(fits)
    % The core holds one scale's tables at a time (a band of them for a
    % large scale); it tells the most it would hold (the photo, the maps
    % when they are asked for), checked before anything is made.
    [~, largest] = max(prod(request.targets .* fits, 2));
    over = find(any(request.targets > 1e5, 2) & fits, 1);
    if ~isempty(over)
      error('sharedPursuit:badOption', ['opts.scales is not accepted: at scale %g the image would be resampled ' ...
        'to %d x %d, more than 100000 on a side; use larger opts.scales (the image is resampled by the ' ...
        'template''s workingSize ./ imageSize / scale)'], scales(over), request.targets(over, :));
    end
    core = spCoreModel(template, bank);
    sized = request;
    sized.imageSize = inputSize;
    spMemoryCheck(spRunCore('detectionBytes', core, sized), spFreeMemory(), ...
      sprintf('detecting at scale %g (the image resampled to %d x %d)', scales(largest), request.targets(largest, :)), ...
      ['use larger opts.scales (the image is resampled by the template''s workingSize ./ imageSize / scale, ' ...
       'so small scales scale it up), or a smaller image']);
    % The grey image: counted above (learning's check of its filter maps
    % does not apply).
    greyOpts = topts;
    greyOpts.imageSize = inputSize;
    greyOpts.verbose = false;
    grey = spCommonSize({image}, greyOpts, [], []);
    grey = grey{1};
    [maps, detections] = spRunCore(grey, core, request);
  else
    % No placement at any scale: nothing to filter, the image only drawn.
    grey = spGrey(image);
    maps = repmat({zeros(0, 0)}, 1, numel(scales));
    detections = zeros(0, 6);
  end

  det = struct();
  det.detections = detections;
  if isempty(detections)
    det.score = -Inf;
    det.box = zeros(0, 4);
    det.scale = NaN;
    det.scoreMap = zeros(0, 0);
  else
    det.score = detections(1, 1);
    det.box = detections(1, 2:5);
    det.scale = detections(1, 6);
    det.scoreMap = maps{find(scales == det.scale, 1)};
  end
  det.scoreMaps = maps;
  if ~opts.scoreMaps
    det.scoreMap = zeros(0, 0);
    det.scoreMaps = {};
  end
  det.scales = scales;
  det.picture = spDetectionPicture(grey, template, bank, detections);
  if ~isempty(opts.file)
    spCommitFiles({spWriteTemporary(det.picture, opts.file)}, {opts.file});
  end
end

function det = redraw(template, image, det, drawOpts)
% The picture of an existing detection list, nothing detected again.
  if ~isstruct(drawOpts) || any(~strcmp(fieldnames(drawOpts), 'file'))
    error('sharedPursuit:badOption', 'drawing an existing det takes only the option "file"');
  end
  d = det.detections;
  if ~isnumeric(d) || ~isreal(d) || (~isempty(d) && size(d, 2) ~= 6)
    error('sharedPursuit:badOption', 'det.detections must be D x 6 (score, box, scale) as spDetect lists them');
  end
  % Drawn as doubles (integer or sparse lists too); an empty list draws no box.
  d = full(double(d));
  if isempty(d)
    d = zeros(0, 6);
  end
  % Boxes in whole pixels of this image, as spDetect lists them (a box of
  % any size would be drawn pixel by pixel).
  boxes = double(d(:, 2:5));
  limit = 2 * [size(image, 1), size(image, 2), size(image, 1), size(image, 2)];
  if any(~isfinite(boxes(:)) | boxes(:) ~= round(boxes(:))) || any(any(abs(boxes) > limit(ones(size(boxes, 1), 1), :)))
    error('sharedPursuit:badOption', ['det.detections(:, 2:5) must be boxes of this image in whole pixels ' ...
      '(top, left, height, width), as spDetect lists them']);
  end
  try
    greyOpts = template.opts;
    greyOpts.imageSize = [size(image, 1), size(image, 2)];
    greyOpts.verbose = false;
    grey = spCommonSize({image}, greyOpts, [], []);
    grey = grey{1};
  catch
    grey = spGrey(image);   % an image too small to filter is only drawn
  end
  det.picture = spDetectionPicture(grey, template, spFilterBank(template.opts, false), d);
  if isfield(drawOpts, 'file') && ~isempty(drawOpts.file)
    spCommitFiles({spWriteTemporary(det.picture, drawOpts.file)}, {drawOpts.file});
  end
end

function image = readImage(file)
% An image file given by name, read as spLearn reads the files of a folder.
  if ~exist(file, 'file')
    error('sharedPursuit:noImages', 'no image file "%s"', file);
  end
  try
    [image, map] = imread(file);
  catch err
    error('sharedPursuit:noImages', 'cannot read "%s" as an image (%s)', file, err.message);
  end
  if ~isempty(map)
    image = ind2rgb(image, map);   % palette entries, not grey levels
  end
end
