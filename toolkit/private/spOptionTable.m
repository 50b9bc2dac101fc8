function out = spOptionTable(what, group, opts)
% SPOPTIONTABLE  The toolkit's options table, compiled once for both front
% ends (spTemplateCore('options', ...)): every option's name, default,
% kind, range and what a refusal says it accepts.
%   defaults = spOptionTable('defaults', group) is the struct of the
%   defaults of group ('learning', 'detection' or 'template'), in the
%   table's order.
%   spOptionTable('check', group, opts) checks every field of opts that is
%   an option of group, in the table's order; the first refused one is an
%   error, sharedPursuit:badOption, naming the option, the value and what
%   is accepted.
%   rows = spOptionTable('rows') is the table itself: a struct array with
%   fields group, name, kind, default, defaultText, least, most, accepted
%   and help.
  persistent rows defaults
  if isempty(rows)
    cells = compiled('table', 'octave');
    rows = cell2struct(cells(:, [1 2 4 5 6 7 8 9 10]), ...
      {'group', 'name', 'kind', 'default', 'defaultText', 'least', 'most', 'accepted', 'help'}, 2);
    for i = 1:numel(rows)
      if strcmp(rows(i).kind, 'logical')
        rows(i).default = logical(rows(i).default);
      end
    end
    defaults = struct();
    for g = unique({rows.group})
      mine = rows(strcmp({rows.group}, g{1}));
      defaults.(g{1}) = cell2struct({mine.default}', {mine.name}', 1);
    end
  end
  switch what
    case 'rows'
      out = rows;
    case 'defaults'
      out = defaults.(group);
    case 'check'
      [name, accepted] = compiled('check', group, 'octave', opts);
      if ~isempty(name)
        error('sharedPursuit:badOption', 'opts.%s = %s is not accepted: it must be %s', name, ...
          spValueText(opts.(name)), accepted);
      end
  end
end

function varargout = compiled(varargin)
% The table's call of spTemplateCore; without the compiled module on the
% path, sharedPursuit:moduleNotFound with the command that adds it.
  try
    [varargout{1:nargout}] = spTemplateCore('options', varargin{:});
  catch err
    if strcmp(err.identifier, 'Octave:undefined-function') || strcmp(err.identifier, 'MATLAB:UndefinedFunction')
      spCheckModule();
    end
    rethrow(err);
  end
end
