function testBackgroundTable()
% The stored background table (toolkit/private/background/table.txt): read
% by spBackgroundTable (the engine's parse), it is what the old reader
% (tests/oracle/spReadBackgroundTable.m) read, and the table the toolkit stored as Octave
% code before (tests/oracle/plainBackgroundTable.m) bit for bit, and
% spBackground gives the defaults the same distributions at every stored
% ratio, so every template is calibrated as before; what
% tools/writeBackgroundTable.m writes reads back as the same doubles, even
% awkward ones; a missing or damaged file is sharedPursuit:noBackground
% naming the file and its fault, in the old reader's words.
  toolkitPath();
  here = fileparts(mfilename('fullpath'));
  addpath(fullfile(here, '..', 'oracle'));
  addpath(fullfile(here, '..', '..', 'tools'));
  file = fullfile(here, '..', '..', 'toolkit', 'private', 'background', 'table.txt');

  old = plainBackgroundTable();
  table = toolkitPrivate('spBackgroundTable', file);
  assert(isequal(table, spReadBackgroundTable(file)), 'the engine does not read the table as the old reader did');
  assert(isequal(table.ratios, old.ratios) && isequal(table.centres, old.centres), 'ratios or centres differ');
  assert(iscell(table.q) && isequal(size(table.q), size(old.q)), 'q is not a 1 x R cell');
  for i = 1:numel(old.q)
    assert(isequal(table.q{i}, old.q{i}), 'the distributions at ratio %g differ from the stored ones', old.ratios(i));
  end
  opts = toolkitPrivate('spCheckOptions', spDefaultOptions());
  for i = 1:numel(old.ratios)
    bg = toolkitPrivate('spBackground', opts, round([64 64] / old.ratios(i)), [64 64]);
    assert(isequal(bg.centres, old.centres) && isequal(bg.q, old.q{i} ./ sum(old.q{i}, 2)), ...
      'spBackground at ratio %g is not the stored distribution', old.ratios(i));
    assert(strcmp(bg.source, sprintf('stored table, scale-up %.3g', old.ratios(i))), 'source: %s', bg.source);
  end

  folder = tempname();
  mkdir(folder);
  cleanup = onCleanup(@() removeFolder(folder));
  % Round trip: the shortest decimals do not name these doubles.
  ratios = [0.1, 1 / 3, 2.56, 1e5];
  centres = [1e-300, 0.1, 1 / 3, pi, 6 - 4 * eps(6)];
  q = cell(1, 4);
  for i = 1:4
    q{i} = [0.1 + 0.2, 1 - eps, 5e-324, 0, 1 / 3; 2 / 3, realmin, 7 * i, 1e-17, 0.3];
  end
  written = fullfile(folder, 'roundTrip.txt');
  writeBackgroundTable(written, ratios, centres, q, {'a note', 'of two lines'});
  back = toolkitPrivate('spBackgroundTable', written);
  assert(isequal(back.ratios, ratios) && isequal(back.centres, centres) && isequal(back.q, q), ...
    'the written table does not read back as the same doubles');
  assert(~exist([written '.part'], 'file'), 'the part file was left behind');

  good = fileread(file);
  lines = strsplit(good, "\n");
  data = find(~strncmp(lines, '#', 1), 1) + 1;
  tokens = strsplit(lines{data});
  cases = {
    % name                     text (none: no file)                          what the message says
    'missing',                 [],                                            'cannot be read'
    'empty',                   '',                                            'cannot be read'
    'comments only',           "# nothing\n",                                 'no header line'
    'header words',            strrep(good, 'ratio filter', 'ratio filters'),  'header'
    'centres not increasing',  "ratio filter 0.5 0.25\n1 0 0.5 0.5\n",       'header'
    'a word as a centre',      "ratio filter 0.5 x\n1 0 0.5 0.5\n",          'header'
    'no distribution',         "ratio filter 0.5 1.5\n",                      'no distribution'
    'a line cut short',        edit(lines, data, strjoin(tokens(1:end - 1))), 'does not hold'
    'a word in a line',        edit(lines, data, strjoin([tokens(1:2), {'x'}, tokens(4:end)])), 'does not hold'
    'NaN in a line',           edit(lines, data, strjoin([tokens(1:2), {'NaN'}, tokens(4:end)])), 'does not hold'
    'negative probability',    edit(lines, data, strjoin([tokens(1:2), {'-0.1'}, tokens(4:end)])), 'negative'
    'all probabilities zero',  "ratio filter 0.5 1.5\n1 0 0 0\n",            'none above zero'
    'filters out of order',    "ratio filter 0.5 1.5\n1 1 1 1\n1 0 1 1\n",   'not filters'
    'ratios decreasing',       "ratio filter 0.5 1.5\n2 0 1 1\n1 0 1 1\n",   'not filters'
    'uneven filter counts',    "ratio filter 0.5 1.5\n1 0 1 1\n1 1 1 1\n2 0 1 1\n", 'not filters'
    'a ratio of zero',         "ratio filter 0.5 1.5\n0 0 1 1\n",            'not filters'
    'cut in half',             good(1:round(end / 2)),                        'damaged'
  };
  for c = 1:size(cases, 1)
    [name, text, says] = cases{c, :};
    damaged = fullfile(folder, sprintf('case%d.txt', c));
    if ischar(text)
      out = fopen(damaged, 'w');
      fwrite(out, text);
      fclose(out);
    end
    try
      toolkitPrivate('spBackgroundTable', damaged);
      error('testBackgroundTable:noError', '%s: no error', name);
    catch err
      assert(strcmp(err.identifier, 'sharedPursuit:noBackground'), '%s: %s (%s)', name, err.identifier, err.message);
      assert(~isempty(strfind(err.message, damaged)) && ~isempty(strfind(err.message, says)), ...
        '%s: the message "%s" should name the file and say "%s"', name, err.message, says);
      try
        spReadBackgroundTable(damaged);
        error('testBackgroundTable:noError', '%s: the old reader raised nothing', name);
      catch was
        assert(strcmp(was.message, err.message), '%s: "%s", the old reader "%s"', name, err.message, was.message);
      end
    end
  end
  try
    toolkitPrivate('spBackgroundTable', folder);
    error('testBackgroundTable:noError', 'a folder: no error');
  catch err
    assert(strcmp(err.identifier, 'sharedPursuit:noBackground') && ~isempty(strfind(err.message, folder)), ...
      'a folder: %s', err.message);
  end
end

function text = edit(lines, k, line)
  lines{k} = line;
  text = strjoin(lines, "\n");
end
