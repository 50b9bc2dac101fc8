% SHAREDPURSUIT  Learn a shared sketch from K images by shared matching pursuit.
%   sharedPursuit(in0, ..., in27) runs the pursuit on the 28 inputs (see the
%   README for each one) and writes every result into the caller's own
%   arrays: the sine, cosine and score maps, the common and per-image
%   sketches, scale sketches and reconstructions. It prints one line per
%   pass:  count:  (num = filter   x = row   y = col) --> average score
%
%   [selections, matches] = sharedPursuit(in0, ..., in27) also returns the
%   committed elements: selections is N x 4 (filter, 0-based, row, column,
%   average score), matches is N x 3 x K (filter, row and column of each
%   element as matched in image k).
%
%   Threads. The pursuit runs on every online core by default. The
%   environment variable SHAREDPURSUIT_THREADS sets the number of threads
%   (a whole number of at least 1; 1 runs single-threaded), e.g.
%   setenv('SHAREDPURSUIT_THREADS', '4') before the call. Every thread count
%   gives the same results, bit for bit.
%
%   Errors have identifiers sharedPursuit:<reason> (err.identifier in a
%   try/catch). Ctrl-C stops the call after the passes committed so far
%   (sharedPursuit:interrupted); the arrays then hold exactly those passes.
%
%   The toolkit (spPrepare, spLearn, spPictures, ...) builds the inputs from
%   images and turns the results into pictures.
%
%   This file holds the help text only; the MEX-file next to it runs.
