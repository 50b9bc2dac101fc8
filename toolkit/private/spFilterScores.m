function [score, energy, group, totals, sine, cosine] = spFilterScores(images, bank, opts, needed, ~, withScores, layout)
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
%   account. A fifth argument (a progress tracker or []) is taken and left
%   alone: the filtering is one call, whose end the caller's tracker
%   reports. A sixth, false, leaves score empty (energies and totals only).
%   A seventh, 'images', gives K x M cells of rows x cols maps in place of
%   the stacks (image k of filter m at {k + 1, m + 1}; totals K x G), the
%   module's layout, made so without copies.
%
%   The compiled engine computes them (spTemplateCore('filterImages', ...),
%   on the core's workers): kernels whose window has more than 7 x 7 values
%   through the FFT, smaller ones by direct sums, in one call.
  M = bank.numFilters;
  if nargin < 4 || isempty(needed)
    needed = true(1, M);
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
  % The engine's outputs are score, energy, totals, sine, cosine (group is
  % not one of them).
  outputs = [1 2 2 3 5 5];
  outputs = outputs(max(1, nargout));
  out = cell(1, outputs);
  [out{:}] = spTemplateCore('filterImages', images, filters, settings);
  score = out{1};
  if outputs > 1
    energy = out{2};
  end
  if outputs > 2
    totals = out{3};
  end
  if outputs > 3
    sine = out{4};
    cosine = out{5};
  end
end
