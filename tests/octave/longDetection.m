function longDetection()
% LONGDETECTION  A detection of several seconds with spTemplateCore on one
%   thread, for signalTests.sh: a 960 x 1280 photo at 16 scales with the
%   default filter bank and 40 elements. Prints "detecting" before the call
%   and "detected <identifier>" after it (its progress lines come between),
%   then "after ok" once a small detection has run and matched its own
%   earlier result.
  toolkitPath();
  opts = spDefaultOptions();
  bank = spFilterBank(opts, false);
  rand('seed', 3);
  elements = [floor(rand(40, 1) * bank.numFilters), 1 + floor(rand(40, 2) * 64)];
  template = struct('elements', elements, 'numElements', 40, 'opts', opts, 'workingSize', [64 64]);
  core = toolkitPrivate('spCoreModel', template, bank);
  photo = rand(960, 1280);
  small = photo(1:100, 1:120);
  request = struct('mode', 'detect', 'targets', [100 120; 130 156], 'scales', [1; 0.77], 'threshold', -Inf, ...
                   'maxDetections', 5, 'maxOverlap', 0.3);
  [mapsBefore, listBefore] = spTemplateCore(small, core, request);
  % 16 scales: several seconds on one thread even after the core's speed-ups,
  % so that the signal comes well after the first progress line.
  f = 0.8 * (1.83 / 0.8) .^ ((0:15)' / 15);
  big = struct('mode', 'detect', 'targets', round([960 * f, 1280 * f]), 'scales', 1 ./ f, 'threshold', -Inf, ...
               'maxDetections', 200, 'maxOverlap', 0.3);
  setenv('SHAREDPURSUIT_THREADS', '1');
  printf('detecting\n');
  fflush(stdout);
  try
    spTemplateCore(photo, core, big);
    id = 'none';
  catch err
    id = err.identifier;
  end
  printf('detected %s\n', id);
  unsetenv('SHAREDPURSUIT_THREADS');
  [mapsAfter, listAfter] = spTemplateCore(small, core, request);
  if isequal(mapsAfter, mapsBefore) && isequal(listAfter, listBefore)
    printf('after ok\n');
  else
    printf('after differs\n');
  end
  fflush(stdout);
end
