function testMusicFaces()
% The hand-labelled boxes of the music photographs: the CSV reads, names only
% the three photographs, and every box is square, at least 16 pixels and
% inside its photograph (sizes as tools/writeMusicPhotos.py writes them).
  here = fileparts(mfilename('fullpath'));
  file = fullfile(here, '..', '..', 'bench', 'data', 'musicFaces.csv');
  fid = fopen(file, 'r');
  assert(fid > 0, 'cannot open %s', file);
  header = fgetl(fid);
  cols = textscan(fid, '%s %f %f %f %f %f', 'Delimiter', ',');
  fclose(fid);
  assert(strcmp(header, 'file,top,left,height,width,ignored'), 'header: %s', header);
  names = {'italy', 'mexico', 'ireland'};
  sizes = [683 1024; 680 1024; 416 1024];
  [top, left, h, w, ignored] = cols{2:6};
  assert(numel(cols{1}) == 21 && all(~isnan([top; left; h; w; ignored])), 'rows');
  for i = 1:numel(top)
    k = find(strcmp(cols{1}{i}, names));
    assert(numel(k) == 1, 'row %d: unknown photograph %s', i, cols{1}{i});
    assert(h(i) == w(i) && w(i) >= 16, 'row %d: box not square or too small', i);
    assert(top(i) >= 1 && left(i) >= 1 && top(i) + h(i) - 1 <= sizes(k, 1) ...
      && left(i) + w(i) - 1 <= sizes(k, 2), 'row %d: box outside %s', i, names{k});
    assert(ignored(i) == 0 || ignored(i) == 1, 'row %d: ignored not 0 or 1', i);
  end
  assert(sum(ignored == 0) == 6, 'counted faces: %d', sum(ignored == 0));
end
