function [beta, bias] = plainLogisticFit(X, y, prior, strength, bias0)
% PLAINLOGISTICFIT  Logistic regression with an L2 pull toward prior weights
% (the oracle of the compiled engine's fit, toolkitEngine/negativeFit.cpp).
%   [beta, bias] = plainLogisticFit(X, y, prior, strength): X is D x n (one
%   column per sample, one row per feature), y 1 x n of 0 and 1, prior D x 1.
%   Minimises the class-balanced mean log loss (each class weighs half)
%   plus strength / 2 * |beta - prior|^2; the bias is not pulled, and
%   starts at bias0 (default 0). Newton's method on the convex objective
%   (iteratively reweighted least squares): a step that would raise the
%   objective (saturated samples leave the Hessian nearly singular) is
%   tried again with a growing multiple of the identity added to it
%   (Levenberg) until one helps; at most 100 steps. The Newton systems
%   are solved by a short Cholesky of its own.
  [D, n] = size(X);
  y = double(y(:)');
  pos = sum(y);
  neg = n - pos;
  if pos == 0 || neg == 0
    error('sharedPursuit:badInput', 'the fit needs samples of both classes');
  end
  c = (y / (2 * pos) + (1 - y) / (2 * neg));   % class-balanced sample weights, summing to 1
  A = [X; ones(1, n)];
  if nargin < 5
    bias0 = 0;
  end
  theta = [prior(:); bias0];
  pull = [strength * ones(D, 1); 0];
  target = [prior(:); 0];
  f = objective(theta);
  damping = 0;
  for iteration = 1:100
    z = theta' * A;
    p = 1 ./ (1 + exp(-z));
    g = A * (c .* (p - y))' + pull .* (theta - target);
    w = c .* p .* (1 - p);
    H = (A .* w) * A' + diag(pull);
    improved = false;
    for attempt = 1:30
      step = cholSolve(H + (damping + 1e-12) * eye(D + 1), g);
      candidate = theta - step;
      fc = objective(candidate);
      if fc <= f
        improved = true;
        break;
      end
      damping = max(1e-8, 10 * damping);
    end
    if ~improved
      break;
    end
    damping = damping / 10;
    done = f - fc < 1e-12 * max(1, abs(f));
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

function x = cholSolve(H, g)
% H \ g for a symmetric positive definite H, by its Cholesky factor L
% (H = L L') and two triangular solves.
  n = size(H, 1);
  L = zeros(n);
  for j = 1:n
    v = H(j:n, j) - L(j:n, 1:j - 1) * L(j, 1:j - 1)';
    if ~(v(1) > 0)
      x = NaN(n, 1);   % not positive definite: the caller damps and retries
      return;
    end
    L(j:n, j) = v / sqrt(v(1));
  end
  y = zeros(n, 1);
  for i = 1:n
    y(i) = (g(i) - L(i, 1:i - 1) * y(1:i - 1)) / L(i, i);
  end
  x = zeros(n, 1);
  for i = n:-1:1
    x(i) = (y(i) - L(i + 1:n, i)' * x(i + 1:n)) / L(i, i);
  end
end
