function [request, fits] = spDetectRequest(template, inputSize, opts)
% SPDETECTREQUEST  The compiled core's detection request for an image size.
%   [request, fits] = spDetectRequest(template, inputSize, opts), opts from
%   spDetectOptions: the scales (opts.scales, or spDetectScales's defaults
%   for [] ), the resampled size of the image at each, round(inputSize .*
%   template.workingSize ./ template.imageSize / scale), and the threshold,
%   cap and overlap limit of the list. fits(s) tells whether the window
%   fits the image resampled for scale s.
  scales = opts.scales;
  if isempty(scales)
    scales = spDetectScales(template.imageSize, inputSize);
  end
  ratio = template.workingSize ./ template.imageSize;
  targets = max(1, round(inputSize .* ratio ./ scales(:)));
  fits = all(targets >= template.workingSize, 2);
  request = struct('mode', 'detect', 'targets', targets, 'scales', scales(:), ...
    'threshold', opts.threshold, 'maxDetections', opts.numDetections, 'maxOverlap', opts.maxOverlap);
end
