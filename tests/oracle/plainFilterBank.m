function bank = plainFilterBank(opts, withPairs)
% PLAINFILTERBANK  The filter bank as the toolkit computed it in Octave: the
%   oracle of the compiled one (toolkitEngine/filterBank.cpp, called by
%   spFilterBank). bank = plainFilterBank(opts, withPairs) takes options
%   already checked (the opts field of a bank of spFilterBank) and gives the
%   struct spFilterBank gives, from the expressions its help describes, the
%   pair tables by conv2 'full'.
  nO = opts.numOrientations;
  nS = opts.numScales;
  nQ = opts.numSquareFilters;
  M = nO * nS + nQ;

  bank = struct();
  bank.numFilters = M;
  bank.numOrientations = nO;
  bank.numScales = nS;
  bank.numSquareFilters = nQ;
  bank.moduleNumScales = floor((1 + M) / nO);
  bank.halfSizes = zeros(1, M);
  bank.slot = floor((0:M - 1) / nO);
  bank.lineAngle = nan(1, M);
  bank.orientation = nan(1, M);
  bank.isSquare = false(1, M);
  bank.sineKernels = cell(1, M);
  bank.cosineKernels = cell(1, M);
  bank.templates = cell(1, M);

  for q = 0:nS - 1
    h = opts.halfSizes(q + 1);
    for o = 0:nO - 1
      m = q * nO + o;
      theta = pi * o / nO;
      bar = theta;
      if strcmp(opts.barDirection, 'normal')
        bar = mod(theta + pi / 2, pi);
      end
      [s, c, t] = gaborPair(h, bar, opts);
      bank.halfSizes(m + 1) = h;
      bank.lineAngle(m + 1) = theta;
      bank.orientation(m + 1) = bar;
      bank.sineKernels{m + 1} = s;
      bank.cosineKernels{m + 1} = c;
      bank.templates{m + 1} = t;
    end
  end
  for i = 1:nQ
    m = nO * nS + i - 1;
    h = opts.squareHalfSizes(i);
    [s, c, t] = centreSurround(h, opts);
    bank.halfSizes(m + 1) = h;
    bank.isSquare(m + 1) = true;
    bank.sineKernels{m + 1} = s;
    bank.cosineKernels{m + 1} = c;
    bank.templates{m + 1} = t;
  end

  bank.pairSinSin = cell(M, M);
  bank.pairSinCos = cell(M, M);
  bank.pairCosSin = cell(M, M);
  bank.pairCosCos = cell(M, M);
  for m2 = 1:M * withPairs
    s2 = rot90(bank.sineKernels{m2}, 2);
    c2 = rot90(bank.cosineKernels{m2}, 2);
    for m = 1:M
      s = bank.sineKernels{m};
      c = bank.cosineKernels{m};
      % conv2(A, rot90(B, 2), 'full') at index d + h(m) + h(m2) + 1 is
      % sum_p A(p) B(p - d).
      bank.pairSinSin{m, m2} = conv2(s, s2, 'full');
      bank.pairSinCos{m, m2} = conv2(s, c2, 'full');
      bank.pairCosSin{m, m2} = conv2(c, s2, 'full');
      bank.pairCosCos{m, m2} = conv2(c, c2, 'full');
    end
  end
  bank.opts = opts;
end

function [s, c, t] = gaborPair(h, theta, opts)
  [r, col] = ndgrid(-h:h, -h:h);
  u = r * cos(theta) + col * sin(theta);
  v = -r * sin(theta) + col * cos(theta);
  % Floors keep the smallest windows from sampling a carrier of one pixel.
  sc = max(0.6, opts.gaborAcross * h);
  sa = max(0.6, opts.gaborAlong * h);
  lambda = max(2.5, opts.gaborWavelength * sc);
  envelope = exp(-u .^ 2 / (2 * sa ^ 2) - v .^ 2 / (2 * sc ^ 2));
  carrier = cos(2 * pi * v / lambda);
  c = envelope .* (carrier - sum(envelope(:) .* carrier(:)) / sum(envelope(:)));
  s = envelope .* sin(2 * pi * v / lambda);
  s = s - mean(s(:));
  c = c / norm(c(:));
  s = s / norm(s(:));
  t = max(0, 1 - abs(v)) .* (abs(u) <= h - 1 + 1e-9);
end

function [s, c, t] = centreSurround(h, opts)
  [r, col] = ndgrid(-h:h, -h:h);
  d2 = r .^ 2 + col .^ 2;
  sc = max(0.6, opts.gaborAcross * h);
  ss = opts.surroundRatio * sc;
  centre = exp(-d2 / (2 * sc ^ 2));
  surround = exp(-d2 / (2 * ss ^ 2));
  c = centre / sum(centre(:)) - surround / sum(surround(:));
  c = c / norm(c(:));
  s = zeros(2 * h + 1);
  radius = 1.5 * sc;
  t = min(1, max(0, radius + 0.5 - sqrt(d2)));
end
