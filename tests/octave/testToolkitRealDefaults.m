function testToolkitRealDefaults()
% Image preparation for real photographs: FFT filtering against direct
% correlation, small images brought to the working size, the warning of a
% run that selects nothing, and the errors and edge cases of spScore and
% spDetect.
  toolkitPath();
  checkFiltering();
  checkWorkingSize();
  checkNothingSelected();
  checkTemplateEdges();
end

function checkFiltering()
  % The responses the module gets equal the direct 'same' correlation
  % (zeros outside) of the normalised images, for kernels applied directly
  % (3 x 3, 7 x 7) and through the FFT (11 x 11, 17 x 17, a square filter),
  % on sizes whose padding differs (odd, even, one side shorter than the
  % largest kernel's reach), and on grids of over a million values, where
  % the kernels' spectra are taken as matrix products (one image, and two
  % that go through the FFT one at a time).
  opts = struct('numOrientations', 3, 'numScales', 4, 'halfSizes', [1 3 5 8], 'numSquareFilters', 1, ...
    'squareHalfSizes', 8, 'minImageSide', 0);
  large = struct('numOrientations', 3, 'numScales', 1, 'halfSizes', 8, 'minImageSide', 0);
  cases = {[37 50], opts, 2; [64 64], opts, 2; [20 9], opts, 2; [1031 1013], large, 1; [1013 1031], large, 2};
  for i = 1:size(cases, 1)
    [sz, o, K] = cases{i, :};
    r = sz(1); c = sz(2);
    o.imageSize = sz;
    [R, C] = ndgrid(1:r, 1:c);
    images = {sin(R / 3) + cos(C / 5) + mod(R .* C, 7) / 7, mod(R * 3 + C * 5, 11) / 11};
    [in, bank, work] = spPrepare(images(1:K), setfield(o, 'verbose', false));
    for k = 1:K
      for m = 1:bank.numFilters
        s = conv2(work.images{k}, rot90(bank.sineKernels{m}, 2), 'same');
        co = conv2(work.images{k}, rot90(bank.cosineKernels{m}, 2), 'same');
        scale = max(1, max(abs(co(:))));
        assert(max(abs(in{5}{k, m}(:) - s(:))) < 1e-12 * scale && max(abs(in{6}{k, m}(:) - co(:))) < 1e-12 * scale, ...
          '%d x %d: filter %d, image %d differs from direct correlation', r, c, m - 1, k - 1);
      end
    end
  end
end

function checkWorkingSize()
  % Images whose shorter side is below minImageSide are scaled up to it;
  % larger ones, and minImageSide 0, keep their size. A constant image
  % stays constant, and a ramp stays a ramp.
  cases = {
    % input size, minImageSide, working size
    [25 25], 64, [64 64]
    [28 40], 64, [64 91]
    [70 64], 64, [70 64]
    [25 25], 0, [25 25]
  };
  for i = 1:size(cases, 1)
    sz = cases{i, 1};
    [R, C] = ndgrid(1:sz(1), 1:sz(2));
    ramp = C / sz(2);
    opts = struct('minImageSide', cases{i, 2}, 'numOrientations', 2, 'numScales', 1, 'halfSizes', 2);
    [in, ~, work] = spPrepare({ramp, R / sz(1)}, opts);
    assert(isequal([in{13} in{14}], cases{i, 3}) && isequal(work.inputSize, sz), 'case %d: working size', i);
    % The normalised ramp is a ramp along the columns, the same on every row.
    g = work.images{1};
    assert(max(max(abs(g - g(1, :)))) < 1e-12 && all(diff(g(1, :)) > 0), 'case %d: ramp not kept', i);
  end
  % Learned coordinates are in the working size, and the result says so.
  result = spLearn(spExampleImages(3, 30, 30, 2), struct('verbose', false, 'maxSelections', 3));
  assert(isequal(result.inputSize, [30 30]) && result.rows == 64 && result.cols == 64, 'spLearn working size');
  assert(all(all(result.selections(:, 2:3) >= 1 & result.selections(:, 2:3) <= 64)), 'selections outside the working size');
