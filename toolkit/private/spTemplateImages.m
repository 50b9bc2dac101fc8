function [stack, K] = spTemplateImages(images, template)
% SPTEMPLATEIMAGES  Images prepared for a template as its learning images were.
%   [stack, K] = spTemplateImages(images, template): every image brought to
%   template.imageSize (spCommonSize), resampled to template.workingSize
%   when that differs, and normalised to zero mean and unit deviation
%   (spPrepare's steps, in the same order), as a rows x cols x K array.
  opts = template.opts;
  opts.imageSize = template.imageSize;
  list = spCommonSize(images, opts, [], @(K, target, working) scoringBytes(K, target, working, template.numElements));
  K = numel(list);
  rows = template.workingSize(1);
  cols = template.workingSize(2);
  if K == 0
    stack = zeros(rows, cols, 0);
    return;
  end
  % spCommonSize brings every image to template.imageSize: one stack,
  % resampled at once.
  stack = spResize(cat(3, list{:}), [rows cols]);
  % Each image normalised on its own by the compiled engine, as spPrepare
  % normalises learning's images (and Python scoring's): the same bits.
  stack = reshape(spTemplateCore('normalise', stack), rows, cols, K);
end

function [bytes, what] = scoringBytes(K, target, working, N)
% What scoring K images holds at its peak: per image its grey copy at
% template.imageSize and three maps at the working size (the resampled
% stack, and the normalising step's input and output), and the N terms; the
% core scores one image a worker at a time, in tables of a few images'
% size. Against the rise of the peak resident memory in octave-cli (faces
% of 25 x 25, working size 64 x 64, 101 elements): 1000 images estimate
% 114 MB, measured 102 MB; 5000: 530 against 497 MB; 10000: 1049
% against 991 MB.
  bytes = 8 * K * (3 * prod(working) + prod(target) + N) + 10 * 2^20;
  what = sprintf('scoring %d image%s of %d x %d (filtered at %d x %d)', K, spPlural(K), target, working);
end
