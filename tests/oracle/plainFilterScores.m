function [score, energy, group, totals, sine, cosine] = plainFilterScores(images, bank, opts, needed, progress, withScores)
% PLAINFILTERSCORES  Sine and cosine responses and score maps of normalised images.
%   [score, energy, group, totals, sine, cosine] = plainFilterScores(images,
%   bank, opts) takes images, a rows x cols x K array of normalised images,
%   and returns 1 x M cells: sine{m + 1}(:, :, k + 1) is the 2-D
%   correlation of image k with the sine kernel of filter m ('same' size,
%   zeros outside), cosine{m + 1} likewise, energy{m + 1} = sine^2 +
%   cosine^2 and score{m + 1} the normalised energy (spPrepare documents
%   the normalisation; plainNormaliseEnergies computes it). group(m + 1) is
%   the normalisation group of filter m (numbered from 0, spFilterGroups)
%   and totals{g + 1} the mean energy of group g's normalising filters,
%   position by position (spDetect's reference normalises windows of a
%   larger image with it). The responses are kept only when they are asked
%   for. plainFilterScores(images, bank, opts, needed), needed a 1 x M
%   logical, fills score and energy only for the filters it marks; the
%   normalisers still take every filter into account. A fifth argument, an
%   spProgress tracker counting filters, is told as the filters get done.
%   A sixth, false, leaves score empty (energies and totals only).
%
%   Kernels whose window has more than 7 x 7 values are applied through the
%   FFT (plainFilterFft), smaller ones by conv2 (plainFilterDirect).
  [rows, cols, K] = size(images);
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
  keep = nargout > 4;
  sine = cell(1, M);
  cosine = cell(1, M);
  energy = cell(1, M);
  [group, normalising] = spFilterGroups(bank);
  groups = unique(group);
  totals = cell(1, max(groups) + 1);
  for g = groups
    totals{g + 1} = zeros(rows, cols, K);
  end
  directLimit = 49;
  useFft = (2 * bank.halfSizes + 1) .^ 2 > directLimit;
  active = needed | normalising | keep;

  for m = find(active & ~useFft)
    [re, im] = plainFilterDirect(images, bank, m);
    e = re .* re + im .* im;
    if keep
      cosine{m} = re;
      sine{m} = im;
    end
    if needed(m)
      energy{m} = e;
    end
    if normalising(m)
      totals{group(m) + 1} = totals{group(m) + 1} + e;
    end
    if ~isempty(progress)
      progress = spProgress(progress, nnz(active(1:m) & ~useFft(1:m)));
    end
  end
  fftFilters = find(active & useFft);
  if ~isempty(fftFilters)
    reach = max(bank.halfSizes(useFft));
    plan = struct('Nr', fastSize(rows + reach), 'Nc', fastSize(cols + reach), ...
      'group', group, 'normalising', normalising, 'directDone', nnz(active & ~useFft));
    plan.chunk = max(1, floor(2 ^ 17 / (plan.Nr * plan.Nc)));
    [fftEnergy, fftSine, fftCosine, totals] = plainFilterFft(images, bank, fftFilters, plan, needed, keep, totals, progress);
    energy(fftFilters) = fftEnergy(fftFilters);
    if keep
      sine(fftFilters) = fftSine(fftFilters);
      cosine(fftFilters) = fftCosine(fftFilters);
    end
  end
  [score, totals] = plainNormaliseEnergies(energy, totals, group, normalising, bank, opts, needed & withScores);
end

function n = fastSize(n)
% The smallest size of at least n whose only prime factors are 2, 3 and 5.
  while true
    r = n;
    for p = [2 3 5]
      while mod(r, p) == 0
        r = r / p;
      end
    end
    if r == 1
      return;
    end
    n = n + 1;
  end
end
