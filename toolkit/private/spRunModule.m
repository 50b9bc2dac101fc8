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
  else
    file = [tempname() '.txt'];
  end
  % After the call, also after an error or an interrupt: the diary as the
  % user had it, on or off, under its own file name (Octave keeps the name
  % of the last file given to diary, which would be the deleted one).
  hadFile = isfile(userFile);
  restore = onCleanup(@() restoreDiary(userOn, userFile, hadFile, file));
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

function restoreDiary(userOn, userFile, hadFile, ownFile)
% The diary back on or off under the user's file name; the toolkit's own
% file deleted. Naming a file to Octave's diary opens it, and so creates
% it: a user file that did not exist before is deleted again (it is empty).
  diary('off');
  if ~strcmp(ownFile, userFile) && isfile(ownFile)
    delete(ownFile);
  end
  if exist('OCTAVE_VERSION', 'builtin')
    try
      diary(userFile);
    catch
      return;   % a file name that cannot be opened here (a read-only folder): the diary stays off
    end
    if ~userOn
      diary('off');
      if ~hadFile && isfile(userFile)
        delete(userFile);
      end
    end
  else
    set(0, 'DiaryFile', userFile);
    if userOn
      diary('on');
    end
  end
end
