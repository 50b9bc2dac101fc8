function [beta, bias] = spLogisticFit(X, y, prior, strength)
% SPLOGISTICFIT  Logistic regression with an L2 pull toward prior weights.
%   [beta, bias] = spLogisticFit(X, y, prior, strength): X is D x n (one
%   column per sample, one row per feature), y 1 x n of 0 and 1, prior D x 1.
%   Minimises the class-balanced mean log loss (each class weighs half)
%   plus strength / 2 * |beta - prior|^2; the bias is not pulled. Newton's
%   method on the convex objective (iteratively reweighted least squares),
%   each step halved until the objective does not grow; at most 50 steps.
  [D, n] = size(X);
  y = double(y(:)');
  pos = sum(y);
  neg = n - pos;
  if pos == 0 || neg == 0
    error('sharedPursuit:badInput', 'the fit needs samples of both classes');
  end
  c = (y / (2 * pos) + (1 - y) / (2 * neg));   % class-balanced sample weights, summing to 1
  A = [X; ones(1, n)];
  theta = [prior(:); 0];
  pull = [strength * ones(D, 1); 0];
  target = [prior(:); 0];
  f = objective(theta);
  for iteration = 1:50
    z = theta' * A;
    p = 1 ./ (1 + exp(-z));
    g = A * (c .* (p - y))' + pull .* (theta - target);
    w = c .* p .* (1 - p);
    H = (A .* w) * A' + diag(pull) + 1e-10 * eye(D + 1);
    step = H \ g;
    t = 1;
    while t > 1e-6
      candidate = theta - t * step;
      fc = objective(candidate);
      if fc <= f
        break;
      end
      t = t / 2;
    end
    if t <= 1e-6
      break;
    end
    done = f - fc < 1e-12;
    theta = candidate;
    f = fc;
    if done
      break;
    end
  end
  beta = theta(1:D);
  bias = theta(end);

  function value = objective(th)
    zz = th' * A;
    % log(1 + exp(-z)) for the positives and log(1 + exp(z)) for the
    % negatives, without overflow.
    s = (2 * y - 1) .* zz;
    loss = max(-s, 0) + log(1 + exp(-abs(s)));
    value = sum(c .* loss) + 0.5 * sum(pull .* (th - target) .^ 2);
  end
end
