function [scores, terms] = plainScores(stack, core, bank, opts)
% PLAINSCORES  The toolkit's own scoring of prepared crops (the oracle of the compiled core's score mode).
%   [scores, terms] = plainScores(stack, core, bank, opts) scores the
%   rows x cols x K stack of spTemplateImages as the compiled core's score
%   mode does, in plain Octave: filtered and normalised by plainFilterScores,
%   each element's term by spElementTerms, the terms summed element by
%   element in selection order. scores is K x 1, terms N x K.
  K = size(stack, 3);
  N = size(core.elements, 1);
  scores = zeros(K, 1);
  if N == 0
    terms = zeros(0, K);
    return;
  end
  score = plainFilterScores(stack, bank, opts, spSearchedFilters(core, bank.numFilters));
  terms = spElementTerms(score, core);
  for n = 1:N
    scores = scores + terms(n, :)';
  end
end
