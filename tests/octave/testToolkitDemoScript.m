function testToolkitDemoScript()
% The shell front end (tools/demo.sh, behind make demo) as a user meets
% it: on a broken folder one line with the cause and the remedy and a
% failing exit status, without the call stack; on a good folder the notes,
% the pursuit's lines, the line on how the run ended and the pictures, in
% that order.
  toolkitPath();
  here = fileparts(mfilename('fullpath'));
  script = fullfile(here, '..', '..', 'tools', 'demo.sh');
  build = fileparts(which('sharedPursuit'));
  root = tempname();
  mkdir(root);
  cleanup = onCleanup(@() removeFolder(root));
  empty = fullfile(root, 'empty');
  mkdir(empty);
  good = fullfile(root, 'good');
  mkdir(good);
  images = spExampleImages(3, 48, 56, 2);
  for k = 1:3
    imwrite(uint8(round(255 * min(1, max(0, images{k})))), fullfile(good, sprintf('i%d.png', k)));
  end
  imwrite(uint8(round(255 * min(1, max(0, kron(images{1}, ones(2)))))), fullfile(good, 'i4.png'));
  out = fullfile(root, 'out');

  [status, text] = system(sprintf('bash "%s" "%s" "%s" "%s" 2>&1', script, empty, out, build));
  assert(status ~= 0, 'the demo on an empty folder succeeded');
  assert(~isempty(strfind(text, sprintf('error: no image files in folder "%s" (it is empty)', empty))) && ...
    ~isempty(strfind(text, '.png, .jpg')), 'no error naming the folder: %s', text);
  assert(isempty(strfind(text, 'called from')), 'the error shows the call stack: %s', text);

  [status, text] = system(sprintf('bash "%s" "%s" "%s" "%s" 2>&1', script, good, out, build));
  assert(status == 0, 'the demo on a good folder failed: %s', text);
  order = {'Note: images brought to 48 x 56', 'Pursuit over 4 images of 64 x 75', '1:  (num = ', ...
    'Stopped at ', 'elements selected', 'Pictures written to', 'montage01.png'};
  at = 0;
  for i = 1:numel(order)
    found = strfind(text, order{i});
    assert(~isempty(found) && found(1) > at, 'the demo''s output lacks "%s" in its place: %s', order{i}, text);
    at = found(1);
  end
  assert(exist(fullfile(out, 'montage01.png'), 'file') == 2, 'no montage written');
end
