function [centres, q] = spBackgroundHistogram(values, T)
% SPBACKGROUNDHISTOGRAM  Binned distributions of saturated responses.
%   [centres, q] = spBackgroundHistogram(values, T): values a 1 x M cell of
%   samples in [0, T]; 60 bins of width T / 60, each count raised by 0.5 so
%   that no bin has probability 0 (a response never seen on background
%   still has a finite likelihood ratio); q is M x 60, rows summing to 1.
  B = 60;
  centres = ((1:B) - 0.5) * (T / B);
  q = zeros(numel(values), B);
  for m = 1:numel(values)
    v = min(max(values{m}(:), 0), T);
    bins = min(B, 1 + floor(v * (B / T)));
    counts = accumarray(bins, 1, [B, 1])' + 0.5;
    q(m, :) = counts / sum(counts);
  end
end
