function rows = measureDefaults(realFolder, opts)
% MEASUREDEFAULTS  The figures behind the toolkit's defaults (docs/measurements.md).
%   rows = measureDefaults(realFolder, opts) learns with opts (a struct of
%   options changed from spDefaultOptions; [] for the defaults) from each
%   set and prints one line per set:
%     - Fashion-MNIST sneaker, bag, trouser, ankle boot: learn from the
%       class's learn folder; ROC AUC of spScore on its held-out folder
%       against the first 20 held-out images of each other class;
%     - the example set of make demo: the share of oriented matches on the
%       true outline (spCompareOutline);
%     - the faces: learn from faces/learn; AUC of faces/heldout against
%       nonfaces.
%   realFolder is what tools/realImages.sh wrote (build/realImages). Needs
%   the toolkit and the built module on the path. rows is a struct array
%   with the set, the number of elements and the figure.
%
%   Example (from the repository, after make build and tools/realImages.sh):
%     addpath toolkit build tools
%     measureDefaults('build/realImages', []);
%     measureDefaults('build/realImages', struct('numSquareFilters', 2));
  if nargin < 2 || isempty(opts)
    opts = struct();
  end
  opts.verbose = false;
  sets = {'sneaker', 'bag', 'trouser', 'ankleboot', 'example', 'faces'};
  rows = struct('set', {}, 'elements', {}, 'figure', {});
  for s = 1:numel(sets)
    set = sets{s};
    switch set
      case 'example'
        [images, truth] = spExampleImages(10, 100, 100, 1);
        result = spLearn(images, opts);
        stats = spCompareOutline(result, truth);
        value = stats.fraction;
        fprintf('%-10s %3d elements, %4.0f%% of %d oriented matches on the outline\n', set, ...
          result.numSelections, 100 * value, stats.numOriented);
      case 'faces'
        result = spLearn(fullfile(realFolder, 'faces', 'learn'), opts);
        value = rocArea(spTemplate(result), fullfile(realFolder, 'faces', 'heldout'), ...
          {readFolder(fullfile(realFolder, 'nonfaces'), Inf)});
        fprintf('%-10s %3d elements, ROC AUC %.3f\n', set, result.numSelections, value);
      otherwise
        result = spLearn(fullfile(realFolder, ['fashion-' set], 'learn'), opts);
        listing = dir(fullfile(realFolder, 'fashion-*'));
        others = {};
        for i = 1:numel(listing)
          if ~strcmp(listing(i).name, ['fashion-' set])
            others{end + 1} = readFolder(fullfile(realFolder, listing(i).name, 'heldout'), 20);
          end
        end
        value = rocArea(spTemplate(result), fullfile(realFolder, ['fashion-' set], 'heldout'), others);
        fprintf('%-10s %3d elements, ROC AUC %.3f\n', set, result.numSelections, value);
    end
    rows(end + 1) = struct('set', set, 'elements', result.numSelections, 'figure', value);
  end
end

function a = rocArea(template, positiveFolder, negativeSets)
  p = spScore(template, positiveFolder);
  n = [];
  for i = 1:numel(negativeSets)
    n = [n; spScore(template, negativeSets{i})];
  end
  [P, N] = ndgrid(p, n);
  a = mean(P(:) > N(:)) + 0.5 * mean(P(:) == N(:));
end

function images = readFolder(folder, count)
  listing = dir(fullfile(folder, '*.png'));
  names = sort({listing.name});
  names = names(1:min(count, numel(names)));
  images = cell(1, numel(names));
  for i = 1:numel(names)
    images{i} = imread(fullfile(folder, names{i}));
  end
end
