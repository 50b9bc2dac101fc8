function spCheckImage(img, label)
% SPCHECKIMAGE  Refuse an image the toolkit cannot filter, naming it.
%   spCheckImage(img, label): img must be a non-empty real numeric or
%   logical array of rows x cols (grey) or rows x cols x channels (colour)
%   with finite pixels. label names the image in the messages, e.g.
%   'image 3 of the cell' or 'file "a.tif"'. A complex image, one with
%   more than 3 dimensions, or one with NaN or Inf pixels is an error
%   (sharedPursuit:badImage) giving the cause and the remedy.
  if ~(isnumeric(img) || islogical(img)) || isempty(img)
    error('sharedPursuit:badImage', '%s is not a grey or colour image (a non-empty numeric array) but %s', ...
      label, spValueText(img));
  end
  if ndims(img) > 3
    dims = sprintf('%d x ', size(img));
    error('sharedPursuit:badImage', ['%s is a %s array: an image is rows x cols (grey) or rows x cols x 3 ' ...
      '(colour); give several images as a cell of images or as a rows x cols x K stack of grey images'], ...
      label, dims(1:end - 3));
  end
  if ~isreal(img)
    error('sharedPursuit:badImage', '%s is complex: give its grey levels as real numbers (e.g. abs(img) or real(img))', label);
  end
  if isfloat(img)
    bad = nnz(~isfinite(img));
    if bad > 0
      error('sharedPursuit:badImage', ['%s has %d pixel value%s that %s NaN or Inf (of %d): replace them ' ...
        '(e.g. img(~isfinite(img)) = 0) or leave the image out'], label, bad, spPlural(bad), ...
        ifelse(bad == 1, 'is', 'are'), numel(img));
    end
  end
end

function s = ifelse(c, a, b)
  if c
    s = a;
  else
    s = b;
  end
end
