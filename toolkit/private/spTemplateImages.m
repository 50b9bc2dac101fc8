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
  stack = zeros(rows, cols, K);
  for k = 1:K
    img = list{k};
    if ~isequal(size(img), [rows cols])
      img = spResize(img, [rows cols]);
    end
    stack(:, :, k) = normalise(img);
  end
end

function img = normalise(img)
  sd = std(img(:));
  if ~(sd > 0)
    sd = 1;
  end
  img = (img - mean(img(:))) / sd;
end
