function [lambda, logZ] = spTilt(q, centres, target)
% SPTILT  The exponential tilt of a distribution that has a given mean.
%   [lambda, logZ] = spTilt(q, centres, target): q holds the probabilities
%   of values centres (same length). The tilted distribution p(v) = q(v)
%   exp(lambda v) / Z(lambda) has mean target; logZ = log Z(lambda), so
%   log p(v) / q(v) = lambda * v - logZ. Its mean grows with lambda (its
%   derivative is the tilted variance), so the root is found by Newton steps
%   kept inside a shrinking bracket, bisecting whenever a step would leave
%   it. A target beyond the values' range gives the nearest end of
%   lambda's range, +-50 / max |centre|.
  q = q(:) / sum(q(:));
  centres = centres(:);
  limit = 50 / max(max(abs(centres)), eps);
  lo = -limit;
  hi = limit;
  lambda = 0;
  if target >= max(centres)
    lambda = limit;
  elseif target <= min(centres)
    lambda = -limit;
  end
  for iteration = 1:200 * (abs(lambda) < limit)
    [m, v] = moments(q, centres, lambda);
    g = m - target;
    if g > 0
      hi = lambda;
    else
      lo = lambda;
    end
    if abs(g) < 1e-12 || hi - lo < 1e-14
      break;
    end
    step = lambda - g / max(v, realmin);
    if ~(v > 0) || ~(step > lo && step < hi)
      step = (lo + hi) / 2;
    end
    lambda = step;
  end
  a = lambda * centres;
  top = max(a);
  logZ = top + log(sum(q .* exp(a - top)));
end

function [m, v] = moments(q, centres, lambda)
% Mean and variance of the tilted distribution.
  a = lambda * centres;
  p = q .* exp(a - max(a));
  p = p / sum(p);
  m = sum(p .* centres);
  v = sum(p .* (centres - m) .^ 2);
end