end

function checkNothingSelected()
  % A run that commits nothing warns with the best average score and the
  % threshold; a run that commits does not warn.
  images = spExampleImages(3, 40, 40, 7);
  cases = {
    % images, options, warns, advice in the message
    images, struct('stopThreshold', 7), true, 'Lower opts.stopThreshold'
    {zeros(40), zeros(40)}, struct(), true, 'blank'
    images, struct('stopThreshold', 1, 'maxSelections', 2), false, ''
  };
  for i = 1:size(cases, 1)
    opts = cases{i, 2};
    opts.verbose = false;
    lastwarn('', '');
    source = cases{i, 1};
    evalc('result = spLearn(source, opts);');   % keeps the warning text out of the test log
    [message, id] = lastwarn();
    if cases{i, 3}
      assert(result.numSelections == 0 && strcmp(id, 'sharedPursuit:nothingSelected'), 'case %d: no warning', i);
      lines = strsplit(strtrim(result.progress), "\n");
      best = regexp(lines{end}, '--> (\S+)$', 'tokens', 'once');
      assert(~isempty(strfind(message, best{1})) && ~isempty(strfind(message, 'stopThreshold')) && ...
        ~isempty(strfind(message, sprintf('%g', result.opts.stopThreshold))) && ~isempty(strfind(message, cases{i, 4})), ...
        'case %d: message "%s"', i, message);
    else
      assert(result.numSelections > 0 && isempty(id), 'case %d: warned "%s"', i, message);
    end
  end
end

