function needed = spSearchedFilters(core, M)
% SPSEARCHEDFILTERS  The filters whose maps a template's searches read.
%   needed = spSearchedFilters(core, M), core from spCoreModel and M the
%   number of filters: needed(m + 1) is true when some element's search
%   reads filter m (spSearchGeometry).
%   (Oracle code: run from toolkit/private, like the oracles that call it.)
  needed = false(1, M);
  for m = unique(core.elements(:, 1)')
    needed(core.searchFilters{m + 1} + 1) = true;
  end
end
