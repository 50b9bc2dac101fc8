function p = spProgress(p, done, now, show)
% SPPROGRESS  Progress of a long loop, shown once it takes a while.
%   p = spProgress(verb, what, total, show) starts a tracker for total
%   items (e.g. spProgress('Filtering', 'images', K, opts.verbose)).
%   p = spProgress(p, done) records that done items are finished. Nothing
%   is printed while the loop has run for less than p.delay (2) seconds;
%   after that a line such as
%     Filtering: 3 of 10 images done, 6.2 s elapsed, about 14.5 s left
%   appears, then again every p.interval (5) seconds while items remain.
%   p = spProgress(p, 'finished') ends the step: once it took p.delay or
%   more, a closing line
%     Filtering: 10 images done in 20.1 s
%   Each line is a line of its own and is flushed at once, so it shows in
%   a terminal as well as in a file or a pipe. p.lines keeps every line
%   printed.
%   p = spProgress(p, done, now) takes now, in seconds since the start, in
%   place of the clock (for tests).
  if ischar(p)
    p = struct('verb', p, 'what', done, 'total', now, 'show', logical(show), 'delay', 2, 'interval', 5, ...
      'started', tic, 'shownAt', -Inf, 'lines', {{}});
    return;
  end
  if nargin < 3
    now = toc(p.started);
  end
  line = '';
  if ischar(done)
    if now >= p.delay
      line = sprintf('%s: %d %s done in %.1f s', p.verb, p.total, p.what, now);
    end
  elseif done < p.total && now >= p.delay && now - p.shownAt >= p.interval
    left = now / max(done, 1) * (p.total - done);
    line = sprintf('%s: %d of %d %s done, %.1f s elapsed, about %.1f s left', ...
      p.verb, done, p.total, p.what, now, left);
  end
  if ~isempty(line)
    p.lines{end + 1} = line;
    p.shownAt = now;
    if p.show
      fprintf('%s\n', line);
      spFlushOutput();
    end
  end
end
