function [group, normalising, groupHalfSize] = spFilterGroups(bank)
% SPFILTERGROUPS  The normalisation group of every filter of a bank.
%   [group, normalising, groupHalfSize] = spFilterGroups(bank): group(m + 1)
%   is the group of filter m (from 0). The oriented filters of one scale
%   form a group, and a square filter joins the group of the scale with its
%   half size (so its scores are on the same footing as the oriented
%   filters it competes with), or forms a group of its own when no scale
%   has its size. normalising(m + 1) marks the filters whose energies make
%   the group's mean energy: the oriented members when there are any, the
%   square ones otherwise. groupHalfSize(g + 1) is the largest half size of
%   group g's members (the margin of a window's inner part).
  group = bank.slot;
  for m = find(bank.isSquare)
    same = find(~bank.isSquare & bank.halfSizes == bank.halfSizes(m), 1);
    if isempty(same)
      group(m) = max(group) + 1;
    else
      group(m) = group(same);
    end
  end
  normalising = false(1, bank.numFilters);
  groupHalfSize = zeros(1, max(group) + 1);
  for g = unique(group)
    members = find(group == g);
    base = members(~bank.isSquare(members));
    if isempty(base)
      base = members;
    end
    normalising(base) = true;
    groupHalfSize(g + 1) = max(bank.halfSizes(members));
  end
end
