function g = spGrey(a)
% SPGREY  An image in grey levels, double, 0 .. 1.
%   g = spGrey(a): integer images are divided by their class's largest
%   value; a colour image becomes 0.2989 R + 0.5870 G + 0.1140 B; of any
%   other stack the first plane is kept.
  if isinteger(a)
    a = double(a) / double(intmax(class(a)));
  else
    a = double(a);
  end
  if ndims(a) == 3 && size(a, 3) >= 3
    g = 0.2989 * a(:, :, 1) + 0.5870 * a(:, :, 2) + 0.1140 * a(:, :, 3);
  elseif ndims(a) == 2
    g = a;
  else
    g = a(:, :, 1);
  end
end
