function s = spValueText(v)
% SPVALUETEXT  A short text showing a value a user gave, for error messages.
%   Numbers and logicals as written (up to six values, then the size),
%   text in quotes, anything else by size and class.
  if ischar(v) && (isempty(v) || isrow(v))
    s = sprintf('''%s''', v(1:min(end, 40)));
    if numel(v) > 40
      s = [s(1:end - 1) '...'''];
    end
  elseif (isnumeric(v) || islogical(v)) && numel(v) <= 6 && ndims(v) == 2
    if isempty(v)
      s = '[]';
    elseif ~isreal(v)
      s = sprintf('%s (complex)', mat2str(double(v), 6));
    else
      s = mat2str(double(v), 6);
    end
  else
    dims = sprintf('%d x ', size(v));
    s = sprintf('a %s %s', dims(1:end - 3), class(v));
  end
end
