function result = spCheckResult(result, owner, forPictures)
% SPCHECKRESULT  Refuse anything but a result of spLearn.
%   result = spCheckResult(result, owner) checks the fields spTemplate
%   reads: selections an N x 4 table of finite numbers, opts valid options
%   (spCheckOptions), rows and cols whole numbers, images a cell.
%   spCheckResult(result, owner, true) also checks what spPictures draws:
%   commonSketch rows x cols, commonScaleSketches, imageSketches and
%   reconstructions cells of rows x cols finite maps (one sketch and one
%   reconstruction per image), images rows x cols finite maps and bank the
%   filter bank of opts (spCheckFilterBank, without its pair tables).
%   Anything else is an error (sharedPursuit:badResult) naming the field at
%   fault; owner names the function called.
  if nargin < 3
    forPictures = false;
  end
  remedy = 'give the struct spLearn returns';
  need = {'selections', 'opts', 'rows', 'cols', 'images'};
  if forPictures
    need = [need, {'commonSketch', 'commonScaleSketches', 'imageSketches', 'reconstructions', 'bank'}];
  end
  if ~isstruct(result) || numel(result) ~= 1 || ~all(isfield(result, need))
    what = spValueText(result);
    if isstruct(result) && numel(result) == 1 && isfield(result, 'elements') && isfield(result, 'workingSize')
      what = 'a template (spTemplate keeps no maps to draw)';
      remedy = 'give the result of spLearn the template was made from';
    elseif isstruct(result) && numel(result) == 1
      missing = need(~isfield(result, need));
      what = sprintf('a struct without %s', strjoin(missing, ', '));
    end
    error('sharedPursuit:badResult', '%s needs the result of spLearn, not %s: %s', owner, what, remedy);
  end
  try
    result.opts = spCheckOptions(result.opts, false);
  catch err
    error('sharedPursuit:badResult', '%s: the result''s opts are not valid (%s): %s', owner, err.message, remedy);
  end
  s = result.selections;
  if ~(isnumeric(s) && isreal(s) && ndims(s) == 2 && (size(s, 2) == 4 || isempty(s)) && all(isfinite(s(:))))
    fail(owner, sprintf('result.selections = %s is not an N x 4 table of finite numbers', spValueText(s)), remedy);
  end
  for f = {'rows', 'cols'}
    v = result.(f{1});
    if ~(isnumeric(v) && isscalar(v) && isreal(v) && v >= 1 && v == round(v))
      fail(owner, sprintf('result.%s = %s is not a whole number of at least 1', f{1}, spValueText(v)), remedy);
    end
  end
  if ~iscell(result.images) || isempty(result.images)
    fail(owner, 'result.images is not a cell of the images that were filtered', remedy);
  end
  if ~forPictures
    return;
  end
  K = numel(result.images);
  shape = [result.rows result.cols];
  maps = {'commonSketch', {result.commonSketch}; 'commonScaleSketches', result.commonScaleSketches; ...
    'images', result.images; 'imageSketches', result.imageSketches; 'reconstructions', result.reconstructions};
  for i = 1:size(maps, 1)
    list = maps{i, 2};
    ok = iscell(list) && ~isempty(list);
    for j = 1:numel(list) * ok
      ok = isnumeric(list{j}) && isreal(list{j}) && isequal(size(list{j}), shape) && all(isfinite(list{j}(:)));
      if ~ok
        break;
      end
    end
    if ok && any(strcmp(maps{i, 1}, {'imageSketches', 'reconstructions'}))
      ok = numel(list) == K;
    end
    if ~ok
      fail(owner, sprintf('result.%s does not hold finite %d x %d maps (one per image where it is per image)', ...
        maps{i, 1}, shape), remedy);
    end
  end
  try
    spCheckFilterBank(result.bank, result.opts, false);
  catch err
    fail(owner, sprintf('result.bank: %s', err.message), remedy);
  end
end

function fail(owner, what, remedy)
  error('sharedPursuit:badResult', '%s: %s: %s', owner, what, remedy);
end
