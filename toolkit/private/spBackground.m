function bg = spBackground(opts, imageSize, workingSize)
% SPBACKGROUND  Distribution of each filter's searched response on background.
%   bg = spBackground(opts, imageSize, workingSize) returns, for a template
%   with these options and sizes, bg.centres (1 x B bin centres of the
%   saturated response, from 0 to opts.saturation), bg.q (M x B, row m + 1
%   the probabilities of filter m's bins) and bg.source (where they come
%   from). The distributions depend on the filter bank, the normalisation,
%   the score power, the search (L, J), the saturation and on how much the
%   images are scaled up (workingSize ./ imageSize). For the default
%   options of all those and working sides of 48 to 96, they are read from
%   the stored table private/background/table.txt (spBackgroundTable;
%   made by tools/backgroundTable.m from photographs of Debian's
%   python3-skimage), at the stored scale-up ratio nearest in log;
%   for any other options they are computed here (about 12 s for a 64 x 64
%   working size on this machine, at every spTemplate call) from
%   the small photographs bundled in private/background (see its
%   README), with the same procedure (spBackgroundResponses), binned by the
%   compiled engine (spTemplateCore('backgroundHistogram', ...): 60 bins
%   of width saturation / 60, each count raised by 0.5 so that no bin has
%   probability 0), as Python bins them.
  ratio = workingSize ./ imageSize;
  folder = fullfile(fileparts(mfilename('fullpath')), 'background');
  if usesTable(opts, workingSize)
    stored = spBackgroundTable(fullfile(folder, 'table.txt'), mean(ratio));
    bg.centres = stored.centres;
    bg.q = stored.q;
    bg.source = sprintf('stored table, scale-up %.3g', stored.ratio);
    return;
  end
  files = dir(fullfile(folder, '*.png'));
  photos = cell(1, numel(files));
  for i = 1:numel(files)
    photos{i} = double(imread(fullfile(folder, files(i).name))) / 255;
  end
  values = spBackgroundResponses(photos, opts, ratio, workingSize, 1);
  [bg.centres, bg.q] = spRunCore('backgroundHistogram', values, opts.saturation);
  bg.source = sprintf('computed from %d bundled photographs', numel(photos));
end

function yes = usesTable(opts, workingSize)
  defaults = spCheckOptions(spDefaultOptions());
  keys = {'numOrientations', 'numScales', 'halfSizes', 'numSquareFilters', 'squareHalfSizes', ...
    'gaborAcross', 'gaborAlong', 'gaborWavelength', 'surroundRatio', 'barDirection', ...
    'normalisation', 'localHalfSize', 'scorePower', 'L', 'J', 'saturation'};
  yes = min(workingSize) >= 48 && max(workingSize) <= 96;
  for i = 1:numel(keys)
    yes = yes && isequal(opts.(keys{i}), defaults.(keys{i}));
  end
end
