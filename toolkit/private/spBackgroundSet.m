function [files, names] = spBackgroundSet(folder, count)
% SPBACKGROUNDSET  The photographs without people that templates are fitted against.
%   files = spBackgroundSet(folder) lists the photographs that
%   tools/backgroundImages.sh wrote into folder, in the order of its
%   SOURCES.tsv (a fixed mix of all the set's sources), as full paths.
%   spBackgroundSet() takes the folder from the environment variable
%   SHAREDPURSUIT_BACKGROUND, or else build/backgroundImages of the
%   project. files = spBackgroundSet(folder, count) keeps the first count
%   (all when count is Inf or more than there are). [files, names] also
%   gives the photographs' names.
%
%   A folder without SOURCES.tsv, or a listed photograph missing from it,
%   is an error (sharedPursuit:noBackgroundSet) naming the folder and the
%   command that fetches the set.
  if nargin < 1 || isempty(folder)
    folder = getenv('SHAREDPURSUIT_BACKGROUND');
    if isempty(folder)
      here = fileparts(mfilename('fullpath'));
      folder = fullfile(fileparts(fileparts(here)), 'build', 'backgroundImages');
    end
  end
  if nargin < 2
    count = Inf;
  end
  if ~ischar(folder) || ~(isnumeric(count) && isscalar(count) && count >= 0 && (count == round(count) || isinf(count)))
    error('sharedPursuit:badInput', 'spBackgroundSet takes a folder name and a whole count of at least 0');
  end
  fetch = sprintf('fetch it with: bash tools/backgroundImages.sh %s', folder);
  list = fullfile(folder, 'SOURCES.tsv');
  fid = fopen(list, 'r');
  if fid < 0
    error('sharedPursuit:noBackgroundSet', 'no background photographs in "%s" (no SOURCES.tsv there): %s', ...
      folder, fetch);
  end
  closer = onCleanup(@() fclose(fid));
  header = fgetl(fid);
  if ~ischar(header) || ~strncmp(header, sprintf('name\t'), 5)
    error('sharedPursuit:noBackgroundSet', '"%s" is not a list of background photographs: %s', list, fetch);
  end
  names = {};
  while true
    line = fgetl(fid);
    if ~ischar(line)
      break;
    end
    if isempty(line)
      continue;
    end
    names{end + 1} = strtok(line, sprintf('\t'));
  end
  if isempty(names)
    error('sharedPursuit:noBackgroundSet', '"%s" lists no photograph: %s', list, fetch);
  end
  names = names(1:min(numel(names), count));
  files = cellfun(@(n) fullfile(folder, [n '.png']), names, 'UniformOutput', false);
  missing = find(~cellfun(@(f) exist(f, 'file') == 2, files), 1);
  if ~isempty(missing)
    error('sharedPursuit:noBackgroundSet', 'the background photograph "%s" is missing (%d listed in "%s"): %s', ...
      files{missing}, numel(files), list, fetch);
  end
end
