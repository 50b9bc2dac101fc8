function testTemplateRealImages()
% A template learned with the default options from real photographs (30
% Fashion-MNIST sneakers, 28 x 28): tens of elements; the compact template
% survives save and load; spScore gives the module's own score for the
% first element on the learning images; held-out sneakers score above the
% other classes (ROC AUC at least 0.9); spDetect finds a sneaker pasted
% into a larger image of other products.
  toolkitPath();
  data = load(fullfile(fileparts(mfilename('fullpath')), 'data', 'fashionSample.mat'));
  sneaker = find(data.labels == 7);
  learn = stackToCell(data.images(:, :, sneaker(1:30)));
  heldOut = stackToCell(data.images(:, :, sneaker(31:60)));
  others = stackToCell(data.images(:, :, data.labels ~= 7));

  result = spLearn(learn, struct('verbose', false));
  N = result.numSelections;
  assert(N >= 10 && N < result.opts.maxSelections, 'defaults selected %d elements', N);
  assert(isequal(result.inputSize, [28 28]) && result.rows == 64 && result.cols == 64, 'working size');

  template = spTemplate(result, struct('calibration', 'none'));
  info = whos('template');
  assert(info.bytes < 8192, 'template of %d bytes', info.bytes);
  assert(isequal(template.elements, result.selections) && template.numElements == N, 'template elements');
  file = [tempname() '.mat'];
  cleanup = onCleanup(@() deleteIfThere(file));
  save(file, 'template');
  loaded = load(file);
  assert(isequal(loaded.template, template), 'save and load changed the template');

  % The first element's terms on the learning images, summed over the
  % images in order and divided by K as the module does, are its printed
  % average: the same double, and the same printed text.
  [scores, terms] = spScore(loaded.template, learn);
  assert(isequal(size(scores), [30 1]) && isequal(size(terms), [N 30]), 'score sizes');
  assert(max(abs(scores - sum(terms, 1)')) < 1e-9, 'scores are not the sums of the terms');
  total = 0;
  for k = 1:30
    total = total + terms(1, k);
  end
  assert(total / 30 == result.selections(1, 4), 'first element: %.17g, module %.17g', total / 30, result.selections(1, 4));
  first = regexp(result.progress, '^1:  \(num = \d+   x = \d+   y = \d+\) --> (\S+)', 'tokens', 'once');
  assert(strcmp(first{1}, sprintf('%f', total / 30)), 'printed %s, spScore gives %f', first{1}, total / 30);
  T = result.opts.saturation;
  assert(all(abs(terms(:)) <= T), 'a term beyond the saturation');
  % An element's terms do not depend on the other elements of its
  % template (only the maps its search reads are computed).
  for n = unique([1, N, 3, floor(N / 2)])
    single = template;
    single.elements = template.elements(n, :);
    single.numElements = 1;
    single.weights = template.weights(n);
    single.offsets = template.offsets(n);
    [alone, aloneTerms] = spScore(single, learn);
    assert(isequal(aloneTerms, terms(n, :)) && isequal(alone, terms(n, :)'), 'element %d scored alone', n);
  end

  positive = spScore(template, heldOut);
  negative = spScore(template, others);
  [P, Q] = ndgrid(positive, negative);
  auc = mean(P(:) > Q(:)) + 0.5 * mean(P(:) == Q(:));
  assert(auc >= 0.9, 'ROC AUC %.3f on held-out sneakers against other products', auc);
  % 10,000 images in one call (about 1 GB of scoring tables): checked
  % against what scoring holds, not learning's filter maps (23 GB), and
  % each scored as alone.
  many = repmat(cat(3, heldOut{:}), [1 1 ceil(10000 / 30)]);
  many = many(:, :, 1:10000);
  batch = spScore(template, many);
  assert(isequal(batch, positive(mod(0:9999, 30)' + 1)), 'a batch of 10,000 images scored otherwise');
  % The file forms of spLearn work for spScore too.
  folder = tempname();
  mkdir(folder);
  cleanFolder = onCleanup(@() removeFolder(folder));
  imwrite(heldOut{1}, fullfile(folder, 'a.png'));
  imwrite(repmat(heldOut{2}, [1 1 3]), fullfile(folder, 'b.png'));
  fromFiles = spScore(template, folder);
  direct = spScore(template, heldOut(1:2));
  assert(max(abs(fromFiles - direct)) < 1e-9, 'folder and cell forms disagree');

  clutter = data.images(:, :, data.labels == 1 | data.labels == 8 | data.labels == 3);
  checkDetection(template, heldOut(1:10), clutter);
  checkPlacementScores(learn, clutter);
end

function checkDetection(template, objects, clutter)
  % Each object in turn is pasted into the middle cell of a 2 x 3 grid of
  % trousers, bags and dresses, 48 to 52 pixels apart. The template's own
  % best alignment of an object can lie a few pixels off its crop (spScore
  % of shifted crops peaks there too), so most, not all, boxes must lie
  % within 2 pixels, and every one within 5.
  offsets = zeros(numel(objects), 2);
  for n = 1:numel(objects)
    big = zeros(104, 152, 'uint8');
    for i = 0:1
      for j = 0:2
        r = 3 + 50 * i + mod(7 * j + n, 4);
        c = 2 + 50 * j + mod(3 * i + n, 4);
        big(r + (0:27), c + (0:27)) = clutter(:, :, 1 + mod(n + 3 * i + j, size(clutter, 3)));
      end
    end
    top = 53 + mod(n, 3);
    left = 52 + mod(2 * n, 3);
    big(top + (0:27), left + (0:27)) = objects{n};
    det = spDetect(template, big, struct('scales', 1, 'numDetections', 3, 'maxOverlap', 0));
    offsets(n, :) = det.box(1:2) - [top left];
    assert(isequal(det.box(3:4), [28 28]) && det.scale == 1, 'box size or scale');
  end
  near = all(abs(offsets) <= 2, 2);
  assert(sum(near) >= 0.7 * numel(objects) && all(abs(offsets(:)) <= 5), ...
    'boxes off the pasted objects by (rows; columns) %s', mat2str(offsets'));

  % The last image's detections: best first, the further ones apart from
  % the best, and the sketch drawn in red where the best one is.
  assert(size(det.detections, 1) == 3 && det.detections(1, 1) == det.score, 'detection table');
  assert(all(diff(det.detections(:, 1)) <= 0), 'detections not best first');
  for d = 2:3
    b = det.detections(d, 2:5);
    apart = b(1) >= det.box(1) + det.box(3) || det.box(1) >= b(1) + b(3) || ...
      b(2) >= det.box(2) + det.box(4) || det.box(2) >= b(2) + b(4);
    assert(apart, 'detection %d overlaps the best', d);
  end
  assert(isequal(size(det.picture), [size(big), 3]), 'picture size');
  inside = double(det.picture(det.box(1) + (0:27), det.box(2) + (0:27), :)) / 255;
  assert(any(any(inside(:, :, 1) > inside(:, :, 2) + 0.3)), 'no sketch drawn at the detection');
end

function checkPlacementScores(learn, clutter)
  % With no resampling (the template's image size is its working size and
  % the scale 1), every placement scores what spScore gives the crop under
  % it: the window normalisation matches the learning images' (without
  % the level floor). Placements at the corners, the border and inside, on
  % a clutter image.
  big = zeros(60 * 2, 60 * 3);
  for k = 1:6
    [i, j] = ind2sub([2 3], k);
    big((i - 1) * 60 + 4 + (0:55), (j - 1) * 60 + 2 + (0:55)) = kron(double(clutter(:, :, k)), ones(2)) / 255;
  end
  big(30 + (0:55), 70 + (0:55)) = kron(double(learn{3}), ones(2)) / 255;
  doubled = cell(size(learn));
  for k = 1:numel(learn)
    doubled{k} = kron(double(learn{k}), ones(2)) / 255;
  end
  result = spLearn(doubled, struct('verbose', false, 'minImageSide', 0));
  template = spTemplate(result, struct('calibration', 'none', 'levelFloor', 0));
  assert(isequal(template.imageSize, [56 56]) && isequal(template.workingSize, [56 56]), 'template size');
  det = spDetect(template, big, struct('scales', 1, 'scoreMaps', true));
  assert(isequal(size(det.scoreMap), size(big) - 55), 'score map size');
  places = [1 1; 65 125; 1 125; 65 1; 30 70; 17 43];
  crops = cell(1, size(places, 1));
  for p = 1:size(places, 1)
    crops{p} = big(places(p, 1) + (0:55), places(p, 2) + (0:55));
  end
  expected = spScore(template, crops);
  got = det.scoreMap(sub2ind(size(det.scoreMap), places(:, 1), places(:, 2)));
  assert(max(abs(got - expected)) < 1e-9 * max(abs(expected)), 'placement scores %s, crops %s', ...
    mat2str(got', 6), mat2str(expected', 6));
  % With the level floor a window is divided by at least a share of the
  % image's level: a placement scores no more than its crop, and a window
  % over much flat background (17, 43) less.
  floored = spTemplate(result, struct('calibration', 'none'));
  det = spDetect(floored, big, struct('scales', 1, 'scoreMaps', true));
  lower = det.scoreMap(sub2ind(size(det.scoreMap), places(:, 1), places(:, 2)));
  assert(all(lower <= expected + 1e-9 * max(abs(expected))) && lower(end) < expected(end) - 1e-6, ...
    'with the floor, placement scores %s, crops %s', mat2str(lower', 6), mat2str(expected', 6));
end

function c = stackToCell(stack)
  c = cell(1, size(stack, 3));
  for k = 1:numel(c)
    c{k} = stack(:, :, k);
  end
end

function deleteIfThere(file)
  if exist(file, 'file')
    delete(file);
  end
end

function removeFolder(folder)
  if exist(folder, 'dir')
    confirm_recursive_rmdir(false, 'local');
    rmdir(folder, 's');
  end
end
