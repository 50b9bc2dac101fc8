function template = spCheckTemplate(template, owner)
% SPCHECKTEMPLATE  Refuse anything but a template of spTemplate.
%   template = spCheckTemplate(template, owner) checks that template is the
%   struct spTemplate makes: elements an N x 4 table of finite numbers
%   whose filters (from 0) exist in the bank its options make and whose
%   rows and columns lie in workingSize, numElements N, imageSize and
%   workingSize [rows cols] of whole numbers, and opts valid options
%   (spCheckOptions), and levelFloor, when there, a number from 0 to 1.
%   Otherwise it is an error (sharedPursuit:badTemplate)
%   naming the field at fault; owner names the function called. Returns
%   the template with its options filled in.
  remedy = 'make it with spTemplate(spLearn(images))';
  need = {'elements', 'numElements', 'imageSize', 'workingSize', 'opts'};
  if ~isstruct(template) || numel(template) ~= 1 || ~all(isfield(template, need))
    what = spValueText(template);
    if isstruct(template) && numel(template) == 1 && isfield(template, 'selections')
      what = 'a result of spLearn';
      remedy = 'make the template with spTemplate(result)';
    elseif isstruct(template) && numel(template) == 1
      missing = need(~isfield(template, need));
      what = sprintf('a struct without %s', strjoin(missing, ', '));
    end
    error('sharedPursuit:badTemplate', '%s needs a template made by spTemplate, not %s: %s', owner, what, remedy);
  end
  try
    template.opts = spCheckOptions(template.opts, false);
  catch err
    error('sharedPursuit:badTemplate', '%s: the template''s opts are not valid (%s): %s', owner, err.message, remedy);
  end
  sizes = {'imageSize', 'workingSize'};
  for i = 1:2
    v = template.(sizes{i});
    if ~(isnumeric(v) && isreal(v) && numel(v) == 2 && all(v >= 1) && all(v == round(v)) && all(isfinite(v)))
      fail(owner, sprintf('template.%s = %s is not [rows cols] of whole numbers of at least 1', sizes{i}, ...
        spValueText(v)), remedy);
    end
    template.(sizes{i}) = double(reshape(v, 1, 2));
  end
  e = template.elements;
  if ~(isnumeric(e) && isreal(e) && ndims(e) == 2 && (size(e, 2) == 4 || isempty(e)) && all(isfinite(e(:))))
    fail(owner, sprintf(['template.elements = %s is not an N x 4 table of finite numbers (filter, row, ' ...
      'column, score)'], spValueText(e)), remedy);
  end
  e = double(reshape(e, [], 4));
  N = size(e, 1);
  if ~isequal(template.numElements, N)
    fail(owner, sprintf('template.numElements = %s, but template.elements has %d rows', ...
      spValueText(template.numElements), N), remedy);
  end
  opts = template.opts;
  M = opts.numOrientations * opts.numScales + opts.numSquareFilters;
  whole = @(v, lo, hi) all(v == round(v) & v >= lo & v <= hi);
  if ~whole(e(:, 1), 0, M - 1)
    fail(owner, sprintf('template.elements names filters outside 0 .. %d, the %d filters of its options', M - 1, M), remedy);
  end
  if ~whole(e(:, 2), 1, template.workingSize(1)) || ~whole(e(:, 3), 1, template.workingSize(2))
    fail(owner, sprintf('template.elements has rows or columns outside its working size %d x %d', ...
      template.workingSize), remedy);
  end
  template.elements = e;
  if isfield(template, 'levelFloor')
    v = template.levelFloor;
    if ~(isnumeric(v) && isreal(v) && isscalar(v) && v >= 0 && v <= 1)
      fail(owner, sprintf('template.levelFloor = %s is not a number from 0 to 1', spValueText(v)), remedy);
    end
  end
end

function fail(owner, what, remedy)
  error('sharedPursuit:badTemplate', '%s: %s: %s', owner, what, remedy);
end
