function [score, energy, group, totals, sine, cosine] = spFilterScores(images, bank, opts, needed, progress, withScores)
% SPFILTERSCORES  Sine and cosine responses and score maps of normalised images.
%   [score, energy, group, totals, sine, cosine] = spFilterScores(images,
%   bank, opts) takes images, a rows x cols x K array of normalised images,
%   and returns 1 x M cells: sine{m + 1}(:, :, k + 1) is the 2-D
%   correlation of image k with the sine kernel of filter m ('same' size,
%   zeros outside), cosine{m + 1} likewise, energy{m + 1} = sine^2 +
%   cosine^2 and score{m + 1} the normalised energy (spPrepare documents
%   the normalisation). group(m + 1) is the normalisation group of filter m
%   (numbered from 0) and totals{g + 1} the mean energy of group g's
%   normalising filters, position by position (spDetect normalises windows
%   of a larger image with it). The responses are kept only when they are
%   asked for. spFilterScores(images, bank, opts, needed), needed a 1 x M
%   logical, fills score and energy only for the filters it marks; the
%   normalisers still take every filter into account. A fifth argument,
%   an spProgress tracker counting filters, is told as the filters get done
%   (through the FFT, all filters go image chunk by image chunk, so it is
%   told the share of them done so far).
%
%   Kernels whose window has more than 7 x 7 values are applied through the
%   FFT: both kernels of a filter at once, as the real and imaginary parts
%   of one complex kernel, over all images of the stack, padded with zeros
%   far enough that no response wraps around. Smaller kernels use conv2.
%   FFTW runs on one thread for transforms below 256 x 256 values (on a
%   shared machine more threads made these many times slower, some sizes a
%   hundred times) and on up to four above; its setting is restored.
  [rows, cols, K] = size(images);
  M = bank.numFilters;
  if nargin < 4 || isempty(needed)
    needed = true(1, M);
  end
  track = nargin > 4 && ~isempty(progress);
  if nargin < 6
    withScores = true;
  end
  keep = nargout > 4;
  sine = cell(1, M);
  cosine = cell(1, M);
  score = cell(1, M);
  energy = cell(1, M);

  % Groups share one normaliser: the oriented filters of one scale form a
  % group, and a square filter joins the group of the scale with its half
  % size (so its scores are on the same footing as the oriented filters it
  % competes with), or forms a group of its own when no scale has its size.
  % The normaliser is taken over the oriented members when there are any,
  % over the square ones otherwise.
  group = bank.slot;
  for m = find(bank.isSquare)
    same = find(~bank.isSquare & bank.halfSizes == bank.halfSizes(m), 1);
    if isempty(same)
      group(m) = max(group) + 1;
    else
      group(m) = group(same);
    end
  end
  groups = unique(group);
  normalising = false(1, M);
  for g = groups
    members = find(group == g);
    base = members(~bank.isSquare(members));
    if isempty(base)
      base = members;
    end
    normalising(base) = true;
  end
  totals = cell(1, max(groups) + 1);
  for g = groups
    totals{g + 1} = zeros(rows, cols, K);
  end
  directLimit = 49;
  useFft = (2 * bank.halfSizes + 1) .^ 2 > directLimit;
  if any(useFft)
    reach = max(bank.halfSizes(useFft));
    Nr = fastSize(rows + reach);
    Nc = fastSize(cols + reach);
    % Images go through the FFT in chunks of a fixed count (the last one
    % padded with blank images), so that the arrays stay small enough for
    % the cache and every image is transformed by the same plan whatever
    % K is.
    chunk = max(1, floor(2 ^ 17 / (Nr * Nc)));
  end
  for m = 1:M
    % An energy map the FFT makes in one chunk is stored as it comes.
    if needed(m) && ~(useFft(m) && K <= chunk)
      energy{m} = zeros(rows, cols, K);
    end
    if keep
      sine{m} = zeros(rows, cols, K);
      cosine{m} = zeros(rows, cols, K);
    end
  end

  active = needed | normalising | keep;
  for m = find(active & ~useFft)
    sr = rot90(bank.sineKernels{m}, 2);
    cr = rot90(bank.cosineKernels{m}, 2);
    re = zeros(rows, cols, K);
    im = zeros(rows, cols, K);
    for k = 1:K
      im(:, :, k) = conv2(images(:, :, k), sr, 'same');
      re(:, :, k) = conv2(images(:, :, k), cr, 'same');
    end
    ks = 1:K;
    e = re .* re + im .* im;
    if keep
      cosine{m}(:, :, ks) = re;
      sine{m}(:, :, ks) = im;
    end
    if needed(m)
      energy{m}(:, :, ks) = e;
    end
    if normalising(m)
      totals{group(m) + 1}(:, :, ks) = totals{group(m) + 1}(:, :, ks) + e;
    end
    if track
      progress = spProgress(progress, nnz(active(1:m) & ~useFft(1:m)));
    end
  end
  directDone = nnz(active & ~useFft);
  fftFilters = find(active & useFft);
  if ~isempty(fftFilters)
    % Small transforms run on one thread, large ones on up to four; the
    % host's setting comes back also after an error or an interrupt.
    threads = fftThreads(1 + 3 * (Nr * Nc >= 256 * 256));
    if ~isempty(threads)
      restoreThreads = onCleanup(@() fftw('threads', threads));
    end
    % The spectra of the kernel pairs (see spectrum below): with several
    % chunks, kept for all of them; with one, made a batch of at most
    % 256 MB at a time and dropped after it, so that a large image does not
    % hold one spectrum per filter. (Made one by one between the inverse
    % transforms they were slower: the matrix products and the FFT compete
    % for the threads.)
    spectra = cell(1, M);
    large = Nr * Nc >= 2 ^ 20;
    factors = {};
    several = K > chunk;
    if several
      batch = numel(fftFilters);
    else
      batch = max(1, floor(2 ^ 28 / (16 * Nr * Nc)));
    end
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
      for i = 1:numel(fftFilters)
        m = fftFilters(i);
        if isempty(spectra{m})
          % The next batch of spectra, the previous one dropped.
          spectra = cell(1, M);
          for m2 = fftFilters(i:min(end, i + batch - 1))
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
        if normalising(m)
          if whole
            totals{group(m) + 1} = totals{group(m) + 1} + e;
          else
            totals{group(m) + 1}(:, :, ks) = totals{group(m) + 1}(:, :, ks) + e;
          end
        end
      end
      if track
        progress = spProgress(progress, directDone + floor(numel(fftFilters) * ks(end) / K));
      end
    end
  end

  for g = groups
    members = find(group == g);
    totals{g + 1} = totals{g + 1} / sum(normalising(members));
    h = max(bank.halfSizes(members));
    inner = totals{g + 1}(h + 1:rows - h, h + 1:cols - h, :);
    if isempty(inner)
      inner = totals{g + 1};
    end
    level = mean(reshape(inner, [], K), 1);
    level(~(level > 0)) = 1;
    level = reshape(level, 1, 1, K);
    if strcmp(opts.normalisation, 'local')
      w = opts.localHalfSize;
      box = ones(2 * w + 1, 1);
      count = conv2(box, box, ones(rows, cols), 'same');
      divisor = zeros(rows, cols, K);
      for k = 1:K
        divisor(:, :, k) = conv2(box, box, totals{g + 1}(:, :, k), 'same') ./ count + 0.1 * level(k);
      end
    else
      divisor = level;
    end
    for m = members(needed(members) & withScores)
      score{m} = energy{m} ./ divisor;
      if opts.scorePower ~= 1
        score{m} = score{m} .^ opts.scorePower;
      end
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

function old = fftThreads(n)
% Set FFTW's thread count where the host has that setting (Octave), at
% most the host's own setting, and return the previous one.
  old = [];
  if exist('OCTAVE_VERSION', 'builtin')
    old = fftw('threads');
    if isempty(n)
      return;
    end
    fftw('threads', min(n, max(1, old)));
  end
end
