function testToolkitFilesAndPictures()
% Learning from a folder of image files of mixed sizes and kinds, bringing
% images to one size, the pictures written for a result, and the help text
% of every toolkit function.
  toolkitPath();
  folder = tempname();
  mkdir(folder);
  cleanup = onCleanup(@() removeFolder(folder));
  images = spExampleImages(3, 48, 56, 2);
  toByte = @(a) uint8(round(255 * min(1, max(0, a))));
  imwrite(toByte(images{1}), fullfile(folder, 'a.png'));
  % Twice the size: it must come back to 48 x 56, close to the original.
  big = kron(images{2}, ones(2));
  imwrite(toByte(big), fullfile(folder, 'b.png'));
  % Colour, with a wider aspect: scaled to cover 48 x 56, then cropped.
  wide = [zeros(48, 8), images{3}, zeros(48, 8)];
  imwrite(cat(3, toByte(wide), toByte(wide), toByte(wide)), fullfile(folder, 'c.png'));
  fid = fopen(fullfile(folder, 'notes.txt'), 'w'); fprintf(fid, 'not an image\n'); fclose(fid);

  opts = struct('verbose', false, 'stopThreshold', 3, 'maxSelections', 10, 'minImageSide', 0);
  result = spLearn(folder, opts);
  assert(isequal(result.names, {'a.png', 'b.png', 'c.png'}), 'image files not read in name order');
  assert(numel(result.images) == 3, 'number of images');
  for k = 1:3
    assert(isequal(size(result.images{k}), [48 56]), 'image %d not brought to the first image''s size', k - 1);
  end
  assert(result.numSelections >= 1, 'nothing learned from the folder');
  % Normalised images: zero mean, unit standard deviation.
  assert(abs(mean(result.images{2}(:))) < 1e-12 && abs(std(result.images{2}(:)) - 1) < 1e-12, 'normalisation');
  % The doubled image, shrunk back, matches the original away from the border.
  back = result.images{2}(4:end - 3, 4:end - 3);
  original = double(toByte(images{2}(4:end - 3, 4:end - 3)));
  cc = corrcoef(back(:), original(:));
  assert(cc(1, 2) > 0.8, 'shrunk image does not match its original (%.2f)', cc(1, 2));
  % The wide colour image: cropped about its centre, so the centre columns
  % keep the original's content.
  middle = result.images{3}(:, 12:45);
  cc = corrcoef(middle(:), reshape(images{3}(:, 12:45), [], 1));
  assert(cc(1, 2) > 0.8, 'wide image not cropped about its centre (%.2f)', cc(1, 2));

  % imageSize chooses the size; a cell of images works like a folder.
  sized = spLearn({images{1}, big}, struct('verbose', false, 'imageSize', [40 44], 'stopThreshold', 3, 'maxSelections', 3, 'minImageSide', 0));
  assert(isequal(size(sized.images{2}), [40 44]) && isequal(size(sized.commonSketch), [40 44]), 'imageSize');
  assert(isequal(size(spLearn(zeros(30, 30, 2) + rand(30, 30, 2), struct('verbose', false, 'maxSelections', 1, 'stopThreshold', 0, 'minImageSide', 0)).commonSketch), [30 30]), 'array input');
  try
    spLearn(fullfile(folder, 'missing'), opts);
    raised = '';
  catch err
    raised = err.identifier;
  end
  assert(strcmp(raised, 'sharedPursuit:noImages'), 'missing folder not reported');

  % Pictures: the files exist, are PNGs of the documented layout, and the
  % common sketch picture is dark exactly where the sketch has strokes.
  out = fullfile(folder, 'pictures');
  files = spPictures(result, out);
  names = cellfun(@(f) fliplr(strtok(fliplr(f), filesep)), files, 'UniformOutput', false);
  assert(isequal(names, {'commonSketch.png', 'scaleSketches.png', 'montage01.png', 'overlay.png'}), 'picture names');
  zoom = ceil(300 / 56);
  common = imread(files{1});
  assert(isequal(size(common), [48 56] * zoom), 'common sketch picture size');
  level = result.commonSketch / max(result.commonSketch(:));
  dark = common(1:zoom:end, 1:zoom:end) < 128;
  assert(all(dark(level > 0.51)) && ~any(dark(level < 0.49)) && any(dark(:)), 'common sketch picture does not show the sketch');
  sampled = common(1:zoom:end, 1:zoom:end);
  assert(all(sampled(level == 0) == 255), 'common sketch picture not white off the sketch');
  S1 = result.bank.numScales + (result.bank.numSquareFilters > 0);   % the slots filters use
  scales = imread(files{2});
  label = 7 * 2 + 6;   % a label strip: the font at twice its size, 3 pixels above and below
  assert(isequal(size(scales), [label + 48 * zoom, (S1 * 56 + 3 * (S1 - 1)) * zoom]), 'scale sketch picture size');
  montage = imread(files{3});
  tile = ceil(200 / 56);
  assert(isequal(size(montage), [3 * (label + 48 * tile) + 2 * 3 * tile, (3 * 56 + 2 * 3) * tile]), 'montage size');
  overlay = imread(files{4});
  assert(size(overlay, 3) == 3 && isequal(size(overlay(:, :, 1)), [48 56] * zoom), 'overlay size');
  r = double(overlay(1:zoom:end, 1:zoom:end, 1)); g = double(overlay(1:zoom:end, 1:zoom:end, 2));
  b = double(overlay(1:zoom:end, 1:zoom:end, 3));
  assert(any(level(:) == 1) && all(r(level == 1) == 255 & g(level == 1) == 0 & b(level == 1) == 0), 'overlay not red on the sketch');
  assert(isequal(r(level == 0), g(level == 0), b(level == 0)), 'overlay not grey off the sketch');

  % Every toolkit function has help text that starts with its name.
  here = fileparts(mfilename('fullpath'));
  listing = [dir(fullfile(here, '..', '..', 'toolkit', '*.m')); dir(fullfile(here, '..', '..', 'toolkit', 'private', '*.m'))];
  for i = 1:numel(listing)
    path = fullfile(listing(i).folder, listing(i).name);
    text = fileread(path);
    name = listing(i).name(1:end - 2);
    assert(~isempty(regexp(text, ['^function[^\n]*\n% ' upper(name) '  \S'], 'once')), 'no help text in %s', listing(i).name);
  end
end
