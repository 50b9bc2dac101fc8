function testToolkitProgress()
% The progress a run shows and keeps: the module's lines are printed as
% they come and kept in the result exactly as printed (in a batch run
% whose output goes to a file, under an enclosing evalc, with a diary of
% the user's on, and quiet); the preparation's progress lines; the summary
% line on how the run ended.
  toolkitPath();
  images = spExampleImages(3, 50, 50, 1);
  opts = struct('maxSelections', 6, 'stopThreshold', 3);
  reference = referenceText(images, opts);
  r0 = spLearn(images, setfield(opts, 'verbose', false));
  assert(numel(regexp(reference, '\n')) == 6, 'the reference run did not print six lines');

  % A batch run with its output in a file: the kept text is the printed
  % text, between the line naming the run and the summary.
  folder = tempname();
  mkdir(folder);
  cleanup = onCleanup(@() removeFolder(folder));
  here = fileparts(mfilename('fullpath'));
  moduleFolder = fileparts(which('sharedPursuit'));
  kept = fullfile(folder, 'kept.txt');
  printedFile = fullfile(folder, 'printed.txt');
  script = sprintf(['addpath(''%s''); addpath(''%s''); toolkitPath(); ' ...
    'r = spLearn(spExampleImages(3, 50, 50, 1), struct(''maxSelections'', 6, ''stopThreshold'', 3)); ' ...
    'f = fopen(''%s'', ''w''); fwrite(f, [r.progress, char(0), r.summary]); fclose(f);'], here, moduleFolder, kept);
  command = sprintf('"%s" --no-gui --norc --no-history --quiet --eval "%s" > "%s" 2>&1', ...
    fullfile(OCTAVE_HOME(), 'bin', 'octave-cli'), strrep(script, '"', '\"'), printedFile);
  [status, ~] = system(command);
  printed = fileread(printedFile);
  assert(status == 0, 'the batch run failed: %s', printed);
  parts = strsplit(fileread(kept), char(0));
  assert(strcmp(parts{1}, reference), 'the batch run kept other text than the module prints');
  header = sprintf('Pursuit over 3 images of %d x %d with %d filters, one line per pass', ...
    r0.rows, r0.cols, r0.bank.numFilters);
  at = strfind(printed, [parts{1}, parts{2}, sprintf('\n')]);
  assert(numel(at) == 1, 'the kept text and the summary are not printed, once, in that order');
  before = printed(1:at - 1);
  assert(~isempty(strfind(before, header)) && strcmp(before(end), sprintf('\n')), 'no line naming the run before the progress');

  % Under an enclosing evalc the lines are captured there, printed once.
  text = evalc('r = spLearn(images, opts);');
  assert(strcmp(r.progress, reference), 'under evalc the kept text differs');
  assert(numel(strfind(text, reference)) == 1 && numel(strfind(text, header)) == 1, 'under evalc the lines are not printed once');

  % A diary of the user's stays on and keeps everything printed.
  mine = fullfile(folder, 'mine.txt');
  diary(mine);
  fprintf('before the run\n');
  r = spLearn(images, opts);
  [on, file] = diary();
  diary('off');
  assert(on && strcmp(file, mine), 'the user''s diary was not left on');
  assert(strcmp(r.progress, reference), 'with a diary on, the kept text differs');
  recorded = fileread(mine);
  assert(strncmp(recorded, sprintf('before the run\n'), 15) && numel(strfind(recorded, [reference, r.summary])) == 1, ...
    'the user''s diary lost lines');

  % The diary left as found, on or off, under the user's file name, also
  % when the run fails in the module: diary on afterwards writes to the
  % user's file, not to the toolkit's deleted one, and a user file that
  % did not exist is not created. Cases: file name, on, existing.
  existing = fullfile(folder, 'existing.txt');
  fid = fopen(existing, 'w');
  fprintf(fid, 'kept\n');
  fclose(fid);
  cases = {fullfile(folder, 'never.txt'), false, false; ...
    existing, false, true; ...
    fullfile(folder, 'onRun.txt'), true, false};
  oldHere = pwd();
  backHere = onCleanup(@() cd(oldHere));
  for i = 1:size(cases, 1)
    [name, on, existed] = cases{i, :};
    diary(name);
    if ~on
      diary('off');
      if ~existed
        delete(name);
      end
    end
    before = '';
    if isfile(name)
      before = fileread(name);
    end
    spLearn(images, opts);
    [nowOn, nowFile] = diary();
    diary('off');
    assert(nowOn == on && strcmp(nowFile, name), 'case %d: the diary is %d, %s after the run', i, nowOn, nowFile);
    assert(isfile(name) == (on || existed), 'case %d: the user''s diary file was created or lost', i);
    if existed
      assert(strcmp(fileread(name), before), 'case %d: the user''s diary file changed', i);
    end
  end
  % The same for Octave's default name, relative to the current folder.
  cd(folder);
  diary('diary');
  diary('off');
  delete('diary');
  spLearn(images, opts);
  [nowOn, nowFile] = diary();
  assert(~nowOn && strcmp(nowFile, 'diary') && ~isfile('diary'), 'the default diary: %d, %s', nowOn, nowFile);
  cd(oldHere);

  % Quiet: nothing printed, the text still kept.
  text = evalc('r = spLearn(images, setfield(opts, ''verbose'', false));');
  assert(isempty(text) && strcmp(r.progress, reference), 'a quiet run printed or lost text');

  % How the run ended: at maxSelections, at the threshold with the
  % rejected pass's score, with nothing kept.
  quiet = struct('verbose', false);
  r = spLearn(images, setfield(quiet, 'maxSelections', 4));
  assert(strcmp(r.summary, 'Stopped at maxSelections = 4: 4 elements kept.'), 'summary at maxSelections: %s', r.summary);
  r = spLearn(images, setfield(quiet, 'stopThreshold', 5));
  lines = strsplit(strtrim(r.progress), sprintf('\n'));
  last = regexp(lines{end}, '^(\d+):.*--> (\S+)$', 'tokens', 'once');
  N = r.numSelections;
  assert(N >= 2 && N < 60 && str2double(last{1}) == N, 'the threshold run');
  expected = sprintf(['Stopped at the threshold: the best remaining average score %s is not above stopThreshold = 5; ' ...
    '%d elements kept; the last progress line is that rejected pass, not element %d.'], last{2}, N, N + 1);
  assert(strcmp(r.summary, expected), 'summary at the threshold: %s', r.summary);
  r = spLearn(images, setfield(quiet, 'stopThreshold', 1000));
  assert(r.numSelections == 0 && ~isempty(strfind(r.summary, 'nothing selected, 0 elements kept')) && ...
    ~isempty(strfind(r.summary, 'Lower opts.stopThreshold')), 'summary with nothing kept: %s', r.summary);
  % A pass without any candidate prints the module's empty score.
  line = toolkitPrivate('spRunSummary', sprintf('0:  (num = 0   x = 0   y = 0) --> -3333333333.333333\n'), 0, ...
    struct('maxSelections', 10, 'stopThreshold', 1), 3);
  assert(~isempty(strfind(line, 'no position is left')) && isempty(strfind(line, 'Lower')), 'summary of an empty pass: %s', line);

  % The preparation's progress: silent for two seconds, then a line every
  % five seconds with the time still expected, and a closing line.
  p = toolkitPrivate('spProgress', 'Filtering', 'images', 10, false);
  steps = {1, 0.5; 2, 2.5; 3, 4.0; 4, 7.4; 5, 7.6; 10, 12.0; 'finished', 12.5};
  for i = 1:size(steps, 1)
    p = toolkitPrivate('spProgress', p, steps{i, 1}, steps{i, 2});
  end
  assert(isequal(p.lines, {'Filtering: 2 of 10 images done, 2.5 s elapsed, about 10.0 s left', ...
    'Filtering: 5 of 10 images done, 7.6 s elapsed, about 7.6 s left', 'Filtering: 10 images done in 12.5 s'}), ...
    'progress lines: %s', strjoin(p.lines, ' | '));
  p = toolkitPrivate('spProgress', 'Filtering', 'images', 3, true);
  text = evalc(['p = toolkitPrivate(''spProgress'', p, 1, 0.3); p = toolkitPrivate(''spProgress'', p, 3, 1.8); ' ...
    'p = toolkitPrivate(''spProgress'', p, ''finished'', 1.9);']);
  assert(isempty(text) && isempty(p.lines), 'a short preparation printed progress');
  p = toolkitPrivate('spProgress', 'Filtering', 'images', 3, true);
  text = evalc('p = toolkitPrivate(''spProgress'', p, 1, 2.1);');
  assert(strcmp(text, sprintf('Filtering: 1 of 3 images done, 2.1 s elapsed, about 4.2 s left\n')), 'progress not printed: %s', text);
end

function text = referenceText(images, opts)
% What the module prints for these images and options, called directly.
  in = spPrepare(images, setfield(opts, 'verbose', false));
  text = evalc('sharedPursuit(in{:});');
end
