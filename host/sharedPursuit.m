function varargout = sharedPursuit(varargin)
% SHAREDPURSUIT  Learn a shared sketch from K images of one size (MEX-file).
%
%   sharedPursuit(in0, ..., in27)
%   selections = sharedPursuit(in0, ..., in27)
%   [selections, matches] = sharedPursuit(in0, ..., in27)
%
%   Pass after pass, picks the filter and position whose score, allowed to
%   shift a little in position and orientation in each image, is largest
%   summed over the images; draws it into the sketches and reconstructions,
%   explains it away from each image's responses, and prints one line per
%   pass:  count:  (num = filter   x = row   y = col) --> average score
%   Every result is written into the caller's own arrays (marked W below).
%   The toolkit's spPrepare builds all 28 inputs: in = spPrepare(images, opts).
%
%   Inputs, numbered from 0 (K images, M filters, S = floor((1 + M) /
%   numOrientations); maps are rows x cols doubles, a window of half size w
%   is (2w + 1) x (2w + 1); h(m) = round half up of halfSizes(m)):
%     0  K (>= 1)                1  M (>= 0)
%     2  numOrientations (>= 1)  3  numSquareFilters (the last filters)
%     4  W cell of K*M sine-response maps, element k + m*K
%     5  W cell of K*M cosine-response maps
%     6  W cell of K*M score maps (zeroed where explained away)
%     7-10  cells of M*M pair windows sin.sin, sin.cos, cos.sin, cos.cos,
%           element m + m2*M of half size h(m) + h(m2)
%     11 the M half sizes (each rounds to 0 or more)
%     12, 13  rows, cols (>= 0)
%     14-16 cells of M windows: sine kernels, cosine kernels, sketch
%           templates (half size h(m))
%     17 W common sketch map     18 W cell of S + 1 common scale sketches
%     19 W cell of K reconstructions
%     20 W cell of K*(S + 1) image scale sketches, element q + k*(S + 1)
%     21 W cell of K image sketches
%     22 L, half range of the position shift (>= 0)
%     23 J, half range of the orientation shift (0 ... numOrientations)
%     24 maxSelections   25 overlapThreshold   26 saturation T (not 0)
%     27 stopThreshold on the average score per image
%   Scalars (0-3, 12, 13, 22-27) may be of any real numeric class; the
%   first element is read. 0-3, 12, 13, 22 and 23 are rounded half up and
%   must be finite; 24, 25 and 27 take any value, NaN and Inf included.
%   The oriented filters (the first M - numSquareFilters) fill whole
%   orientation groups. Maps, windows and half sizes are real full double
%   arrays; only their number of values counts. Inputs past the 28th are
%   ignored.
%
%   Outputs (asking for them changes nothing else):
%     selections  N x 4: per committed element the filter (0-based), row,
%                 column and the average score printed for it
%     matches     N x 3 x K: matches(n, :, k) the filter, row and column of
%                 the n-th element as matched in image k
%   A call that ends with an error returns no outputs. The progress lines
%   are flushed as the run goes (at most every 0.1 s, and after the last).
%
%   Every written array must own its data: b = a or repmat({zeros(r, c)},
%   n, 1) make arrays that share one buffer, and the module writes in
%   place. Build each with its own zeros(r, c), or force a private copy
%   with x(1) = x(1) (c{i}(1) = c{i}(1) for a cell element) before the
%   call. Read-only inputs may share. The module cannot see a copy held
%   outside the call: after y = x, a call that writes x changes y too. In
%   Octave a written array must also be a full double matrix (not a range
%   or a diagonal matrix).
%
%   Ctrl-C ends a call within a fraction of a second, with every array
%   holding exactly the passes committed so far, as if maxSelections had
%   stopped the run there, and raises sharedPursuit:interrupted.
%
%   Errors (err.identifier is sharedPursuit:<reason>; the message names
%   the input by its number and role):
%     notEnoughInputs, tooManyOutputs, missingInput, notNumericScalar,
%     notRoundable, badValue, incompleteGroups, tooLarge, notCell,
%     tooFewElements, missingElement, notRealDouble, missingData,
%     wrongSize, sharedData   the call breaks the contract; nothing written
%     outOfMemory    a work table could not be allocated (the message gives
%                    the bytes); before the run nothing is written, during
%                    it the arrays hold the passes committed so far. In
%                    Octave also outputs that cannot be created after the
%                    run (the arrays hold every result); MATLAB raises its
%                    own out-of-memory error there instead
%     interrupted    Ctrl-C; the arrays hold the passes committed so far
%     nestedCall     called from a callback while a call is running (MATLAB's
%                    drawnow can run callbacks); refused, nothing touched,
%                    the running call goes on
%     notBuilt       this help file was called: the MEX-file is not built
%                    or not beside it
%
%   Threads: the pursuit runs on every online core by default. The
%   environment variable SHAREDPURSUIT_THREADS sets the number of threads
%   (a whole number of at least 1, at most 256 used; 1 runs
%   single-threaded; unset or anything else, every online core), e.g.
%   setenv('SHAREDPURSUIT_THREADS', '4') before the call. Every thread count
%   gives the same results, bit for bit.
%
%   The full contract: docs/module.md in the repository. This file holds
%   the help only; the call runs the MEX-file beside it. Build it with
%   make build or buildSharedPursuit.
  error('sharedPursuit:notBuilt', ...
        'sharedPursuit: the MEX-file is not built or not on the path; run make build or buildSharedPursuit');
end
