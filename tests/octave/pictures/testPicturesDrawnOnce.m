function testPicturesDrawnOnce()
% The pictures the template core draws are the bytes the toolkit's own
% drawing in doubles wrote (tests/oracle/plainPictures, plainEvaluate):
% a learned result, and made-up ones for the branches of the drawing (a
% flat image, a reconstruction of zeros, an empty sketch, tall and wide
% maps, several pages, names with capitals, odd characters and lengths);
% the plots with ignored boxes, no detections, tied scores, one class and
% a title with characters the font lacks. Where the old drawing failed
% (labels drawn at two sizes side by side) the pictures are still made, the
% shorter panel or column filled with white below. A template's sketch is
% the old stamping's. The calls the core cannot draw are refused naming
% the input.
  toolkitPath();
  addpath(fullfile(fileparts(mfilename('fullpath')), '..', '..', 'oracle'));
  folder = tempname();
  cleanup = onCleanup(@() removeFolder(folder));
  bank = spFilterBank(struct('numSquareFilters', 2));

  learned = spLearn(spExampleImages(6, 60, 70, 3), struct('verbose', false, 'maxSelections', 12));
  flat = fakeResult(24, 30, 4, bank);
  flat.images{2} = 3 * ones(24, 30);            % no spread: the stretch's fallback
  flat.reconstructions{3} = zeros(24, 30);      % no magnitude: mid-grey
  flat.imageSketches{4} = zeros(24, 30);        % nothing matched: white
  flat.commonScaleSketches{1} = zeros(24, 30);  % two empty panels
  named = fakeResult(30, 16, 12, bank);
  named.names{2} = 'Capitals.PNG';
  named.names{3} = 'Ü~[x] &.jpg';
  named.names{5} = '';
  named.names{9} = 'a name much too long for the label at twice the font size.png';  % a shorter column
  named.names = named.names(1:9);               % fewer names than images
  cases = {
    'a learned result', learned
    'a flat image, zero maps, empty panels', flat
    'a tall result, odd names', named
    'a wide result on two pages', fakeResult(12, 140, 21, bank)
    'one small image', fakeResult(5, 7, 1, bank)
  };
  for i = 1:size(cases, 1)
    [name, result] = cases{i, :};
    theirs = toolkitPrivate('plainPictures', result, fullfile(folder, sprintf('old%d', i)));
    if i == 1
      % Through spPictures's files once; the core's pictures themselves after.
      mine = spPictures(result, fullfile(folder, 'new'));
    else
      mine = spTemplateCore('pictures', 'learned', result);
    end
    assert(numel(mine) == numel(theirs), '%s: %d pictures, the old drawing wrote %d', name, numel(mine), numel(theirs));
    for f = 1:numel(mine)
      [~, other] = fileparts(theirs{f});
      if ischar(mine{f})
        [~, base] = fileparts(mine{f});
        a = imread(mine{f});
        assert(strcmp(base, other), '%s: file %d is %s, the old drawing''s %s', name, f, base, other);
      else
        base = other;
        a = mine{f};
      end
      b = imread(theirs{f});
      assert(isequal(size(a), size(b)), '%s, %s: size %s, the old drawing''s %s', name, base, mat2str(size(a)), ...
        mat2str(size(b)));
      differ = any(a ~= b, 3);
      assert(~any(differ(:)), '%s, %s: %d pixels differ from the old drawing', name, base, nnz(differ));
    end
  end

  % Labels at two sizes side by side. Panels 200 pixels wide hold
  % 'centre-surround' at twice the font size but not the scales' labels;
  % the old drawing could not put them side by side.
  result = fakeResult(150, 100, 10, bank);
  drawn = spTemplateCore('pictures', 'learned', result);
  panels = drawn{2};
  big = 7 * 2 + 6; small = 7 + 6;
  assert(size(panels, 1) == big + 300, 'the panels are %d rows high, not the taller one''s %d', size(panels, 1), big + 300);
  assert(all(all(panels(small + 300 + 1:end, 1:200) == 255)), 'the shorter panel is not filled with white below');
  assert(any(panels(big + (1:300), 2 * (200 + 6) + (1:200))(:) < 255), 'the last panel is not drawn under its label');
  % A second column of shorter names (labels twice the size) is the taller:
  % the first column is filled with white below it.
  for k = 1:5
    result.names{k} = sprintf('a name too long for the label at twice the size %d.png', k);
  end
  drawn = spTemplateCore('pictures', 'learned', result);
  page = drawn{3};
  tile = 150 * 2;                                 % the tiles are enlarged twice (200 / 150)
  tall = 5 * (big + tile) + 4 * 3 * 2;
  assert(size(page, 1) == tall, 'the page is %d rows high, not the second column''s %d', size(page, 1), tall);
  shortColumn = 5 * (small + tile) + 4 * 3 * 2;
  assert(all(all(page(shortColumn + 1:end, 1:(3 * 100 + 6) * 2) == 255)), 'the first column is not filled with white');

  % The plots.
  det = [0.9 10 10 20 20; 0.8 12 12 20 20; 0.7 60 60 10 10; 0.6 100 100 8 8; 0.5 60 61 10 10];
  boxes = [10 10 20 20 0; 60 60 10 10 0; 100 100 8 8 1; 200 200 5 5 0];
  plots = {
    'ignored boxes, a title', det, boxes, struct('title', 'Faces: [set] ~ é')
    'no detections', zeros(0, 5), boxes(:, 1:4), struct()
    'no objects', det, zeros(0, 4), struct()
    'tied scores', [0.5 0.5 0.2 0.9 0.2 0.1], [1 0 1 1 0 0], struct('title', 'roc')
    'one class only', [0.3 0.1], [1 1], struct()
  };
  for i = 1:size(plots, 1)
    [name, first, second, opts] = plots{i, :};
    mine = spEvaluate(first, second, opts);
    theirs = toolkitPrivate('plainEvaluate', first, second, opts);
    assert(isa(mine.picture, 'uint8'), '%s: the plot is %s, not uint8', name, class(mine.picture));
    assert(isequal(mine.picture, uint8(round(255 * theirs.picture))), '%s: %d pixels differ from the old plot', name, ...
      nnz(any(mine.picture ~= uint8(round(255 * theirs.picture)), 3)));
  end

  % A template's sketch: elements over every border of the window and on
  % one another, as the old stamping made it.
  template = struct('elements', [0 1 1 2; 5 10 12 1; 3 5 5 1; 3 6 5 1; 17 10 1 1], 'numElements', 5, ...
    'workingSize', [10 12]);
  mine = spTemplateCore('pictures', 'templateSketch', template.elements, template.workingSize, bank.templates);
  theirs = spTemplateSketch(template, bank);
  assert(isequal(mine, theirs), 'the template sketch differs from the old stamping in %d values', nnz(mine ~= theirs));
  assert(any(mine(:) > 0) && mine(1, 1) > 0 && mine(10, 12) > 0, 'the elements at the corners are not drawn');

  refusals(learned, bank);
