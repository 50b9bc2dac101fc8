function [score, energy, group, totals, sine, cosine] = spFilterScores(images, bank, opts, needed, progress, withScores, layout)
% SPFILTERSCORES  Sine and cosine responses and score maps of normalised images.
%   [score, energy, group, totals, sine, cosine] = spFilterScores(images,
%   bank, opts) takes images, a rows x cols x K array of normalised images,
%   and returns 1 x M cells: sine{m + 1}(:, :, k + 1) is the 2-D
%   correlation of image k with the sine kernel of filter m ('same' size,
%   zeros outside), cosine{m + 1} likewise, energy{m + 1} = sine^2 +
%   cosine^2 and score{m + 1} the normalised energy (spPrepare documents
%   the normalisation). group(m + 1) is the normalisation group of filter m
%   (numbered from 0, spFilterGroups) and totals{g + 1} the mean energy of
%   group g's normalising filters, position by position (spDetect's
%   reference normalises windows of a larger image with it). The responses
%   are kept only when they are asked for. spFilterScores(images, bank,
%   opts, needed), needed a 1 x M logical, fills score and energy only for
%   the filters it marks; the normalisers still take every filter into
%   account. A sixth, false, leaves score empty (energies and totals only).
%   A seventh, 'images', gives score, sine and cosine as K x M cells of
%   rows x cols maps in place of the stacks (image k of filter m at
%   {k + 1, m + 1}), the module's layout, made so without copies (energy
%   and totals are then not made: {}); the images go in runs of at most
%   8 MB of maps (one image when it has more), and a fifth argument, an
%   spProgress tracker counting images ([] for none), is told as each run
%   gets done.
%
%   The compiled engine computes them (spTemplateCore('filterImages', ...),
%   on the core's workers): kernels whose window has more than 5 x 5 values
%   through the FFT, smaller ones by direct sums.
  M = bank.numFilters;
  if nargin < 4 || isempty(needed)
    needed = true(1, M);
  end
  if nargin < 5
    progress = [];
  end
  if nargin < 6
    withScores = true;
  end
  if nargin < 7
    layout = 'stacks';
  end
  [group, normalising] = spFilterGroups(bank);
  settings = struct('group', group, 'normalising', double(normalising), 'needed', double(needed), ...
    'normalisation', opts.normalisation, 'localHalfSize', opts.localHalfSize, 'scorePower', opts.scorePower, ...
    'scores', double(logical(withScores)), 'layout', layout);
  filters = struct('sineKernels', {bank.sineKernels}, 'cosineKernels', {bank.cosineKernels}, ...
    'halfSizes', bank.halfSizes);
  % The engine gives score, sine, cosine, energy, totals, as many as asked
  % for (group is not the engine's); the responses are made for nargout >= 5
  % only, and 'images' (spPrepare) takes score, sine and cosine.
  if strcmp(layout, 'images')
    outputs = 3;
  elseif nargout <= 1
    outputs = 1;
  else
    outputs = 5;
  end
  settings.responses = double(nargout > 4 || strcmp(layout, 'images'));
  out = cell(1, outputs);
  if ~strcmp(layout, 'images')
    [out{:}] = spTemplateCore('filterImages', images, filters, settings);
  else
    % Runs of images of at most 8 MB of maps a call: the host copies a
    % call's outputs as it returns them, so a run's maps are held twice for
    % a moment, never the whole job's. Every image is filtered and
    % normalised on its own: the runs change no value.
    [rows, cols, K] = size(images);
    run = max(1, floor(2 ^ 23 / (8 * rows * cols * M * outputs)));
    parts = cell(1, outputs);
    for first = 1:run:K
      ks = first:min(K, first + run - 1);
      [parts{:}] = spTemplateCore('filterImages', images(:, :, ks), filters, settings);
      for i = 1:outputs
        out{i} = [out{i}; parts{i}];
      end
      if ~isempty(progress)
        progress = spProgress(progress, ks(end));
      end
    end
  end
  score = out{1};
  [energy, totals, sine, cosine] = deal({});
  if outputs > 1
    sine = out{2};
    cosine = out{3};
  end
  if outputs > 3
    energy = out{4};
    totals = out{5};
  end
end
