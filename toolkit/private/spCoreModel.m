function core = spCoreModel(template, bank)
% SPCOREMODEL  What the compiled template core needs of a template.
%   core = spCoreModel(template, bank), bank = spFilterBank(template.opts,
%   false): the filters' kernels, their normalisation groups
%   (spFilterGroups), each element filter's search (spSearchGeometry), the
%   elements (filter from 0, row, column), their weights and offsets (1 and
%   0 for a template without them: element n's term is weights(n) *
%   sat(r) + offsets(n)), the saturation, score power, normalisation,
%   the least window level as a share of the image's (levelFloor, 0 for a
%   template without it) and window size. The Octave reference of the tests reads the same struct.
  opts = template.opts;
  N = template.numElements;
  core = struct();
  core.sineKernels = bank.sineKernels;
  core.cosineKernels = bank.cosineKernels;
  [core.group, core.normalising, core.groupHalfSize] = spFilterGroups(bank);
  core.group = double(core.group);
  core.groupHalfSize = double(core.groupHalfSize);
  elements = double(template.elements);
  if N == 0
    elements = zeros(0, 3);
  end
  [core.searchFilters, core.searchOffsets] = spSearchGeometry(bank, opts, elements(:, 1));
  core.elements = elements(:, 1:3);
  core.weights = ones(N, 1);
  core.offsets = zeros(N, 1);
  if isfield(template, 'weights') && ~isempty(template.weights)
    core.weights = double(template.weights(:));
  end
  if isfield(template, 'offsets') && ~isempty(template.offsets)
    core.offsets = double(template.offsets(:));
  end
  core.saturation = opts.saturation;
  core.scorePower = opts.scorePower;
  core.normalisation = opts.normalisation;
  core.localHalfSize = opts.localHalfSize;
  core.levelFloor = 0;
  if isfield(template, 'levelFloor') && ~isempty(template.levelFloor)
    core.levelFloor = double(template.levelFloor);
  end
  core.windowSize = double(template.workingSize);
end
