function testToolkitMontagePages()
% The montage in pages: at most 25 images to a file, at most about 4000
% pixels across, each image under a label with its number and file name;
% the scale panels under their labels, an empty one with its note; pages
% of an earlier, larger result removed.
  toolkitPath();
  addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'oracle'));  % spText, the font's reference
  folder = tempname();
  cleanup = onCleanup(@() removeFolder(folder));
  bank = spFilterBank(struct('numSquareFilters', 2));
  label = 7 * 2 + 6;

  % Table: image side, number of images, expected images per column and
  % columns per page, pages.
  cases = [
    30  27  5 5 2    % small images: 5 x 5 to a page
    30   3  3 1 1    % one short column
    300 21  5 4 2    % wide tiles: 4 columns keep the page within 4000 pixels
  ];
  for i = 1:size(cases, 1)
    side = cases(i, 1); K = cases(i, 2);
    result = fakeResult(side, K, bank);
    out = fullfile(folder, sprintf('case%d', i));
    files = spPictures(result, out);
    pages = files(3:end - 1);
    assert(numel(pages) == cases(i, 5), 'case %d: %d pages', i, numel(pages));
    tile = max(1, ceil(200 / side));
    tripleWidth = (3 * side + 6) * tile;
    tripleHeight = label + side * tile;
    perPage = cases(i, 3) * cases(i, 4);
    shown = 0;
    for p = 1:numel(pages)
      assert(strcmp(pages{p}, fullfile(out, sprintf('montage%02d.png', p))), 'case %d: page name %s', i, pages{p});
      page = imread(pages{p});
      n = min(perPage, K - shown);
      columns = ceil(n / 5);
      perColumn = min(n, 5);
      assert(isequal(size(page), [perColumn * tripleHeight + (perColumn - 1) * 3 * tile, ...
        columns * tripleWidth + (columns - 1) * 8]), 'case %d page %d: size %s', i, p, mat2str(size(page)));
      assert(size(page, 2) <= 4000, 'case %d page %d: %d pixels wide', i, p, size(page, 2));
      % The label of the first and of the last image on the page.
      for k = [shown + 1, shown + n]
        within = k - shown - 1;
        r0 = mod(within, 5) * (tripleHeight + 3 * tile);
        c0 = floor(within / 5) * (tripleWidth + 8);
        ink = spTextOf(sprintf('image %d: file%03d.png', k, k));
        ink = ink(:, 1:min(end, tripleWidth - 4));
        region = page(r0 + 3 + (1:size(ink, 1)), c0 + 2 + (1:size(ink, 2)));
        assert(isequal(region == 0, ink) && all(region(:) == 0 | region(:) == 255), ...
          'case %d: label of image %d not drawn', i, k);
        % Below the label, the image itself (its grey ramp, not white).
        assert(page(r0 + label + 1, c0 + 1) < 255, 'case %d: image %d not under its label', i, k);
      end
      shown = shown + n;
    end
    assert(shown == K, 'case %d: %d images shown of %d', i, shown, K);
  end

  % A smaller result written over the first case's folder leaves one page.
  out = fullfile(folder, 'case1');
  spPictures(fakeResult(30, 3, bank), out);
  assert(exist(fullfile(out, 'montage01.png'), 'file') && ~exist(fullfile(out, 'montage02.png'), 'file'), ...
    'a page of the earlier result was left');

  % Scale panels: each under its label; the empty one holds its note in
  % grey, the others none.
  result = fakeResult(30, 3, bank);
  files = spPictures(result, fullfile(folder, 'scales'));
  panels = imread(files{2});
  zoom = ceil(300 / 30);
  names = {'scale 0: half size 5', 'scale 1: half size 8', 'centre-surround'};
  for q = 1:3
    c0 = (q - 1) * (30 + 3) * zoom;
    ink = spTextOf(names{q});
    assert(isequal(panels(3 + (1:14), c0 + 2 + (1:size(ink, 2))) == 0, ink), 'label of panel %d', q);
    body = panels(label + 1:end, c0 + (1:30 * zoom));
    hasNote = any(body(:) == round(255 * 0.45));
    assert(hasNote == (q == 2), 'panel %d: note %d', q, hasNote);
  end
  assert(isequal(size(panels), [label + 30 * zoom, (3 * 30 + 2 * 3) * zoom]), 'scale panels size');
  % Without square filters their slot is left out: it can hold nothing.
  result.bank = spFilterBank(struct('numSquareFilters', 0));
  result.opts = result.bank.opts;
  files = spPictures(result, fullfile(folder, 'noSquare'));
  panels = imread(files{2});
  assert(isequal(size(panels), [label + 30 * zoom, (2 * 30 + 3) * zoom]), 'the unused slot was drawn');
end

function result = fakeResult(side, K, bank)
% A result with K images of side x side: each image a ramp, its sketch a
% stroke, slot 1 of the common scale sketches empty.
  [c, r] = meshgrid(1:side, 1:side);
  stroke = double(abs(r - c) < 2);
  result = struct('bank', bank, 'commonSketch', stroke, 'selections', zeros(0, 4), 'opts', bank.opts, ...
    'rows', side, 'cols', side);
  result.commonScaleSketches = {stroke; zeros(side); stroke};
  result.images = cell(1, K);
  result.imageSketches = cell(K, 1);
  result.reconstructions = cell(K, 1);
  result.names = cell(1, K);
  for k = 1:K
    result.images{k} = (r + c) / (2 * side) + 0.01 * k;
    result.imageSketches{k} = stroke;
    result.reconstructions{k} = stroke - 0.5;
    result.names{k} = sprintf('file%03d.png', k);
  end
end

function ink = spTextOf(text)
  ink = toolkitPrivate('spText', text, 2);
end
