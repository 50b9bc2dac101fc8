function template = spCheckTemplate(template, owner)
% SPCHECKTEMPLATE  Refuse anything but a template of spTemplate.
%   template = spCheckTemplate(template, owner) checks that template is the
%   struct spTemplate makes, before any work: opts valid options
%   (spCheckOptions); imageSize and workingSize [rows cols] of whole
%   numbers from 1 to 100000, the working size the one its options give
%   the image size and the image size that of opts.imageSize when set;
%   elements an N x 4 table of finite numbers whose filters (from 0) exist
%   in the bank its options make and whose rows and columns lie in
%   workingSize; numElements N; weights and offsets, when there and not
%   empty, N finite numbers each; levelFloor, when there and not empty, a
%   number from 0 to 1; numImages, when there, a whole number of at least
%   0; calibration, when there, a text. The fields are judged by the
%   compiled engine (spTemplateCore('checkTemplate', ...)), as Python's
%   check_template judges them. Otherwise it is an error
%   (sharedPursuit:badTemplate) naming the field at fault; owner names the
%   function called. Returns the template with its options filled in.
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
  [field, words, showValue] = spRunCore('checkTemplate', template, 'octave');
  if ~isempty(field)
    what = ['template.' field];
    if showValue
      what = [what ' = ' spValueText(template.(field))];
    end
    error('sharedPursuit:badTemplate', '%s: %s%s: %s', owner, what, words, remedy);
  end
  template.imageSize = double(reshape(template.imageSize, 1, 2));
  template.workingSize = double(reshape(template.workingSize, 1, 2));
  template.elements = double(reshape(template.elements, [], 4));
end
