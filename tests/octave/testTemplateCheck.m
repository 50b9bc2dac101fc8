function testTemplateCheck()
% The template check (spCheckTemplate, the engine's spTemplateCore
% ('checkTemplate', ...)) against the toolkit's old check
% (tests/oracle/spCheckTemplate.m): a sound template passes both alike; a
% broken field the old check refused is refused with its identifier and
% the same message (the sizes' range now reads "from 1 to 100000"); the
% fields the old check let through (weights, offsets, numImages,
% calibration, sizes beyond 100000, a working size its options do not
% give, an opts.imageSize that is not imageSize, a logical count) are
% refused as Python refuses them; empty optional fields count as absent.
  toolkitPath();
  here = fileparts(mfilename('fullpath'));
  private = fullfile(here, '..', '..', 'toolkit', 'private');
  % Each check called from a folder of its own whose private folder holds
  % the toolkit's private functions and that check (the old one as it was
  % moved, unchanged), so that neither sees the other.
  folder = tempname();
  cleanup = onCleanup(@() dropFolders(folder));
  newCheck = checkIn(fullfile(folder, 'now'), private, fullfile(private, 'spCheckTemplate.m'), 'newCheckTemplate');
  oldCheck = checkIn(fullfile(folder, 'was'), private, fullfile(here, '..', 'oracle', 'spCheckTemplate.m'), ...
    'oldCheckTemplate');

  images = spExampleImages(6, 40, 40, 2);
  T = spTemplate(spLearn(images, struct('verbose', false, 'maxSelections', 5)), struct('negatives', 'none'));
  N = T.numElements;
  assert(N == 5 && isequal(T.workingSize, [64 64]), 'the fixture: %d elements at %s', N, mat2str(T.workingSize));
  assert(isequal(newCheck(T, 'x'), oldCheck(T, 'x')), 'a sound template is checked differently');
  legacy = rmfield(T, {'weights', 'offsets', 'calibration', 'levelFloor', 'numImages'});
  assert(isequal(newCheck(legacy, 'x'), oldCheck(legacy, 'x')), 'a template of before the weights');
  asColumn = setfield(setfield(T, 'imageSize', int32(T.imageSize')), 'workingSize', single(T.workingSize'));
  checked = newCheck(asColumn, 'x');
  assert(isequal(checked.imageSize, T.imageSize) && isa(checked.workingSize, 'double'), 'sizes not made rows of doubles');
  for f = {'weights', 'offsets', 'levelFloor'}
    newCheck(setfield(T, f{1}, []), 'x');   % empty: absent
  end

  % Refused by both: the new message is the old one (the sizes' range
  % aside).
  both = {
    'elements NaN',        setfield(T, 'elements', NaN(N, 4))
    'elements char',       setfield(T, 'elements', char(T.elements + 48))
    'elements 3 columns',  setfield(T, 'elements', T.elements(:, 1:3))
    'elements logical',    setfield(T, 'elements', true(N, 4))
    'numElements',         setfield(T, 'numElements', N + 5)
    'numElements text',    setfield(T, 'numElements', '5')
    'filter beyond',       setfield(T, 'elements', [T.elements(1:end - 1, :); 999 10 10 1])
    'filter not whole',    setfield(T, 'elements', [T.elements(1:end - 1, :); 0.5 10 10 1])
    'row beyond',          setfield(T, 'elements', [T.elements(1:end - 1, :); 0 65 10 1])
    'column zero',         setfield(T, 'elements', [T.elements(1:end - 1, :); 0 10 0 1])
    'imageSize NaN',       setfield(T, 'imageSize', [NaN NaN])
    'imageSize three',     setfield(T, 'imageSize', [40 40 1])
    'workingSize zero',    setfield(T, 'workingSize', [0 0])
    'workingSize halves',  setfield(T, 'workingSize', [64.5 64])
    'levelFloor 1.5',      setfield(T, 'levelFloor', 1.5)
    'levelFloor NaN',      setfield(T, 'levelFloor', NaN)
    'levelFloor two',      setfield(T, 'levelFloor', [0 1])
    'opts',                setfield(T, 'opts', setfield(T.opts, 'L', -1))
    'no opts',             rmfield(T, 'opts')
    'a result',            struct('selections', [], 'opts', T.opts)
  };
  for c = 1:size(both, 1)
    was = refusal(oldCheck, both{c, 2});
    now = refusal(newCheck, both{c, 2});
    assert(~isempty(was) && strcmp(now.identifier, 'sharedPursuit:badTemplate') && strcmp(was.identifier, now.identifier), ...
      '%s: %s, the old check %s', both{c, 1}, now.identifier, was.identifier);
    expected = strrep(was.message, 'of whole numbers of at least 1', 'of whole numbers from 1 to 100000');
    assert(strcmp(now.message, expected), '%s: "%s", the old check "%s"', both{c, 1}, now.message, was.message);
  end

  % Refused now, as Python refuses them; the old check let them through.
  only = {
    'weights too few',      setfield(T, 'weights', ones(N - 1, 1)),      'x: template.weights = [1;1;1;1] is not 5 finite numbers, one per element'
    'weights NaN',          setfield(T, 'weights', NaN(N, 1)),           'template.weights = [NaN;NaN;NaN;NaN;NaN] is not 5 finite'
    'offsets text',         setfield(T, 'offsets', 'zero'),              'template.offsets = ''zero'' is not 5 finite'
    'offsets complex',      setfield(T, 'offsets', 1i * ones(N, 1)),     'template.offsets = '
    'numImages -1',         setfield(T, 'numImages', -1),                'template.numImages = -1 is not a whole number of at least 0'
    'numImages half',       setfield(T, 'numImages', 0.5),               'template.numImages = 0.5'
    'calibration number',   setfield(T, 'calibration', 3),               'template.calibration = 3 is not a text'
    'imageSize huge',       setfield(T, 'imageSize', [1e6 1e6]),         'template.imageSize = [1e+06 1e+06] is not [rows cols] of whole numbers from 1 to 100000'
    'workingSize unfit',    setfield(T, 'workingSize', [64 80]),         'template.workingSize = [64 80], but its options filter images of [40 40] at [64 64]'
    'opts.imageSize',       setfield(T, 'imageSize', [32 32]),           'template.imageSize = [32 32], but its opts.imageSize = [40 40]'
    'numElements logical',  setfield(withOne(T), 'numElements', true),   'template.numElements = 1, but template.elements has 1 rows'
  };
  for c = 1:size(only, 1)
    now = refusal(newCheck, only{c, 2});
    assert(~isempty(now) && strcmp(now.identifier, 'sharedPursuit:badTemplate') && ~isempty(strfind(now.message, only{c, 3})), ...
      '%s: %s', only{c, 1}, now.message);
  end
  % The working size of images too small, rounded either way: 25 x 31 at
  % 64 x 79.36 is 64 x 79 both ways, 25 x 38.28125... a half: both kept.
  halfway = setfield(setfield(T, 'imageSize', [32 41]), 'workingSize', [64 82]);
  halfway.opts.imageSize = [32 41];
  newCheck(halfway, 'x');
end

function check = checkIn(folder, private, checkFile, name)
% A handle of a new function name(template, owner) in folder that calls the
% spCheckTemplate of checkFile with the other private functions beside it.
  mkdir(fullfile(folder, 'private'));
  files = dir(fullfile(private, '*.m'));
  for i = 1:numel(files)
    if ~strcmp(files(i).name, 'spCheckTemplate.m')
      copyfile(fullfile(private, files(i).name), fullfile(folder, 'private'));
    end
  end
  copyfile(checkFile, fullfile(folder, 'private', 'spCheckTemplate.m'));
  out = fopen(fullfile(folder, [name '.m']), 'w');
  fprintf(out, 'function t = %s(t, owner)\n  t = spCheckTemplate(t, owner);\nend\n', name);
  fclose(out);
  addpath(folder);
  check = str2func(name);
end

function dropFolders(folder)
  rmpath(fullfile(folder, 'now'));
  rmpath(fullfile(folder, 'was'));
  removeFolder(folder);
end

function t = withOne(t)
  t.elements = t.elements(1, :);
  t.weights = t.weights(1);
  t.offsets = t.offsets(1);
  t.numElements = 1;
end

function err = refusal(check, template)
  err = [];
  try
    check(template, 'x');
  catch err
  end
end
