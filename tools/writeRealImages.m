function writeRealImages(packageRoot, outFolder, perSet)
% WRITEREALIMAGES  Folders of PNG files from the real image sets Debian ships.
%   writeRealImages(packageRoot, outFolder, perSet) reads, under
%   packageRoot (a folder where the packages dataset-fashion-mnist and
%   python3-skimage were unpacked with dpkg -x), the Fashion-MNIST test
%   images (28 x 28 grey product photographs, ten classes) and the
%   lfw_subset array of python3-skimage (25 x 25 grey crops: 100 faces,
%   then 100 other patches), and writes
%     outFolder/fashion-<class>/learn/NNN.png    the first perSet images of
%                                                each class (default 50)
%     outFolder/fashion-<class>/heldout/NNN.png  the next perSet
%     outFolder/faces/learn, outFolder/faces/heldout   the 100 faces, halves
%     outFolder/nonfaces                         the 100 other patches
%   so that make demo IMAGES=outFolder/faces/learn runs on real photographs.
%   tools/realImages.sh fetches and unpacks the packages and calls this.
  if nargin < 3
    perSet = 50;
  end
  classes = {'tshirt', 'trouser', 'pullover', 'dress', 'coat', 'sandal', ...
    'shirt', 'sneaker', 'bag', 'ankleboot'};
  fm = fullfile(packageRoot, 'usr', 'share', 'datasets', 'fashion-mnist');
  [images, labels] = readFashion(fm, 't10k');
  for c = 0:9
    idx = find(labels == c);
    writeSet(images(:, :, idx(1:perSet)), fullfile(outFolder, ['fashion-' classes{c + 1}], 'learn'));
    writeSet(images(:, :, idx(perSet + (1:perSet))), fullfile(outFolder, ['fashion-' classes{c + 1}], 'heldout'));
  end
  lfw = readNpy(fullfile(packageRoot, 'usr', 'lib', 'python3', 'dist-packages', 'skimage', 'data', 'lfw_subset.npy'));
  writeSet(lfw(:, :, 1:50), fullfile(outFolder, 'faces', 'learn'));
  writeSet(lfw(:, :, 51:100), fullfile(outFolder, 'faces', 'heldout'));
  writeSet(lfw(:, :, 101:200), fullfile(outFolder, 'nonfaces'));
end

function writeSet(stack, folder)
  if ~exist(folder, 'dir')
    mkdir(folder);
  end
  for k = 1:size(stack, 3)
    a = double(stack(:, :, k));
    if ~isa(stack, 'uint8')
      a = uint8(round(255 * min(1, max(0, a))));
    else
      a = uint8(a);
    end
    imwrite(a, fullfile(folder, sprintf('%03d.png', k)));
  end
end

function [images, labels] = readFashion(folder, prefix)
  raw = gunzipBytes(fullfile(folder, [prefix '-images-idx3-ubyte.gz']));
  n = bigEndian(raw(5:8)); r = bigEndian(raw(9:12)); c = bigEndian(raw(13:16));
  % idx files store each image row after row.
  images = permute(reshape(raw(17:16 + n * r * c), c, r, n), [2 1 3]);
  lab = gunzipBytes(fullfile(folder, [prefix '-labels-idx1-ubyte.gz']));
  labels = double(lab(9:end));
end

function v = bigEndian(b)
  v = double(b(:)') * (256 .^ (3:-1:0))';
end

function bytes = gunzipBytes(file)
  tmp = tempname();
  mkdir(tmp);
  unpacked = gunzip(file, tmp);
  fid = fopen(unpacked{1}, 'r');
  bytes = fread(fid, Inf, 'uint8=>uint8');
  fclose(fid);
  delete(unpacked{1});
  rmdir(tmp);
end

function a = readNpy(file)
% A little-endian float64 C-order array of three dimensions (n, r, c).
  fid = fopen(file, 'r');
  magic = fread(fid, 6, 'uint8=>char')';
  if ~strcmp(magic(2:6), 'NUMPY')
    error('writeRealImages:format', '%s is not a .npy file', file);
  end
  version = fread(fid, 2, 'uint8');
  if version(1) == 1
    len = fread(fid, 1, 'uint16', 0, 'ieee-le');
  else
    len = fread(fid, 1, 'uint32', 0, 'ieee-le');
  end
  header = fread(fid, len, 'uint8=>char')';
  if isempty(strfind(header, '''<f8''')) || isempty(strfind(header, '''fortran_order'': False'))
    error('writeRealImages:format', 'expected little-endian float64 in C order: %s', header);
  end
  shape = str2num(regexprep(regexp(header, '''shape'': \(([^)]*)\)', 'tokens', 'once'){1}, ',\s*$', ''));
  data = fread(fid, Inf, 'double', 0, 'ieee-le');
  fclose(fid);
  % C order: the last index runs fastest, so the reversed shape is column-major.
  a = permute(reshape(data, fliplr(shape)), [2 1 3]);
end
