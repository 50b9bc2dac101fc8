function testToolkitImageErrors()
% The errors and notices of reading and sizing images: each names the
% folder, file or size at fault and the remedy, and is raised before any
% filtering; an unreadable file is skipped with a warning and counted.
  toolkitPath();
  root = tempname();
  mkdir(root);
  cleanup = onCleanup(@() removeFolder(root));
  backtrace = warning('query', 'backtrace');
  warning('off', 'backtrace');
  restoreBacktrace = onCleanup(@() warning(backtrace.state, 'backtrace'));
  quiet = struct('verbose', false, 'maxSelections', 3, 'stopThreshold', 0, 'minImageSide', 0);
  images = spExampleImages(3, 48, 56, 2);
  toByte = @(a) uint8(round(255 * min(1, max(0, a))));

  % Broken folders, each with the error it must raise and what the message
  % must name.
  empty = makeFolder(root, 'empty');
  textOnly = makeFolder(root, 'textOnly');
  writeText(fullfile(textOnly, 'notes.txt'), 'not an image');
  onlyFolders = makeFolder(root, 'onlyFolders');
  makeFolder(onlyFolders, 'learn');
  allCorrupt = makeFolder(root, 'allCorrupt');
  writeText(fullfile(allCorrupt, 'x.png'), 'not a png');
  writeText(fullfile(allCorrupt, 'y.jpg'), 'not a jpeg');
  tiny = makeFolder(root, 'tiny');
  for k = 1:3
    imwrite(toByte(rand(5, 5)), fullfile(tiny, sprintf('t%d.png', k)));
  end
  cases = {
    empty,                     'sharedPursuit:noImages',         {empty, 'it is empty', '.png', '.jpg'}
    textOnly,                  'sharedPursuit:noImages',         {textOnly, 'notes.txt', '.png', '.tif'}
    fullfile(root, 'missing'), 'sharedPursuit:noImages',         {fullfile(root, 'missing'), '.png'}
    onlyFolders,               'sharedPursuit:noImages',         {onlyFolders, 'only 1 folder: learn', '.png'}
    allCorrupt,                'sharedPursuit:noReadableImages', {allCorrupt, 'x.png', 'y.jpg'}
    tiny,                      'sharedPursuit:imageTooSmall',    {'5 x 5', 'works is 17 x 17', '23 x 23 for every', 'opts.halfSizes', 'opts.L'}
    {},                        'sharedPursuit:noImages',         {'empty'}
  };
  for i = 1:size(cases, 1)
    [id, message] = raisedError(@() spPrepare(cases{i, 1}, quiet));
    assert(strcmp(id, cases{i, 2}), 'case %d: raised "%s" (%s), expected %s', i, id, message, cases{i, 2});
    for j = 1:numel(cases{i, 3})
      assert(~isempty(strfind(message, cases{i, 3}{j})), 'case %d: message "%s" does not name "%s"', i, message, cases{i, 3}{j});
    end
  end

  % Both refusals of small images read as the toolkit words them, with no
  % prefix of the compiled function that found them.
  for what = {{{rand(6, 6)}, quiet}, {{rand(5, 5)}, setfield(quiet, 'minImageSide', 64)}}
    [id, message] = raisedError(@() spPrepare(what{1}{:}));
    assert(strcmp(id, 'sharedPursuit:imageTooSmall') && strncmp(message, 'images too small for the filters', 32), ...
      'a small image: "%s" (%s)', message, id);
  end

  % The smallest size is exact: 2 (h + L) + 1 works, one less does not.
  small = struct('verbose', false, 'numScales', 1, 'halfSizes', 2, 'numSquareFilters', 0, 'L', 1, ...
    'numOrientations', 4, 'maxSelections', 2, 'stopThreshold', -1, 'minImageSide', 0);
  fits = spLearn({rand(7, 9), rand(7, 9)}, small);
  assert(fits.numSelections >= 1, 'nothing selected on the smallest images that work');
  [id, message] = raisedError(@() spPrepare({rand(6, 9), rand(6, 9)}, small));
  assert(strcmp(id, 'sharedPursuit:imageTooSmall') && ~isempty(strfind(message, '7 x 7')), ...
    'a 6 x 9 image with half size 2 and L 1: %s', message);
  [id, message] = raisedError(@() spPrepare(images, setfield(quiet, 'imageSize', [16 40])));
  assert(strcmp(id, 'sharedPursuit:imageTooSmall') && ~isempty(strfind(message, 'opts.imageSize is 16 x 40')), ...
    'imageSize below the smallest size: %s', message);
  % Large enough for the small filters only: a notice names the others.
  [~, ~, work] = spPrepare(images, setfield(quiet, 'imageSize', [20 40]));
  assert(any(~cellfun(@isempty, strfind(work.notices, 'no place to search for the filters of half size 8 (they need 23 x 23'))), ...
    'no notice on the unsearched filters: %s', strjoin(work.notices, ' | '));
  [~, ~, work] = spPrepare(images, setfield(quiet, 'imageSize', [23 23]));
  assert(all(cellfun(@isempty, strfind(work.notices, 'no place to search'))), 'a notice although every filter fits');

  % A corrupt file among good ones: skipped with a warning naming it, the
  % run goes on with the rest, and the notice counts it.
  mixed = makeFolder(root, 'mixed');
  imwrite(toByte(images{1}), fullfile(mixed, 'a.png'));
  writeText(fullfile(mixed, 'b.png'), 'truncated');
  imwrite(toByte(images{3}), fullfile(mixed, 'c.png'));
  lastwarn('');
  result = spLearn(mixed, quiet);
  [text, id] = lastwarn();
  assert(strcmp(id, 'sharedPursuit:unreadableImage') && ~isempty(strfind(text, fullfile(mixed, 'b.png'))), ...
    'no warning naming the unreadable file: "%s"', text);
  assert(isequal(result.names, {'a.png', 'c.png'}) && numel(result.images) == 2, 'the run did not go on with the readable files');
  assert(numel(result.notices) == 1 && ~isempty(strfind(result.notices{1}, 'Read 2 of 3 image files')) && ...
    ~isempty(strfind(result.notices{1}, 'b.png')), 'the notice does not count the skipped file');

  % Sizes: one notice for all resizing, naming the first file (it sets
  % the size) and the images cropped to another shape, not those only
  % scaled; none when nothing changed.
  sizes = makeFolder(root, 'sizes');
  imwrite(toByte(images{1}), fullfile(sizes, 'a.png'));
  imwrite(toByte(kron(images{2}, ones(2))), fullfile(sizes, 'b.png'));
  imwrite(toByte(rand(90, 40)), fullfile(sizes, 'portrait.png'));
  [~, ~, work] = spPrepare(sizes, quiet);
  assert(numel(work.notices) == 1, 'expected one notice on sizes, got %d', numel(work.notices));
  note = work.notices{1};
  assert(~isempty(strfind(note, '48 x 56')) && ~isempty(strfind(note, '2 of 3 images scaled')) && ...
    ~isempty(strfind(note, '1 of them')) && ~isempty(strfind(note, 'portrait.png 90 x 40')) && ...
    isempty(strfind(note, 'b.png')) && ~isempty(strfind(note, 'opts.imageSize')) && ...
    ~isempty(strfind(note, 'the first image''s (a.png) size')), 'size notice: %s', note);
  [~, ~, work] = spPrepare({rand(400, 200), rand(400, 200)}, quiet);
  assert(numel(work.notices) == 1 && ~isempty(strfind(work.notices{1}, '160 x 80')) && ...
    ~isempty(strfind(work.notices{1}, 'maxImageSide = 160')), 'shrink notice: %s', strjoin(work.notices, ' | '));
  [~, ~, work] = spPrepare(images, quiet);
  assert(isempty(work.notices), 'a notice although no image changed');
  % Small images scaled up for filtering (opts.minImageSide): 12 x 12
  % images then work, and the notice says so; the size check applies to
  % the size they are filtered at; images below the smallest filter window
  % are refused however far they would be scaled up.
  small12 = {rand(12, 12), rand(12, 12)};
  [~, ~, work] = spPrepare(small12, setfield(quiet, 'minImageSide', 30));
  assert(numel(work.notices) == 1 && ~isempty(strfind(work.notices{1}, 'filtered at 30 x 30: 12 x 12 scaled up')), ...
    'scale-up notice: %s', strjoin(work.notices, ' | '));
  [id, message] = raisedError(@() spPrepare(small12, setfield(quiet, 'minImageSide', 16)));
  assert(strcmp(id, 'sharedPursuit:imageTooSmall') && ~isempty(strfind(message, '12 x 12')) && ...
    ~isempty(strfind(message, 'scaled up to 16 x 16 for filtering (opts.minImageSide = 16)')), 'scaled up but too small: %s', message);
  [id, message] = raisedError(@() spPrepare(tiny, setfield(quiet, 'minImageSide', 64)));
  assert(strcmp(id, 'sharedPursuit:imageTooSmall') && ~isempty(strfind(message, 'they are 5 x 5')) && ...
    ~isempty(strfind(message, 'smallest size that works is 11 x 11')), 'tiny images scaled up: %s', message);
  [~, ~, work] = spPrepare({rand(11, 11), rand(11, 11)}, setfield(quiet, 'minImageSide', 64));
  assert(isequal(size(work.images{1}), [64 64]), 'images of the smallest window not scaled up');
  % With verbose the notice is printed once, as a note.
  printed = evalc('spPrepare(sizes, setfield(quiet, ''verbose'', true));');
  assert(numel(strfind(printed, 'Note: images brought to')) == 1, 'size notice not printed once: %s', printed);

  % Memory: a size whose one image cannot fit is a bad option; three
  % images that together do not fit stop before allocating; the
  % thresholds of the check itself.
  started = tic;
  [id, message] = raisedError(@() spPrepare(images(1:2), setfield(quiet, 'imageSize', [30000 30000])));
  assert(strcmp(id, 'sharedPursuit:badOption') && ~isempty(strfind(message, 'GB')) && ...
    ~isempty(strfind(message, 'opts.imageSize = [30000 30000]')), 'no option error: %s %s', id, message);
  % One image at this side takes about 40% of the memory (16 filters, about
  % 86 maps of doubles each), the three 120%.
  side = floor(sqrt(0.4 * toolkitPrivate('spFreeMemory') / (8 * 86)));
  [id, message] = raisedError(@() spPrepare(images, setfield(quiet, 'imageSize', [side side])));
  assert(strcmp(id, 'sharedPursuit:notEnoughMemory') && ~isempty(strfind(message, 'GB')) && ...
    ~isempty(strfind(message, 'opts.maxImageSide')), 'no memory error: %s %s', id, message);
  assert(toc(started) < 10, 'the memory error came after allocating (%.1f s)', toc(started));
  lastwarn('');
  [share, note] = toolkitPrivate('spMemoryCheck', 4e9, 1e10, 'a step');
  assert(abs(share - 0.4) < 1e-12 && isempty(lastwarn()), 'warned below half of the free memory');
  assert(strcmp(note, 'a step needs about 3.7 GB, 40% of the 9.3 GB of free memory'), 'memory note: %s', note);
  [~, note] = toolkitPrivate('spMemoryCheck', 2^30 - 1, 1e10, 'a step');
  assert(isempty(note), 'a memory note below a gigabyte');
  [~, note] = toolkitPrivate('spMemoryCheck', 2^31, NaN, 'a step');
  assert(strcmp(note, 'a step needs about 2.0 GB'), 'memory note without the free memory: %s', note);
  toolkitPrivate('spMemoryCheck', 6e9, 1e10, 'a step');
  [text, id] = lastwarn();
  assert(strcmp(id, 'sharedPursuit:largeMemory') && ~isempty(strfind(text, 'a step needs about 5.6 GB, 60% of the 9.3 GB')), ...
    'warning above half: %s', text);
  [id, message] = raisedError(@() toolkitPrivate('spMemoryCheck', 9.5e9, 1e10, 'a step'));
  assert(strcmp(id, 'sharedPursuit:notEnoughMemory') && ~isempty(strfind(message, '95%')), 'error above 90%%: %s', message);
  lastwarn('');
  toolkitPrivate('spMemoryCheck', 9.5e9, NaN, 'a step');
  assert(isempty(lastwarn()), 'checked against an unknown free memory');
  % Figures that are not finite read as Octave writes them, and an unknown
  % need passes with no note, as an unknown free memory does.
  [id, message] = raisedError(@() toolkitPrivate('spMemoryCheck', Inf, 1e10, 'a step'));
  assert(strcmp(id, 'sharedPursuit:notEnoughMemory') && ~isempty(strfind(message, 'a step needs about Inf GB, Inf%')), ...
    'an infinite need: %s', message);
  [~, note] = toolkitPrivate('spMemoryCheck', 2^31, Inf, 'a step');
  assert(strcmp(note, 'a step needs about 2.0 GB, 0% of the Inf GB of free memory'), 'infinite free memory: %s', note);
  [share, note] = toolkitPrivate('spMemoryCheck', NaN, 1e10, 'a step');
  assert(isnan(share) && isempty(note), 'an unknown need: %g "%s"', share, note);
  assert(toolkitPrivate('spFreeMemory') > 0, 'no free memory figure on this machine');

  % The module missing from the path is reported first, before the images
  % are even looked at, with the command that adds it.
  % (From a folder without the module: the current folder is searched first.)
  moduleFolder = fileparts(which('sharedPursuit'));
  back = pwd();
  cd(root);
  rmpath(moduleFolder);
  restorePath = onCleanup(@() addpath(moduleFolder));
  restoreFolder = onCleanup(@() cd(back));
  [id, message] = raisedError(@() spLearn(fullfile(root, 'missing'), quiet));
  addpath(moduleFolder);
  cd(back);
  assert(strcmp(id, 'sharedPursuit:moduleNotFound') && ~isempty(strfind(message, 'addpath(')), ...
    'missing module: %s %s', id, message);
  assert(~isempty(strfind(message, 'make build')) || ~isempty(strfind(message, 'is built')), 'no remedy: %s', message);
end

function folder = makeFolder(root, name)
  folder = fullfile(root, name);
  mkdir(folder);
end

function writeText(path, text)
  fid = fopen(path, 'w');
  fprintf(fid, '%s\n', text);
  fclose(fid);
end
