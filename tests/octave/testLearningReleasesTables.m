function testLearningReleasesTables()
% A detection keeps its large tables for a next call at the same size;
% spLearn gives them back first: learning needs that memory, and its
% memory check counts on it.
  toolkitPath();
  here = fileparts(mfilename('fullpath'));
  data = load(fullfile(here, 'data', 'fashionSample.mat'));
  learn = data.images(:, :, 1:4);
  template = spTemplate(spLearn(learn, struct('verbose', false, 'maxSelections', 5)), struct('negatives', 'none'));
  rand('seed', 2);
  photo = rand(1200, 1600);
  spDetect(template, photo, struct('scales', 2, 'numDetections', 5));
  assert(spTemplateCore('release') > 0, 'the detection kept no tables: the test shows nothing');
  spDetect(template, photo, struct('scales', 2, 'numDetections', 5));
  spLearn(learn, struct('verbose', false, 'maxSelections', 2));
  assert(spTemplateCore('release') == 0, 'spLearn left the detection''s tables kept');
end
