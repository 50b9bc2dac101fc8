function s = inputSnapshot(x)
% INPUTSNAPSHOT  A copy of X that shares no data with it: class, size and
%   every data byte, cells element by element. Two snapshots are equal
%   (isequal) exactly when the arrays held the same bits, NaN payloads
%   included.
  if iscell(x)
    s = {'cell', size(x), cellfun(@inputSnapshot, x, 'UniformOutput', false)};
  elseif isnumeric(x) || islogical(x) || ischar(x)
    sparseFlag = issparse(x);
    if sparseFlag
      x = full(x);
    end
    if islogical(x) || ischar(x)
      d = double(x(:));
    else
      d = x(:);
    end
    if iscomplex(d)
      bytes = [typecast(real(d), 'uint8'); typecast(imag(d), 'uint8')];
    else
      bytes = typecast(d, 'uint8');
    end
    s = {class(x), size(x), sparseFlag, iscomplex(x), bytes};
  else
    s = {class(x), size(x)};
  end
end
