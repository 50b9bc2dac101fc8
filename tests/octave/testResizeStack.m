function testResizeStack()
% Image preparation by the stack: spResize of a rows x cols x K stack gives
% each image's own spResize bit for bit (growing, shrinking by more than a
% quarter, where the images are smoothed first, one row, the size itself),
% and spTemplateImages prepares each image of a batch as it prepares it
% alone, whatever the others are (sizes, colour, integer classes).
  toolkitPath();
  cases = {
    % image size   target
    [25 25],       [64 64]
    [40 30],       [20 12]
    [1 9],         [3 5]
    [12 12],       [12 12]
  };
  for c = 1:size(cases, 1)
    sz = cases{c, 1};
    target = cases{c, 2};
    stack = reshape(sin(1:prod(sz) * 3) .* (1:prod(sz) * 3), [sz 3]);
    together = toolkitPrivate('spResize', stack, target);
    assert(isequal(size(together), [target 3]), 'case %d: a stack of size %s', c, mat2str(size(together)));
    for k = 1:3
      alone = toolkitPrivate('spResize', stack(:, :, k), target);
      assert(isequal(together(:, :, k), alone), 'case %d: image %d of the stack differs from it alone', c, k);
    end
  end

  here = fileparts(mfilename('fullpath'));
  data = load(fullfile(here, 'data', 'fashionSample.mat'));
  sneaker = find(data.labels == 7);
  learn = arrayfun(@(k) data.images(:, :, sneaker(k)), 1:10, 'UniformOutput', false);
  template = spTemplate(spLearn(learn, struct('verbose', false)), struct('calibration', 'none'));
  images = {rand(30, 40), uint8(200 * rand(20, 20, 3)), rand(template.imageSize), single(rand(50, 20))};
  batch = toolkitPrivate('spTemplateImages', images, template);
  assert(isequal(size(batch), [template.workingSize numel(images)]), 'batch of size %s', mat2str(size(batch)));
  for k = 1:numel(images)
    alone = toolkitPrivate('spTemplateImages', images(k), template);
    assert(isequal(batch(:, :, k), alone), 'image %d prepared in a batch differs from it alone', k);
  end
end
