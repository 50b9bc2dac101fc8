function extensions = spImageExtensions()
% SPIMAGEEXTENSIONS  The file extensions read as images from a folder.
%   extensions = spImageExtensions() returns them as a cell of lower-case
%   strings with their dot; case does not matter when matching.
  extensions = {'.png', '.jpg', '.jpeg', '.tif', '.tiff', '.bmp', '.gif', '.pgm', '.ppm', '.pbm', '.pnm'};
end