function checkTemplateEdges()
  images = spExampleImages(4, 64, 64, 3);
  result = spLearn(images, struct('verbose', false, 'maxSelections', 4));
  template = spTemplate(result, struct('calibration', 'none'));
  % Errors: not a template, unknown detection option, bad scales.
  bad = {
    @() spScore(struct('elements', []), images), 'sharedPursuit:badTemplate'
    @() spDetect(rmfield(template, 'opts'), images{1}), 'sharedPursuit:badTemplate'
    @() spTemplate(struct('x', 1)), 'sharedPursuit:badResult'
    @() spDetect(template, images{1}, struct('scale', 2)), 'sharedPursuit:badOption'
    @() spDetect(template, images{1}, struct('scales', [1 0])), 'sharedPursuit:badOption'
    @() spScore(template), 'sharedPursuit:noImages'
    @() spDetect(template, images(1)), 'sharedPursuit:noImages'
    @() spDetect(template, [tempname() '.png']), 'sharedPursuit:noImages'
  };
  % A scale that would resample the image beyond the core's 100000 a side
  % (3.2 million pixels wide) is refused before anything is made, naming
  % the scale and the remedy; so is a detection beyond the free memory
  % (the maps of ten thousand scales of a 2000 x 2000 photo, about 300 GB).
  try
    spDetect(template, images{1}, struct('scales', [1 2e-5]));
    error('testToolkitRealDefaults:noError', 'a scale beyond the core''s sides raised nothing');
  catch err
    assert(strcmp(err.identifier, 'sharedPursuit:badOption') && ~isempty(strfind(err.message, 'scale 2e-05')) && ...
      ~isempty(strfind(err.message, 'opts.scales')), 'sides: %s (%s)', err.identifier, err.message);
  end
  try
    spDetect(template, zeros(2000), struct('scales', ones(1, 1e4), 'scoreMaps', true));
    error('testToolkitRealDefaults:noError', 'a detection beyond the free memory raised nothing');
  catch err
    assert(strcmp(err.identifier, 'sharedPursuit:notEnoughMemory') && ~isempty(strfind(err.message, 'scale 1')) && ...
      ~isempty(strfind(err.message, 'opts.scales')), 'memory: %s (%s)', err.identifier, err.message);
  end
  for i = 1:size(bad, 1)
    try
      bad{i, 1}();
      error('testToolkitRealDefaults:noError', 'case %d raised nothing', i);
    catch err
      assert(strcmp(err.identifier, bad{i, 2}), 'case %d: %s (%s)', i, err.identifier, err.message);
    end
  end
  % An image exactly the template's size has one placement, scored as
  % spScore scores the image; a smaller one has none.
  det = spDetect(template, images{2}, struct('scoreMaps', true));
  assert(isequal(size(det.scoreMap), [1 1]) && isequal(det.box, [1 1 64 64]), 'one placement');
  assert(abs(det.score - spScore(template, images(2))) < 1e-9 * abs(det.score), 'one placement score');
  % Smaller ones have none, also below the filters' size and at several
  % scales, and the picture is the image.
  for small = {images{2}(1:50, :), images{2}(1:9, 1:7), uint8(255 * images{2}(1:40, 1:40))}
    none = spDetect(template, small{1}, struct('scales', [1 1.5]));
    assert(isempty(none.detections) && isempty(none.box) && none.score == -Inf, 'a smaller image has no placement');
    assert(isequal(size(none.picture), [size(small{1}), 3]), 'picture of an image without placement');
  end
  % An image file given by name is read as the array it holds.
  file = [tempname() '.png'];
  imwrite(uint8(round(255 * min(1, max(0, images{3})))), file);
  fromFile = spDetect(template, file, struct('scoreMaps', true));
  fromArray = spDetect(template, imread(file), struct('scoreMaps', true));
  delete(file);
  assert(isequal(fromFile.scoreMap, fromArray.scoreMap) && isequal(fromFile.box, fromArray.box), 'file name form');
  % A template with no elements scores 0 everywhere.
  empty = template;
  empty.elements = zeros(0, 4);
  empty.numElements = 0;
  empty.weights = zeros(0, 1);
  empty.offsets = zeros(0, 1);
  [s, t] = spScore(empty, images);
  assert(isequal(s, zeros(4, 1)) && isequal(size(t), [0 4]), 'empty template');
  % The array form scores as the cell form; the picture goes to a file.
  stack = cat(3, images{:});
  assert(max(abs(spScore(template, stack) - spScore(template, images))) < 1e-12, 'array form');
  file = [tempname() '.png'];
  det = spDetect(template, images{3}, struct('file', file));
  written = imread(file);
  delete(file);
  assert(isequal(size(written), [64 64 3]), 'picture file');
  % A large image (its grid over a million values, the kernels' spectra
  % made in two batches, the last filters in the second): placements still
  % score what spScore gives the crops under them, at the corners and
  % inside. The template gets an element of the last filter, so that the
  % second batch's maps and normaliser count.
  last = template;
  last.elements(end + 1, :) = [template.opts.numOrientations * template.opts.numScales - 1, 32, 30, 0];
  last.numElements = last.numElements + 1;
  last.weights(end + 1) = 1;
  last.offsets(end + 1) = 0;
  tiles = spExampleImages(4, 64, 64, 5);
  large = repmat([tiles{1}, tiles{2}; tiles{3}, tiles{4}], 8, 8);
  det = spDetect(last, large, struct('scales', 1, 'scoreMaps', true));
  assert(isequal(size(det.scoreMap), [1024 1024] - 63), 'large image: map size');
  places = [1 1; 961 961; 1 961; 300 517; 129 65];
  crops = arrayfun(@(p) large(places(p, 1) + (0:63), places(p, 2) + (0:63)), 1:size(places, 1), 'UniformOutput', false);
  expected = spScore(last, crops);
  got = det.scoreMap(sub2ind(size(det.scoreMap), places(:, 1), places(:, 2)));
  assert(max(abs(got - expected)) < 1e-9 * max(abs(expected)), 'large image: placements %s, crops %s', ...
    mat2str(got', 6), mat2str(expected', 6));
  % A larger scale finds the same image shown twice as large.
  big = kron(images{2}, ones(2));
  det2 = spDetect(template, big, struct('scales', [1 2]));
  assert(det2.scale == 2 && all(abs(det2.box - [1 1 128 128]) <= 2), 'scale 2: box %s', mat2str(det2.box));
end
