function needed = spSearchedFilters(template, bank)
% SPSEARCHEDFILTERS  The filters whose maps the template's searches read.
%   needed(m + 1) is true when some element's search reads filter m: an
%   oriented element of filter m reads orientations o - J .. o + J of its
%   scale slot, a square element only its own filter.
  needed = false(1, bank.numFilters);
  nO = bank.numOrientations;
  for n = 1:template.numElements
    m = template.elements(n, 1);
    if bank.isSquare(m + 1)
      needed(m + 1) = true;
    else
      q = floor(m / nO);
      o = m - q * nO;
      needed(q * nO + mod(o + (-template.opts.J:template.opts.J), nO) + 1) = true;
    end
  end
end
