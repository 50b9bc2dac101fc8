function [share, note] = spMemoryCheck(bytes, available, what, remedy)
% SPMEMORYCHECK  Warn or stop before allocating a large share of the memory.
%   share = spMemoryCheck(bytes, available, what) compares the bytes a step
%   needs with the available bytes ([] for spFreeMemory: free memory, or
%   the room under the process's address-space or data-size limit when
%   that is smaller; NaN when unknown, and then nothing is checked) and
%   returns their ratio. Above
%   half of it, a warning (sharedPursuit:largeMemory) gives both figures;
%   above 90% the step would drive the machine into swapping or be killed,
%   so it is an error (sharedPursuit:notEnoughMemory). what names the step,
%   e.g. 'preparing 4 images of 800 x 800 with 34 filters'. Both messages
%   say how to need less. note is a line giving the figures when the step
%   needs a gigabyte or more but less than half of the free memory (or
%   the free memory is unknown), '' otherwise. A fourth argument replaces
%   the advice on how to need less (that of preparing images to learn).
%   (The verdict and its words come from the compiled engine,
%   toolkitEngine/learningSizes.cpp, as Python has them.)
  source = 'free memory';
  if isempty(available)
    [available, source] = spFreeMemory();
  end
  if nargin < 4
    remedy = '';
  end
  [level, text, share] = spTemplateCore('sizes', 'verdict', double(bytes), double(available), source, what, ...
    remedy, 'octave');
  note = '';
  switch level
    case 1
      note = text;
    case 2
      warning('sharedPursuit:largeMemory', '%s', text);
    case 3
      error('sharedPursuit:notEnoughMemory', '%s', text);
  end
end
