function testDetectDefaults()
% spDetect on a real photograph with its defaults: scales from the
% template's size up to the image's shorter side in steps of 2^(1/4); the
% list in score order, no two boxes overlapping by more than IoU 0.3, and
% every placement not listed overlapping a better listed one (with cap
% Inf); the threshold and the cap; the picture with boxes and labels, also
% of an existing det without detecting again (a list of any numeric type,
% or empty); option errors naming the
% option; NaN and infinite pixels refused by spDetect and spScore;
% templates without weights score as before, and weights and offsets scale
% and shift the terms; the level floor keeps a nearly flat region from
% holding the best detection.
  toolkitPath();
  here = fileparts(mfilename('fullpath'));
  data = load(fullfile(here, 'data', 'fashionSample.mat'));
  sneaker = find(data.labels == 7);
  learn = arrayfun(@(k) data.images(:, :, sneaker(k)), 1:20, 'UniformOutput', false);
  template = spTemplate(spLearn(learn, struct('verbose', false)), struct('calibration', 'none'));
  photo = double(imread(fullfile(here, 'data', 'groupPhotoSmall.png'))) / 255;
  photo = photo(1:100, 1:150);

  det = spDetect(template, photo, struct('scoreMaps', true));
  top = floor(4 * log2(100 / 28));
  assert(isequal(det.scales, 2 .^ ((0:top) / 4)) && 28 * det.scales(end) <= 100 && 28 * 2 ^ ((top + 1) / 4) > 100, ...
    'default scales %s', mat2str(det.scales, 4));
  D = size(det.detections, 1);
  assert(D > 1 && D <= 100 && all(diff(det.detections(:, 1)) <= 0), 'default list: %d detections, in order', D);
  assert(pairwiseIoU(det.detections(:, 2:5)) <= 0.3 + 1e-12, 'default list: boxes overlap by more than 0.3');
  assert(isequal(det.box, det.detections(1, 2:5)) && det.score == det.detections(1, 1), 'best detection fields');

  % Cap Inf and a threshold: every placement at or above it is listed or
  % overlaps a better listed box by more than maxOverlap.
  threshold = median(det.scoreMaps{3}(:));
  for overlap = [0.3 0]
    full = spDetect(template, photo, struct('scoreMaps', true, 'scales', det.scales(2:4), 'numDetections', Inf, ...
      'threshold', threshold, 'maxOverlap', overlap));
    listed = full.detections;
    assert(all(listed(:, 1) >= threshold), 'a detection below the threshold');
    for s = 1:3
      scale = full.scales(s);
      factor = round(size(photo) .* template.workingSize ./ template.imageSize / scale) ./ size(photo);
      box = round(template.workingSize ./ factor);
      [r, c] = find(full.scoreMaps{s} >= threshold);
      for i = 1:numel(r)
        v = full.scoreMaps{s}(r(i), c(i));
        if any(listed(:, 6) == scale & listed(:, 2) == r(i) & listed(:, 3) == c(i))
          continue;
        end
        o = iouWith([r(i), c(i), box], listed(listed(:, 1) >= v, 2:5));
        assert(any(o > overlap | (overlap == 0 & o > 0)), ...
          'maxOverlap %g: placement (%d, %d) at scale %g scores %g, unlisted and free', overlap, r(i), c(i), scale, v);
      end
    end
  end
  capped = spDetect(template, photo, struct('numDetections', 3));
  assert(isequal(capped.detections, det.detections(1:3, :)), 'the cap keeps the best of the default list');
  high = spDetect(template, photo, struct('threshold', det.score + 1));
  assert(isempty(high.detections) && high.score == -Inf, 'a threshold above the best lists nothing');

  % The picture: a yellow outline on the best box and a label above it;
  % drawn again for an existing det, and for a list of our own, without
  % detecting.
  p = det.picture;
  b = det.detections(1, 2:5);
  edge = squeeze(p(b(1) + 10:min(size(p, 1), b(1) + b(3) - 1), b(2), :));
  assert(isa(p, 'uint8') && all(edge(:, 1) == 255 & edge(:, 2) == 255 & edge(:, 3) == 0), 'no yellow outline on the best box');
  again = spDetect(template, photo, det);
  assert(isequal(again.picture, det.picture) && isequal(again.detections, det.detections), 'redrawn picture differs');
  own = det;
  own.detections = [5, 40, 60, 30, 20, 1];
  drawn = spDetect(template, photo, own);
  yellow = drawn.picture(:, :, 1) == 255 & drawn.picture(:, :, 2) == 255 & drawn.picture(:, :, 3) == 0;
  assert(all(yellow(40:69, 60)) && all(yellow(69, 60:79)) && ~any(any(yellow(75:end, :))), 'own box not drawn');
  ink = yellow(1:39, 60:100);
  assert(any(ink(:)), 'no label above the box');
  file = [tempname() '.png'];
  spDetect(template, photo, own, struct('file', file));
  written = imread(file);
  delete(file);
  assert(isequal(size(written), [size(photo) 3]) && isequal(written, drawn.picture), 'picture file of an existing det');
  % Lists of other types and empty lists of any shape: the same picture as
  % the double list, or the bare image.
  bare = drawn;
  bare.detections = zeros(0, 6);
  bare = spDetect(template, photo, bare);
  bare = bare.picture;
  lists = {
    'an empty [] list', [], bare
    'an empty 0 x 3 list', zeros(0, 3), bare
    'a sparse list', sparse(own.detections), drawn.picture
    'a single list', single(own.detections), drawn.picture
    'an int32 list', int32(own.detections), drawn.picture
  };
  for i = 1:size(lists, 1)
    other = own;
    other.detections = lists{i, 2};
    other = spDetect(template, photo, other);
    assert(isequal(other.picture, lists{i, 3}), '%s is drawn otherwise', lists{i, 1});
  end

  % Options: each bad value names the option.
  bad = {
    struct('threshold', NaN), 'threshold'
    struct('threshold', [1 2]), 'threshold'
    struct('numDetections', 2.5), 'numDetections'
    struct('numDetections', -1), 'numDetections'
    struct('maxOverlap', 1.5), 'maxOverlap'
    struct('maxOverlap', NaN), 'maxOverlap'
    struct('scales', [1 Inf]), 'scales'
    struct('scales', 'big'), 'scales'
    struct('file', 3), 'file'
    struct('overlap', 0.3), 'overlap'
  };
  for i = 1:size(bad, 1)
    try
      spDetect(template, photo, bad{i, 1});
      error('testDetectDefaults:noError', 'option case %d raised nothing', i);
    catch err
      assert(strcmp(err.identifier, 'sharedPursuit:badOption') && ~isempty(strfind(err.message, bad{i, 2})), ...
        'option case %d: %s (%s)', i, err.identifier, err.message);
    end
  end
  holes = photo;
  holes(5, 7) = NaN;
  crop = double(learn{2}) / 255;
  crop(3, 4) = Inf;
  refused = {@() spDetect(template, holes), 'NaN'; @() spScore(template, {learn{1}, crop}), 'image 2 of the cell'};
  for i = 1:size(refused, 1)
    try
      refused{i, 1}();
      error('testDetectDefaults:noError', 'non-finite pixels accepted (case %d)', i);
    catch err
      assert(strcmp(err.identifier, 'sharedPursuit:badImage') && ~isempty(strfind(err.message, refused{i, 2})), ...
        'non-finite pixels, case %d: %s (%s)', i, err.identifier, err.message);
    end
  end

  % Weights and offsets: absent (a template saved before) is 1 and 0;
  % present, each term is weight * saturated value + offset.
  crops = learn(1:6);
  [s0, t0] = spScore(template, crops);
  unit = template;
  unit.weights = ones(template.numElements, 1);
  unit.offsets = zeros(template.numElements, 1);
  [s1, t1] = spScore(unit, crops);
  assert(isequal(s1, s0) && isequal(t1, t0), 'weights 1 and offsets 0 change the scores');
  scaled = template;
  scaled.weights = 2 * ones(template.numElements, 1);
  scaled.offsets = 0.5 * ones(template.numElements, 1);
  [s2, t2] = spScore(scaled, crops);
  assert(isequal(t2, 2 * t0 + 0.5) && max(abs(s2 - (2 * s0 + 0.5 * template.numElements))) < 1e-9 * max(abs(s2)), ...
    'weights and offsets do not scale and shift the terms');
  d0 = spDetect(template, photo, struct('scales', 2, 'numDetections', 1, 'scoreMaps', true));
  d2 = spDetect(scaled, photo, struct('scales', 2, 'numDetections', 1, 'scoreMaps', true));
  assert(max(abs(d2.scoreMap(:) - (2 * d0.scoreMap(:) + 0.5 * template.numElements))) < 1e-9 * max(abs(d2.scoreMap(:))), ...
    'weights and offsets in detection');

  % The level floor: a sneaker at 1/25500 of the photo's contrast on a flat
  % band (below what 8 bits can show) is the best detection when windows are
  % normalised by their own level alone (a template without the floor);
  % with the default floor it is not listed, and crops score the same.
  full = double(imread(fullfile(here, 'data', 'groupPhotoSmall.png'))) / 255;
  full(:, 1:100) = 0.2;
  full(61:88, 31:58) = 0.2 + 0.01 * double(learn{1}) / 255;
  floored = spTemplate(spLearn(learn, struct('verbose', false)), struct('negatives', 'none'));
  assert(floored.levelFloor == 0.5, 'default level floor %g', floored.levelFloor);
  older = rmfield(floored, 'levelFloor');
  ghost = spDetect(older, full, struct('numDetections', 5));
  assert(isequal(ghost.box, [60 30 28 28]), 'without the floor the best box is %s', mat2str(ghost.box));
  kept = spDetect(floored, full, struct('numDetections', 5));
  assert(~any(kept.detections(:, 3) <= 100 - 28), 'with the floor a box in the flat band is listed');
  assert(isequal(kept.detections(1:4, :), ghost.detections(2:5, :)), 'the floor changed detections off the band');
  assert(isequal(spScore(floored, learn(1:4)), spScore(older, learn(1:4))), 'the floor changed the scores of crops');
  bad = floored;
  bad.levelFloor = 2;
  try
    spDetect(bad, full);
    error('testDetectDefaults:noError', 'a level floor of 2 was accepted');
  catch err
    assert(strcmp(err.identifier, 'sharedPursuit:badTemplate') && ~isempty(strfind(err.message, 'levelFloor')), ...
      'bad level floor: %s (%s)', err.identifier, err.message);
  end
end

function worst = pairwiseIoU(boxes)
  worst = 0;
  for i = 1:size(boxes, 1)
    worst = max([worst; iouWith(boxes(i, :), boxes(i + 1:end, :))]);
  end
end

function o = iouWith(a, b)
  if isempty(b)
    o = zeros(0, 1);
    return;
  end
  rows = max(0, min(a(1) + a(3), b(:, 1) + b(:, 3)) - max(a(1), b(:, 1)));
  cols = max(0, min(a(2) + a(4), b(:, 2) + b(:, 4)) - max(a(2), b(:, 2)));
  inter = rows .* cols;
  o = inter ./ (a(3) * a(4) + b(:, 3) .* b(:, 4) - inter);
end
