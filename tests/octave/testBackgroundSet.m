function testBackgroundSet()
% The background photographs' loader on a fake folder: the list's order and
% count, and a clear error naming the fetching command when the folder, its
% list or a listed photograph is missing.
  folder = tempname();
  mkdir(folder);
  cleanup = onCleanup(@() removeFolder(folder));
  names = {'zeta', 'alpha', 'mid'};
  fid = fopen(fullfile(folder, 'SOURCES.tsv'), 'w');
  fprintf(fid, 'name\tpackage\tversion\tpath\tcopyright\tlicence\n');
  for i = 1:numel(names)
    fprintf(fid, '%s\tpkg\t1\t/p/%s.jpg\tsomeone\tCC0-1.0\n', names{i}, names{i});
    imwrite(uint8(40 * i * ones(8, 8)), fullfile(folder, [names{i} '.png']));
  end
  fclose(fid);
  [files, got] = toolkitPrivate('spBackgroundSet', folder);
  assert(isequal(got, names), 'the order of SOURCES.tsv, not sorted: %s', strjoin(got, ' '));
  assert(strcmp(files{2}, fullfile(folder, 'alpha.png')), 'paths: %s', files{2});
  assert(isequal(imread(files{3}), uint8(120 * ones(8, 8))), 'the file of the third name');
  files = toolkitPrivate('spBackgroundSet', folder, 2);
  assert(numel(files) == 2 && ~isempty(strfind(files{2}, 'alpha')), 'count keeps the first ones');
  assert(numel(toolkitPrivate('spBackgroundSet', folder, 10)) == 3, 'a count beyond the set keeps all');

  old = getenv('SHAREDPURSUIT_BACKGROUND');
  restoreEnv = onCleanup(@() setenv('SHAREDPURSUIT_BACKGROUND', old));
  setenv('SHAREDPURSUIT_BACKGROUND', folder);
  assert(numel(toolkitPrivate('spBackgroundSet')) == 3, 'the folder from SHAREDPURSUIT_BACKGROUND');

  delete(fullfile(folder, 'mid.png'));
  cases = {
    folder, 'mid.png'                           % a listed photograph is missing
    fullfile(folder, 'nowhere'), 'SOURCES.tsv'  % no folder, so no list
  };
  for c = 1:size(cases, 1)
    try
      toolkitPrivate('spBackgroundSet', cases{c, 1});
      error('testBackgroundSet:noError', 'case %d: no error', c);
    catch err
      assert(strcmp(err.identifier, 'sharedPursuit:noBackgroundSet'), 'case %d: %s', c, err.identifier);
      assert(~isempty(strfind(err.message, ['tools/backgroundImages.sh ' cases{c, 1}])), ...
        'case %d: the fetching command is not named: %s', c, err.message);
      assert(~isempty(strfind(err.message, cases{c, 2})), 'case %d: %s not named: %s', c, cases{c, 2}, err.message);
    end
  end
  % Only the first two are asked for: the missing third does not matter.
  assert(numel(toolkitPrivate('spBackgroundSet', folder, 2)) == 2, 'a missing photograph beyond the count');
end
