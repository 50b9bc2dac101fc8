function in = wholeRunInputs()
% WHOLERUNINPUTS  The 28 inputs of the hand-checked whole run: one image, one
%   square filter of half size 0, a 3 x 4 score map. Every array owns its
%   data (each map is made by its own expression), as the module requires.
  score = [0.9 0 0.5 0.05; 0.2 0.9 0 0.3; 0 0.4 0.9 0.08];
  numScales = 2;
  in = cell(1, 28);
  in{1} = 1; in{2} = 1; in{3} = 1; in{4} = 1;
  in{5} = {score + 0};
  in{6} = {zeros(3, 4)};
  in{7} = {score + 0};
  in{8} = {1}; in{9} = {0}; in{10} = {0}; in{11} = {1};
  in{12} = 0;
  in{13} = 3; in{14} = 4;
  in{15} = {1}; in{16} = {1}; in{17} = {1};
  in{18} = zeros(3, 4);
  in{19} = arrayfun(@(q) zeros(3, 4), (1:numScales + 1)', 'UniformOutput', false);
  in{20} = {zeros(3, 4)};
  in{21} = arrayfun(@(q) zeros(3, 4), (1:numScales + 1)', 'UniformOutput', false);
  in{22} = {zeros(3, 4)};
  in{23} = 0; in{24} = 0; in{25} = 10; in{26} = 0.5; in{27} = 1; in{28} = 0.1;
end
