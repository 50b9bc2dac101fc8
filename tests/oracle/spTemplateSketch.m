function sketch = spTemplateSketch(template, bank)
% SPTEMPLATESKETCH  A template's elements drawn in its working window.
%   sketch = spTemplateSketch(template, bank): each element's sketch
%   template (bank.templates of its filter) stamped at its row and column,
%   the largest value where they overlap, cut to template.workingSize.
  sketch = zeros(template.workingSize);
  for n = 1:template.numElements
    m = template.elements(n, 1) + 1;
    t = bank.templates{m};
    h = (size(t, 1) - 1) / 2;
    rr = template.elements(n, 2) + (-h:h);
    cc = template.elements(n, 3) + (-h:h);
    keepR = rr >= 1 & rr <= template.workingSize(1);
    keepC = cc >= 1 & cc <= template.workingSize(2);
    sketch(rr(keepR), cc(keepC)) = max(sketch(rr(keepR), cc(keepC)), t(keepR, keepC));
  end
end
