function opts = spDefaultOptions()
% SPDEFAULTOPTIONS  Default options of the sharedPursuit toolkit.
%   opts = spDefaultOptions() returns a struct whose fields every toolkit
%   function reads. Pass a struct holding only the fields you want to change:
%   the missing ones take these defaults.
%
%   Filter bank (spFilterBank):
%     numOrientations   8       orientations per scale, angle pi*o/numOrientations
%                               (16 measure no better on real photographs and
%                               take twice as long to filter)
%     numScales         2       scales of oriented Gabor pairs
%     halfSizes         [5 8]   half size of the filters of each scale (window
%                               2h+1); one value per scale
%     numSquareFilters  0       centre-surround filters searched over a square
%                               of positions (0 for none); they come last.
%                               Off by default: their square search reads
%                               (2L+1)^2 positions against (2L+1)(2J+1) for
%                               an oriented filter, so their best scores are
%                               higher and they crowd the oriented ones out
%     squareHalfSizes   []      their half sizes; [] takes halfSizes in turn
%     gaborAcross       0.25    Gaussian width across the bar, times the half size
%     gaborAlong        0.4     Gaussian width along the bar, times the half size
%     gaborWavelength   4       wavelength of the carrier, times the width across
%     surroundRatio     2       surround width / centre width of a square filter
%     barDirection      'normal' 'line': an oriented filter's bar lies along the
%                               module's search line for it, so the position
%                               search slides the element along itself;
%                               'normal': the bar lies across that line, so the
%                               search shifts the element sideways (see
%                               spFilterBank), which absorbs shifted edges
%                               and draws no zig-zag across straight ones
%
%   Scores (spPrepare):
%     normalisation     'image' 'image': energy divided by its mean over the
%                               image (all filters of the scale, all positions
%                               whose window fits in the image); 'local': by its
%                               mean over the filters of the scale in a box of
%                               half size localHalfSize around each position
%     localHalfSize     12      box half size of the 'local' normalisation
%     scorePower        1       score = normalised energy ^ scorePower
%
%   Pursuit (the module's parameters):
%     L                 3       half range of the shift along an element's line
%                               (square filters: of the square of positions)
%     J                 1       half range of the orientation shift, in steps
%     maxSelections     60      at most this many elements
%     stopThreshold     3       stop when the best average score per image is
%                               no longer above it (half the saturation: tens
%                               of elements on real photographs;
%                               docs/measurements.md)
%     overlapThreshold  0.1     explaining away clears the scores of filters
%                               and places whose pair windows square-sum above
%                               it (2 means the element itself)
%     saturation        6       T of the score transform T*tanh(score/T)
%
%   Images (spLearn, spPrepare):
%     imageSize         []      [rows cols] every image is brought to; [] takes
%                               the size of the first image, shrunk so that its
%                               longer side is at most maxImageSide
%     maxImageSide      160
%     minImageSide      64      images whose shorter side is below this are
%                               scaled up (bilinear) until it reaches it,
%                               after being brought to one size, so that the
%                               filters and the search fit inside small
%                               crops; 0 keeps every size
%     verbose           true    print the progress lines and the selections
%
%   Accepted values (checked before any work; another value is an error,
%   sharedPursuit:badOption, naming the option, the value and the range):
%   numOrientations 1 .. 64, numScales 1 .. 16, numSquareFilters 0 .. 64,
%   L 0 .. 1000000, J 0 .. numOrientations, localHalfSize 1 .. 10000 and
%   minImageSide 0 .. 100000, all whole numbers; maxImageSide a whole
%   number of at least 1 (Inf keeps every size); maxSelections a whole
%   number of at least 1 or Inf; halfSizes and squareHalfSizes whole
%   numbers of at least 1, one per scale and per square filter; without
%   imageSize every filter and its search, 2 (h + L) + 1 on a side, must
%   fit in max(maxImageSide, minImageSide) (with imageSize, the images are
%   checked instead: sharedPursuit:imageTooSmall); gaborAcross (0, 2],
%   gaborAlong (0, 4], gaborWavelength (0, 20], surroundRatio (1, 10],
%   scorePower (0, 10], saturation above 0, stopThreshold finite,
%   overlapThreshold 0 .. 2; imageSize [] or [rows cols] of whole numbers
%   up to 100000; verbose true or false. The filter bank's pair tables
%   and one image at the smallest size the options allow must fit in the
%   memory the process can use.
%
%   See also spFilterBank, spPrepare, spLearn.
  % The defaults come from the toolkit's options table (compiled, shared
  % with the Python package); the lists above are checked against it.
  opts = spOptionTable('defaults', 'learning');
end
