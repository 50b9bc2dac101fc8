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
  source = 'free memory';
  if isempty(available)
    [available, source] = spFreeMemory();
  end
  share = bytes / available;
  note = '';
  if ~(share > 0.5)
    if bytes >= 2^30
      note = sprintf('%s needs about %s', what, spBytesText(bytes));
      if ~isnan(share)
        note = sprintf('%s, %.0f%% of the %s of %s', note, 100 * share, spBytesText(available), source);
      end
    end
    return;
  end
  if nargin < 4
    remedy = ['use smaller images (opts.maxImageSide, opts.imageSize), fewer images, ' ...
      'or fewer filters (opts.numOrientations, opts.numScales)'];
  end
  figures = sprintf('%s needs about %s, %.0f%% of the %s of %s', ...
    what, spBytesText(bytes), 100 * share, spBytesText(available), source);
  if share > 0.9
    error('sharedPursuit:notEnoughMemory', '%s: %s', figures, remedy);
  end
  warning('sharedPursuit:largeMemory', '%s; if the machine slows down, %s', figures, remedy);
end

