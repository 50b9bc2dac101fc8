function [energy, sine, cosine, totals, progress] = plainFilterFft(images, bank, filters, plan, needed, keep, totals, progress)
% PLAINFILTERFFT  Energies (and responses) of large filters through the FFT.
%   [energy, sine, cosine, totals, progress] = plainFilterFft(images, bank,
%   filters, plan, needed, keep, totals, progress) filters the rows x cols
%   x K stack with filters (cell indices, 1-based): both kernels of a
%   filter at once, as the real and imaginary parts of one complex kernel,
%   on the plan.Nr x plan.Nc grid of spFilterPlan, padded with zeros far
%   enough that no response wraps around. Images go in chunks of
%   plan.chunk (the last one padded with blank images), so that the arrays
%   stay small enough for the cache and every image is transformed by the
%   same plan whatever K is. energy{m} is filled where needed(m), sine and
%   cosine where keep; the normalising filters' energies are added to
%   totals{plan.group(m) + 1} in filter order. progress (an spProgress
%   tracker or []) is told the share of filters done, after
%   plan.directDone direct ones.
%
%   FFTW runs on one thread for transforms below 256 x 256 values (on a
%   shared machine more threads made these many times slower, some sizes a
%   hundred times) and on up to four above; its setting is restored.
  [rows, cols, K] = size(images);
  M = bank.numFilters;
  Nr = plan.Nr;
  Nc = plan.Nc;
  chunk = plan.chunk;
  energy = cell(1, M);
  sine = cell(1, M);
  cosine = cell(1, M);
  several = K > chunk;
  for m = filters
    % An energy map made in one chunk is stored as it comes.
    if needed(m) && several
      energy{m} = zeros(rows, cols, K);
    end
    if keep
      sine{m} = zeros(rows, cols, K);
      cosine{m} = zeros(rows, cols, K);
    end
  end
  threads = fftThreads(1 + 3 * (Nr * Nc >= 256 * 256));
  if ~isempty(threads)
    restoreThreads = onCleanup(@() fftw('threads', threads));
  end
  % The spectra of the kernel pairs: with several chunks, kept for all of
  % them; with one, made a batch of at most 256 MB at a time and dropped
  % after it, so that a large image does not hold one spectrum per filter.
  % (Made one by one between the inverse transforms they were slower: the
  % matrix products and the FFT compete for the threads.)
  spectra = cell(1, M);
  large = Nr * Nc >= 2 ^ 20;
  factors = {};
  if several
    batch = numel(filters);
  else
    batch = max(1, floor(2 ^ 28 / (16 * Nr * Nc)));
  end
  track = ~isempty(progress);
  for first = 1:chunk:K
    ks = first:min(K, first + chunk - 1);
    if numel(ks) == chunk
      block = images(:, :, ks);
    else
      block = zeros(rows, cols, chunk);
      block(:, :, 1:numel(ks)) = images(:, :, ks);
    end
    F = fft2(block, Nr, Nc);
    whole = numel(ks) == K;   % one chunk holds every image: no copies into the stacks
    for i = 1:numel(filters)
      m = filters(i);
      if isempty(spectra{m})
        % The next batch of spectra, the previous one dropped.
        spectra = cell(1, M);
        for m2 = filters(i:min(end, i + batch - 1))
          [spectra{m2}, factors] = spectrum(bank, m2, Nr, Nc, large, factors);
        end
      end
      R = ifft2(F .* spectra{m});
      R = R(1:rows, 1:cols, 1:numel(ks));
      re = real(R);
      im = imag(R);
      e = re .* re + im .* im;
      if keep
        cosine{m}(:, :, ks) = re;
        sine{m}(:, :, ks) = im;
      end
      if needed(m)
        if whole
          energy{m} = e;
        else
          energy{m}(:, :, ks) = e;
        end
      end
      if plan.normalising(m)
        g = plan.group(m) + 1;
        if whole
          totals{g} = totals{g} + e;
        else
          totals{g}(:, :, ks) = totals{g}(:, :, ks) + e;
        end
      end
    end
    if track
      progress = spProgress(progress, plan.directDone + floor(numel(filters) * ks(end) / K));
    end
  end
end

function [S, factors] = spectrum(bank, m, Nr, Nc, large, factors)
% The spectrum on the Nr x Nc grid of filter m's kernel pair, turned by
% 180 degrees and centred on element (1, 1) of the periodic grid: a
% convolution with it is the correlation with cosine + i sine. On grids of
% a million values and more (large) it is the kernel's 2-D DFT taken
% directly, as two matrix products with tables of the DFT's factors for
% the kernel's offsets: about half the time of an fft2 of the padded
% kernel there (on smaller grids the fft2 is faster), and equal to it
% within rounding. factors caches those tables by half size.
  h = bank.halfSizes(m);
  kernel = rot90(bank.cosineKernels{m} + 1i * bank.sineKernels{m}, 2);
  if large
    if numel(factors) < h + 1 || isempty(factors{h + 1})
      factors{h + 1} = {exp((-2i * pi / Nr) * ((0:Nr - 1)' * (-h:h))), ...
        exp((-2i * pi / Nc) * ((-h:h)' * (0:Nc - 1)))};
    end
    S = (factors{h + 1}{1} * kernel) * factors{h + 1}{2};
  else
    zc = zeros(Nr, Nc);
    zc(mod(-h:h, Nr) + 1, mod(-h:h, Nc) + 1) = kernel;
    S = fft2(zc);
  end
end

function old = fftThreads(n)
% Set FFTW's thread count where the host has that setting (Octave), at
% most the host's own setting, and return the previous one.
  old = [];
  if exist('OCTAVE_VERSION', 'builtin')
    old = fftw('threads');
    fftw('threads', min(n, max(1, old)));
  end
end
