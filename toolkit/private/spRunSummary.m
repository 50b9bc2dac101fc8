function line = spRunSummary(progress, numSelections, opts, K)
% SPRUNSUMMARY  One line saying how a run of sharedPursuit ended.
%   line = spRunSummary(progress, numSelections, opts, K) reads the
%   module's printed progress, the number of committed elements and the
%   options of the run over K images. The module stops after a committing
%   pass once numSelections is no longer below maxSelections; otherwise it
%   stops at the first pass whose best average score is not above
%   stopThreshold, and that pass's line repeats the count of the last
%   commit with the score that was rejected. The line says which, with that
%   score, and how many elements were kept.
  N = numSelections;
  if N >= 1 && ~(N < opts.maxSelections)
    line = sprintf('Stopped at maxSelections = %g: %d element%s kept.', opts.maxSelections, N, spPlural(N));
    return;
  end
  lines = regexp(progress, '[^\n]+', 'match');
  score = NaN;
  if ~isempty(lines)
    token = regexp(lines{end}, '-->\s*(\S+)\s*$', 'tokens', 'once');
    if ~isempty(token)
      score = str2double(token{1});
    end
  end
  if N == 0
    kept = 'nothing selected, 0 elements kept';
  else
    kept = sprintf('%d element%s kept; the last progress line is that rejected pass, not element %d', N, spPlural(N), N + 1);
  end
  if score <= -1e10 / K * (1 - 1e-9)
    line = sprintf(['Stopped: no position is left where every filter fits with its search range ' ...
      '(the line shows the module''s empty score %.0f); %s.'], -1e10 / K, kept);
  elseif isnan(score)
    line = sprintf('Stopped: the best remaining average score is not a number; %s.', kept);
  else
    line = sprintf('Stopped at the threshold: the best remaining average score %s is not above stopThreshold = %g; %s.', ...
      token{1}, opts.stopThreshold, kept);
    if N == 0
      line = sprintf('%s Lower opts.stopThreshold to select elements.', line);
    end
  end
end
