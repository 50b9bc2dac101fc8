function varargout = spRunCore(images, core, request, varargin)
% SPRUNCORE  Call the compiled template core, or stop at once naming the build.
%   [maps, detections, terms] = spRunCore(images, core, request) calls
%   spTemplateCore (see its help) when its MEX-file is on the path (with as
%   many outputs as asked for: the terms cost time and memory), and
%   raises sharedPursuit:moduleNotFound otherwise, saying whether it is
%   built in the repository's build/ folder (then only the addpath is
%   missing) or not built yet, with the commands that build it.
%   picture = spRunCore('picture', grey, detections, sketches, font,
%   glyphOf) draws a detection picture (spDetectionPicture),
%   spRunCore('pictures', kind, ...) the pictures of spPictures, the plots
%   of spEvaluate, the label font and a template's sketch, and
%   [added, weights, offsets, counts] = spRunCore('negatives', positives,
%   core, negatives, fit) refits a template against negatives (spTemplate).
  if exist('spTemplateCore') ~= 3 %#ok<EXIST> a MEX-file of that name on the path
    root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
    build = fullfile(root, 'build');
    file = fullfile(build, ['spTemplateCore.' mexext()]);
    if exist(file, 'file')
      error('sharedPursuit:moduleNotFound', ...
        'the template core is built (%s) but its folder is not on the path: addpath(''%s'')', file, build);
    end
    error('sharedPursuit:moduleNotFound', ...
      ['the template core spTemplateCore is not built: run "make build" in a shell in %s, or ' ...
       'cd(''%s''); buildSharedPursuit at this prompt; then addpath(''%s'')'], root, root, build);
  end
  % As many outputs as asked for: a detection's terms take a second pass
  % over the scales, and its levels of every placement are kept for it.
  varargout = cell(1, max(1, nargout));
  if ischar(images)
    [varargout{:}] = spTemplateCore(images, core, request, varargin{:});
  else
    [varargout{:}] = spTemplateCore(images, core, request);
  end
end
