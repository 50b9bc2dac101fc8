function [sine, cosine, score] = spFilterScores(images, bank, opts, progress)
% SPFILTERSCORES  Sine and cosine responses and score maps of normalised images.
%   [sine, cosine, score] = spFilterScores(images, bank, opts) takes images,
%   a rows x cols x K array of normalised images, and returns three 1 x M
%   cells: sine{m + 1}(:, :, k + 1) is the 2-D correlation of image k with
%   the sine kernel of filter m ('same' size, zeros outside), cosine{m + 1}
%   likewise, score{m + 1} the normalised energy (spPrepare documents the
%   normalisation).
%
%   Kernels whose window has more than spFilterScores's direct limit of
%   values are applied through the FFT: both kernels of a filter at once,
%   as the real and imaginary parts of one complex kernel, over all images
%   of the stack, padded with zeros far enough that no response wraps
%   around. Smaller kernels use conv2. progress, when given, is an
%   spProgress tracker told after each filter. FFTW runs single-threaded here
%   (small transforms are slower on many threads); its setting is restored.
  [rows, cols, K] = size(images);
  M = bank.numFilters;
  sine = cell(1, M);
  cosine = cell(1, M);
  score = cell(1, M);
  energy = cell(1, M);
  directLimit = 49;   % up to 7 x 7 windows: conv2 is faster
  useFft = (2 * bank.halfSizes + 1) .^ 2 > directLimit;
  if any(useFft)
    reach = max(bank.halfSizes(useFft));
    Nr = fastSize(rows + reach);
    Nc = fastSize(cols + reach);
    threads = fftThreads(1);
    F = fft2(images, Nr, Nc);
  end
  for m = 1:M
    s = bank.sineKernels{m};
    c = bank.cosineKernels{m};
    if useFft(m)
      h = bank.halfSizes(m);
      % The kernel turned by 180 degrees, centred on element (1, 1) of the
      % periodic grid: a convolution with it is the correlation with z.
      z = rot90(c + 1i * s, 2);
      zc = zeros(Nr, Nc);
      zc(mod(-h:h, Nr) + 1, mod(-h:h, Nc) + 1) = z;
      R = ifft2(F .* fft2(zc));
      R = R(1:rows, 1:cols, :);
      cosine{m} = real(R);
      sine{m} = imag(R);
    else
      sine{m} = zeros(rows, cols, K);
      cosine{m} = zeros(rows, cols, K);
      sr = rot90(s, 2);
      cr = rot90(c, 2);
      for k = 1:K
        sine{m}(:, :, k) = conv2(images(:, :, k), sr, 'same');
        cosine{m}(:, :, k) = conv2(images(:, :, k), cr, 'same');
      end
    end
    energy{m} = sine{m} .^ 2 + cosine{m} .^ 2;
    if nargin > 3
      progress = spProgress(progress, m);
    end
  end
  if any(useFft)
    fftThreads(threads);
  end

  % Groups share one normaliser: the oriented filters of one scale form a
  % group, and a square filter joins the group of the scale with its half
  % size (so its scores are on the same footing as the oriented filters it
  % competes with), or forms a group of its own when no scale has its size.
  group = bank.slot;
  for m = find(bank.isSquare)
    same = find(~bank.isSquare & bank.halfSizes == bank.halfSizes(m), 1);
    if isempty(same)
      group(m) = max(group) + 1;
    else
      group(m) = group(same);
    end
  end
  for g = unique(group)
    members = find(group == g);
    % The normaliser is taken over the oriented members when there are
    % any, over the square ones otherwise.
    base = members(~bank.isSquare(members));
    if isempty(base)
      base = members;
    end
    h = max(bank.halfSizes(members));
    total = zeros(rows, cols, K);
    for m = base
      total = total + energy{m};
    end
    total = total / numel(base);
    inner = total(h + 1:rows - h, h + 1:cols - h, :);
    if isempty(inner)
      inner = total;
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
        divisor(:, :, k) = conv2(box, box, total(:, :, k), 'same') ./ count + 0.1 * level(k);
      end
    else
      divisor = level;
    end
    for m = members
      score{m} = (energy{m} ./ divisor) .^ opts.scorePower;
    end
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
% Set FFTW's thread count where the host has that setting (Octave), and
% return the previous one.
  old = [];
  if exist('OCTAVE_VERSION', 'builtin')
    old = fftw('threads');
    fftw('threads', n);
  end
end
