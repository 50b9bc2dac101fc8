function s = spSaturate(r, T)
% SPSATURATE  The module's saturation of a score: T * (2 / (exp(-2 r / T) + 1) - 1).
%   It is T * tanh(r / T) written as the module computes it, so that the
%   toolkit's terms equal the module's to the last bit.
  s = T * (2 ./ (exp((-2 * r) / T) + 1) - 1);
end