end

function refusals(learned, bank)
% Each names the input at fault.
  flat = learned;
  flat.images{2} = zeros(3, 3);
  noSlots = learned;
  noSlots.bank.numScales = 0;
  noSlots.bank.numSquareFilters = 0;
  bad = {
    {'learned', flat}, 'images{2}'
    {'learned', rmfield(learned, 'reconstructions')}, 'reconstructions'
    {'learned', setfield(learned, 'names', {1, 2})}, 'names'
    {'learned', noSlots}, 'scale slots'
    {'learned', setfield(learned, 'bank', rmfield(learned.bank, 'slot'))}, 'bank.slot'
    {'learned', setfield(learned, 'bank', setfield(learned.bank, 'isSquare', [1 0]))}, 'bank.isSquare'
    {'precisionRecall', zeros(3, 2), [1 1], ''}, 'curves'
    {'roc', zeros(3, 2), [1 1], ''}, 'summary'
    {'roc', zeros(3, 2), [1 1 1], 7}, 'title'
    {'font', 3}, 'scale'
    {'sketches'}, 'second input'
    {'templateSketch', [numel(bank.templates) 3 3], [10 10], bank.templates}, 'elements(1, 1)'
    {'templateSketch', [0 3 3.5], [10 10], bank.templates}, 'elements(1, 2:3)'
    {'templateSketch', [0 3 3], [0 10], bank.templates}, 'workingSize'
    {'templateSketch', [0 3 3], [10 10], {ones(2)}}, 'templates{1}'
  };
  for i = 1:size(bad, 1)
    try
      spTemplateCore('pictures', bad{i, 1}{:});
      error('refusals:none', 'case %d was drawn', i);
    catch err
      assert(strcmp(err.identifier, 'sharedPursuit:badCoreInput'), 'case %d: %s (%s)', i, err.identifier, err.message);
      assert(~isempty(strfind(err.message, bad{i, 2})), 'case %d does not name %s: %s', i, bad{i, 2}, err.message);
    end
  end
end

function result = fakeResult(rows, cols, K, bank)
% K images of rows x cols: each a ramp, its sketch a stroke, its
% reconstruction signed; slot 1 of the scale sketches empty.
  [c, r] = meshgrid(1:cols, 1:rows);
  stroke = double(abs(r - c) < 2) .* (1 + r / rows);
  result = struct('bank', bank, 'commonSketch', stroke, 'selections', zeros(0, 4), 'opts', bank.opts, ...
    'rows', rows, 'cols', cols);
  result.commonScaleSketches = {stroke; zeros(rows, cols); 0.5 * stroke};
  result.images = cell(1, K);
  result.imageSketches = cell(K, 1);
  result.reconstructions = cell(K, 1);
  result.names = cell(1, K);
  for k = 1:K
    result.images{k} = (r + 2 * c) / (3 * max(rows, cols)) + 0.01 * k + 0.05 * sin(r .* c + k);
    result.imageSketches{k} = stroke * k;
    result.reconstructions{k} = (stroke - 0.5) .* cos(c + k);
    result.names{k} = sprintf('file%03d.png', k);
  end
end
