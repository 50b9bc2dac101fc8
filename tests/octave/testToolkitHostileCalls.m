function testToolkitHostileCalls()
% Hostile calls of every public toolkit function: each ends at once with a
% sharedPursuit identifier and a message naming the value at fault and the
% remedy, before any work; a failed call leaves no file behind.
  toolkitPath();
  root = tempname();
  mkdir(root);
  cleanup = onCleanup(@() removeFolder(root));
  q = struct('verbose', false, 'maxSelections', 3);
  I = spExampleImages(4, 64, 64, 1);
  R = spLearn(I, q);
  T = spTemplate(R);
  nanAt = @(img, n) subsasgn(img, substruct('()', {1:n}), NaN);
  withElements = @(e) setfield(setfield(T, 'elements', e), 'numElements', size(e, 1));

  % call, identifier, words the message must hold
  cases = {
    @() spLearn(I, setfield(q, 'halfSizes', [500 500])),        'badOption',     {'opts.halfSizes = [500 500]', 'from 1 to 76', 'opts.maxImageSide'}
    @() spLearn(I, setfield(q, 'numOrientations', 1e5)),        'badOption',     {'opts.numOrientations = 100000', 'from 1 to 64'}
    @() spLearn(I, setfield(q, 'numOrientations', Inf)),        'badOption',     {'numOrientations = Inf'}
    @() spLearn(I, setfield(q, 'halfSizes', [5 Inf])),          'badOption',     {'halfSizes = [5 Inf]', 'whole number'}
    @() spLearn(I, setfield(q, 'numSquareFilters', Inf)),       'badOption',     {'numSquareFilters = Inf', 'from 0 to 64'}
    @() spLearn(I, setfield(q, 'localHalfSize', Inf)),          'badOption',     {'localHalfSize = Inf'}
    @() spLearn(I, setfield(q, 'minImageSide', Inf)),           'badOption',     {'minImageSide = Inf'}
    % Half sizes the options table takes, however large: refused by the sizes they imply.
    @() spLearn(I, setfield(q, 'halfSizes', [5 2e6])),          'badOption',     {'opts.halfSizes = [5 2e+06]', 'from 1 to 76'}
    @() spLearn(I, setfield(setfield(q, 'halfSizes', [5 2e6]), 'maxImageSide', Inf)), 'badOption', {'opts.halfSizes = [5 2e+06]', 'pair tables for 16 filters'}
    @() spLearn(I, setfield(setfield(q, 'imageSize', [1 1e5]), 'minImageSide', 1e5)), 'badOption', {'opts.imageSize = [1 100000]', 'filtered at 100000 x 10000000000'}
    @() spLearn(I, setfield(setfield(q, 'halfSizes', [5 1e200]), 'maxImageSide', Inf)), 'badOption', {'opts.halfSizes = [5 1e+200]', 'would need Inf GB'}
    @() spLearn(I, setfield(q, 'L', 1e5)),                      'badOption',     {'opts.L = 100000', 'from 0 to 74'}
    @() spLearn(I, setfield(q, 'maxSelections', 0)),            'badOption',     {'maxSelections = 0', 'at least 1'}
    @() spLearn(I, setfield(q, 'maxSelections', 2.5)),          'badOption',     {'maxSelections = 2.5', 'whole number'}
    @() spLearn(I, setfield(q, 'overlapThreshold', -1)),        'badOption',     {'overlapThreshold = -1', 'from 0 to 2'}
    @() spLearn(I, setfield(q, 'stopThreshold', NaN)),          'badOption',     {'stopThreshold = NaN', 'finite'}
    @() spLearn(I, setfield(q, 'surroundRatio', 1)),            'badOption',     {'surroundRatio = 1', 'above 1'}
    @() spLearn(I, setfield(q, 'verbose', 'abc')),              'badOption',     {'verbose = ''abc''', 'true or false'}
    @() spLearn(I, setfield(q, 'verbose', NaN)),                'badOption',     {'verbose = NaN'}
    @() spLearn(I, setfield(q, 'barDirection', 3)),             'badOption',     {'barDirection = 3', '''line'', ''normal'''}
    @() spLearn(I, setfield(q, 'numOrientationz', 8)),          'badOption',     {'"numOrientationz"', 'did you mean "numOrientations"'}
    @() spLearn(I, 5),                                          'badOption',     {'one struct', '5'}
    @() spLearn(cellfun(@(x) x * NaN, I, 'UniformOutput', false), q), 'badImage', {'image 1 of the cell', '4096 pixel values', 'NaN or Inf'}
    @() spLearn([I(1:3), {nanAt(I{4}, 1)}], q),                 'badImage',      {'image 4 of the cell', '1 pixel value that is NaN'}
    @() spLearn([I(1:3), {I{4} + 1i}], q),                      'badImage',      {'image 4', 'complex'}
    @() spLearn(rand(60, 60, 3, 2), q),                         'badImage',      {'60 x 60 x 3 x 2', 'cell'}
    @() spLearn({'abc', I{1}}, q),                              'noImages',      {'image 1 of the cell', '''abc'''}
    @() spPrepare(I, q, spFilterBank(setfield(q, 'numOrientations', 4))), 'badFilterBank', {'numOrientations = 4', 'the options say 8', 'spFilterBank(opts)'}
    @() spPrepare(I, q, spFilterBank(setfield(q, 'gaborAlong', 0.5))), 'badFilterBank', {'gaborAlong = 0.5', 'say 0.4'}
    @() spPrepare(I, q, struct('numFilters', 3)),               'badFilterBank', {'no field'}
    @() spPrepare(I, q, 7),                                     'badFilterBank', {'not 7'}
    @() spTemplate(T),                                          'badResult',     {'spTemplate', 'a template'}
    @() spTemplate([]),                                         'badResult',     {'not []'}
    @() spTemplate(setfield(R, 'selections', NaN(2, 4))),       'badResult',     {'result.selections', 'finite'}
    @() spTemplate(setfield(R, 'opts', setfield(R.opts, 'L', -1))), 'badResult', {'opts.L = -1'}
    @() spScore(R, I),                                          'badTemplate',   {'a result of spLearn', 'spTemplate(result)'}
    @() spScore(setfield(T, 'elements', NaN(size(T.elements))), I), 'badTemplate', {'template.elements', 'finite'}
    @() spScore(setfield(T, 'elements', char(T.elements + 48)), I), 'badTemplate', {'template.elements', 'char'}
    @() spScore(withElements([999 10 10 1]), I),                'badTemplate',   {'outside 0 .. 15'}
    @() spScore(setfield(T, 'numElements', T.numElements + 5), I), 'badTemplate', {'numElements'}
    @() spScore(setfield(T, 'imageSize', [NaN NaN]), I),        'badTemplate',   {'template.imageSize = [NaN NaN]'}
    @() spScore(withElements([T.elements(1, 1) 1e6 10 1]), I),  'badTemplate',   {'working size 64 x 64'}
    @() spScore(T, {I{1} * NaN}),                               'badImage',      {'image 1 of the cell', 'NaN'}
    @() spDetect(T, I{1} * NaN),                                'badImage',      {'the image', 'NaN'}
    @() spDetect(T, rand(100, 100, 3, 2)),                      'badImage',      {'100 x 100 x 3 x 2'}
    @() spDetect(setfield(T, 'workingSize', [0 0]), I{1}),      'badTemplate',   {'template.workingSize = [0 0]'}
    @() spDetect(T, I{1}, struct('file', fullfile(root, 'no', 'd.png'))), 'writeFailed', {fullfile(root, 'no', 'd.png'), 'no folder'}
    @() spDetect(T, I{1}, struct('detections', [1 2.5 3 10 10 1])), 'badOption', {'det.detections(:, 2:5)', 'whole pixels'}
    @() spDetect(T, I{1}, struct('detections', [1 1 1 1e10 10 1])), 'badOption', {'det.detections(:, 2:5)', 'boxes of this image'}
    @() spDetect(T, I{1}, struct('detections', [1 NaN 1 10 10 1])), 'badOption', {'det.detections(:, 2:5)'}
    @() spPictures(T, root),                                    'badResult',     {'spPictures', 'a template'}
    @() spPictures([], root),                                   'badResult',     {'not []'}
    @() spPictures(R, 5),                                       'noFolder',      {'folder name', 'not 5'}
    @() spPictures(setfield(R, 'commonSketch', 'abc'), root),   'badResult',     {'result.commonSketch'}
  };
  for i = 1:size(cases, 1)
    started = tic;
    try
      cases{i, 1}();
      error('testToolkitHostileCalls:noError', 'case %d (%s) raised nothing', i, func2str(cases{i, 1}));
    catch err
      assert(strcmp(err.identifier, ['sharedPursuit:' cases{i, 2}]), 'case %d (%s): %s (%s)', i, ...
        func2str(cases{i, 1}), err.identifier, err.message);
      for j = 1:numel(cases{i, 3})
        assert(~isempty(strfind(err.message, cases{i, 3}{j})), 'case %d: "%s" does not name "%s"', i, ...
          err.message, cases{i, 3}{j});
      end
    end
    assert(toc(started) < 5, 'case %d took %.1f s', i, toc(started));
  end
  assert(isempty(dir(fullfile(root, '*'))(3:end)), 'a refused call left a file');

  % The second picture cannot be written (a folder has its name): the first
  % is not left behind, nor any temporary; an earlier picture stays as it was.
  out = fullfile(root, 'pictures');
  mkdir(fullfile(out, 'scaleSketches.png'));
  writeText(fullfile(out, 'overlay.png'), 'earlier');
  [id, message] = raisedError(@() spPictures(R, out));
  assert(strcmp(id, 'sharedPursuit:writeFailed') && ~isempty(strfind(message, fullfile(out, 'scaleSketches.png'))), ...
    'second picture: %s %s', id, message);
  left = dir(out);
  assert(isequal(sort({left.name}), {'.', '..', 'overlay.png', 'scaleSketches.png'}), 'left: %s', strjoin({left.name}, ' '));
  assert(strcmp(fileread(fullfile(out, 'overlay.png')), 'earlier'), 'the earlier picture was changed');
  % A folder the call made is removed again when the call fails.
  made = fullfile(root, 'made');
  [id] = raisedError(@() spPictures(setfield(R, 'images', {}), made));
  assert(strcmp(id, 'sharedPursuit:badResult') && ~exist(made, 'dir'), 'a refused call made its folder');
  % And the calls that are right still work: pictures, a detection file.
  files = spPictures(R, out(1:end - 1));
  assert(numel(files) == 4 && all(cellfun(@(f) exist(f, 'file') == 2, files)), 'the pictures were not written');
  assert(isempty(dir(fullfile(out(1:end - 1), '.*.part'))), 'temporaries left');
  spDetect(T, I{1}, struct('file', fullfile(root, 'd.png')));
  assert(isequal(size(imread(fullfile(root, 'd.png')), 3), 3), 'the detection picture was not written');
end

function writeText(path, text)
  fid = fopen(path, 'w');
  fprintf(fid, '%s', text);
  fclose(fid);
end
