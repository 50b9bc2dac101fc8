function testDetectionPicture()
% det.picture drawn in place with the font cut from one bitmap is the
% step-by-step drawing pixel for pixel: overlapping boxes (the drawing
% order decides), boxes cut by every border of the image, a box thinner
% than the outline, an empty box, labels with no room above the box, scores
% that print as -, nan and inf, the small font and thin outline of a small
% image and the large font and thick outline of a large one, no
% detections at all, and another template after these (its own sketch). The compiled drawing refuses what it cannot draw,
% naming the input.
  toolkitPath();
  addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'oracle'));
  here = fileparts(mfilename('fullpath'));
  data = load(fullfile(here, 'data', 'fashionSample.mat'));
  sneaker = find(data.labels == 7);
  learn = arrayfun(@(k) data.images(:, :, sneaker(k)), 1:10, 'UniformOutput', false);
  template = spTemplate(spLearn(learn, struct('verbose', false)), struct('calibration', 'none'));
  bank = spFilterBank(template.opts, false);
  state = rand('state');
  restore = onCleanup(@() rand('state', state));
  rand('state', 7);
  cases = {
    'small image', rand(90, 120), [
      3.25, 20, 30, 28, 28, 1
      -1.5, 25, 40, 28, 28, 1
      NaN, -10, -12, 40, 40, 1.4
      Inf, 70, 100, 40, 40, 1.4
      2, 5, 60, 1, 9, 1
      1, 40, 5, 0, 10, 1
      0.125, 1, 118, 12, 30, 1]
    'large image', rand(760, 800) * 5 - 2, [
      12.5, 100, 100, 120, 100, 2
      11, 140, 130, 120, 100, 2
      -0.0001234, 740, 780, 60, 50, 1
      7, 1, 1, 64, 64, 1
      6, 300, -20, 2, 1, 1]
    'no detections', rand(50, 60), zeros(0, 6)
  };
  for k = 1:size(cases, 1)
    [name, grey, detections] = cases{k, :};
    fast = toolkitPrivate('spDetectionPicture', grey, template, bank, detections);
    plain = uint8(255 * toolkitPrivate('plainDetectionPicture', grey, template, bank, detections));
    assert(isequal(size(fast), [size(grey), 3]) && isa(fast, 'uint8'), '%s: picture size and type', name);
    differ = any(fast ~= plain, 3);
    assert(~any(differ(:)), '%s: %d pixels differ from the step-by-step drawing, the first at (%d, %d)', name, ...
      nnz(differ), mod(find(differ, 1) - 1, size(grey, 1)) + 1, floor((find(differ, 1) - 1) / size(grey, 1)) + 1);
    drawn = fast(:, :, 1) == 255 & fast(:, :, 2) == 255 & fast(:, :, 3) == 0;
    assert(isempty(detections) || any(drawn(:)), '%s: nothing drawn in yellow', name);
  end
  % The sketches kept from the calls above are not those of another
  % template: one element fewer, at the same box sizes.
  other = template;
  other.elements = template.elements(2:end, :);
  other.numElements = template.numElements - 1;
  [name, grey, detections] = cases{2, :};
  fast = toolkitPrivate('spDetectionPicture', grey, other, bank, detections);
  plain = uint8(255 * toolkitPrivate('plainDetectionPicture', grey, other, bank, detections));
  assert(isequal(fast, plain), 'another template after %s: the picture differs from the step-by-step drawing', name);
  refusals(template, bank);
end

function refusals(template, bank)
% Calls the compiled drawing refuses: each names the input at fault.
  grey = rand(30, 40);
  det = [1, 5, 5, 10, 12, 1];
  font = double(spText('0?', 1));
  font(:, end + 1) = 0;
  glyphs = ones(1, 256);
  ok = {grey, det, {[]}, font, glyphs};
  bad = {
    'grey', 1, NaN(30, 40)
    'grey', 1, zeros(0, 0)
    'grey', 1, rand(4, 4, 2)
    'detections', 2, [1, 5, 5, 10, 12]
    'detections(1, 4)', 2, [1, 5, 5, 10.5, 12, 1]
    'detections(1, 2)', 2, [1, NaN, 5, 10, 12, 1]
    'sketches', 3, {}
    'sketches{1}', 3, {zeros(12, 10)}
    'font', 4, font(1:6, :)
    'font', 4, font(:, 1:end - 1)
    'glyphOf', 5, ones(1, 255)
    'glyphOf(3)', 5, [1, 1, 3, ones(1, 253)]
  };
  for k = 1:size(bad, 1)
    args = ok;
    args{bad{k, 2}} = bad{k, 3};
    try
      spTemplateCore('picture', args{:});
      error('testDetectionPicture:notRefused', 'a bad %s was drawn', bad{k, 1});
    catch err
      assert(strcmp(err.identifier, 'sharedPursuit:badCoreInput') && ~isempty(strfind(err.message, bad{k, 1})), ...
        'a bad %s: %s (%s)', bad{k, 1}, err.message, err.identifier);
    end
  end
  picture = spTemplateCore('picture', ok{:});
  assert(isequal(size(picture), [30, 40, 3]) && all(picture(14, 5:16, 3) == 0) && all(all(picture(14, 5:16, 1:2) == 255)), ...
    'the box of a sound call is drawn');
end

