function [selections, matches, progress] = spRunModule(in, show, header)
% SPRUNMODULE  Call sharedPursuit, showing its lines live and keeping them.
%   [selections, matches, progress] = spRunModule(in, show, header) runs
%   sharedPursuit(in{:}) with both outputs. progress is exactly the text
%   the module printed. With show false the lines are only kept (evalc).
%   With show true, header (a line ending in a newline) is printed first,
%   and the module prints each line as its pass ends; the console's diary
%   records them into a file, which is read back once the call returns.
%   A diary the user keeps stays on and keeps every line. When the output
%   is already being captured (an enclosing evalc, where the diary records
%   nothing), the lines are captured here too and printed after the call.
  if ~show
    progress = evalc('[selections, matches] = sharedPursuit(in{:});');
    return;
  end
  if exist('OCTAVE_VERSION', 'builtin')
    [userOn, userFile] = diary();
  else
    userOn = strcmp(get(0, 'Diary'), 'on');
    userFile = get(0, 'DiaryFile');
  end
  if userOn
    file = userFile;
    diary('off');
    restore = onCleanup(@() diary('on'));
  else
    file = [tempname() '.txt'];
    % Also after an interrupt: the diary off before its file goes.
    restore = onCleanup(@() endOwnDiary(file));
  end
  % The header shows whether the diary sees the console: it does unless
  % the output is being captured.
  start = fileBytes(file);
  diary(file);
  fprintf('%s', header);
  spFlushOutput();
  diary('off');
  afterHeader = fileBytes(file);
  recorded = strrep(readFrom(file, start), sprintf('\r\n'), sprintf('\n'));
  if ~strcmp(recorded, header)
    progress = evalc('[selections, matches] = sharedPursuit(in{:});');
    fprintf('%s', progress);
    return;
  end
  diary(file);
  try
    [selections, matches] = sharedPursuit(in{:});
  catch err
    diary('off');
    rethrow(err);
  end
  diary('off');
  progress = readFrom(file, afterHeader);
  % A diary may end its lines with a carriage return and a newline.
  progress = strrep(progress, sprintf('\r\n'), sprintf('\n'));
end

function n = fileBytes(file)
  listing = dir(file);
  if isempty(listing)
    n = 0;
  else
    n = listing(1).bytes;
  end
end

function text = readFrom(file, offset)
  fid = fopen(file, 'r');
  if fid < 0
    text = '';
    return;
  end
  fseek(fid, offset, 'bof');
  text = fread(fid, Inf, '*char')';
  fclose(fid);
  if isempty(text)
    text = '';
  end
end

function endOwnDiary(file)
  diary('off');
  if exist(file, 'file')
    delete(file);
  end
end
