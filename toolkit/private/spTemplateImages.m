function [stack, K] = spTemplateImages(images, template)
% SPTEMPLATEIMAGES  Images prepared for a template as its learning images were.
%   [stack, K] = spTemplateImages(images, template): every image brought to
%   template.imageSize (spCommonSize), resampled to template.workingSize
%   when that differs, and normalised to zero mean and unit deviation
%   (spPrepare's steps, in the same order), as a rows x cols x K array.
  opts = template.opts;
  opts.imageSize = template.imageSize;
  list = spCommonSize(images, opts);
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
  % Each image normalised on its own, all at once (column by column: the
  % same numbers as image by image).
  X = reshape(stack, [], K);
  sd = std(X, 0, 1);
  sd(~(sd > 0)) = 1;
  stack = reshape((X - mean(X, 1)) ./ sd, rows, cols, K);
end
