function values = spBackgroundResponses(photos, opts, ratio, windowSize, seed)
% SPBACKGROUNDRESPONSES  Saturated searched responses of every filter on background.
%   values = spBackgroundResponses(photos, opts, ratio, windowSize, seed)
%   takes grey photographs without the object (a cell of 2-D arrays) and
%   returns a 1 x M cell: values{m + 1} holds filter m's saturated searched
%   response r -> T * tanh(r / T), sampled as a template element of that
%   filter would see it in windows of windowSize ([R C]) placed in the
%   photographs at detection's scales: each photograph region is resampled
%   by ratio / s for object scales s = 1, 2^(1/2), 2, 2^(3/2) (ratio: the
%   template's workingSize ./ imageSize), normalised to zero mean and unit
%   deviation and filtered; a window's energies are divided by their mean
%   over its inner part ('image') or the maps are the 'local' scores; the
%   search is the element's (shifts along its line over neighbouring
%   orientations, or its square). Positions every 3 pixels of windows
%   every half window. Regions are at most 256 x 256 after resampling,
%   chosen with spUniform(seed, 11, ...), the same on every host.
  bank = spFilterBank(opts, false);
  M = bank.numFilters;
  values = cell(1, M);
  R = windowSize(1);
  C = windowSize(2);
  T = opts.saturation;
  % Host-independent draws (spUniform), so both toolkits pick the same regions.
  scales = 2 .^ (0:0.5:1.5);
  draws = spUniform(seed, 11, 4 * numel(scales) * numel(photos));
  next = 0;
  local = strcmp(opts.normalisation, 'local');
  for i = 1:numel(photos)
    photo = double(photos{i});
    for s = scales
      f = mean(ratio) / s;
      side = min(size(photo), max([R C] + 1, floor(256 / f)));
      for region = 1:2
        top = 1 + floor(draws(next + 1) * (size(photo, 1) - side(1) + 1));
        left = 1 + floor(draws(next + 2) * (size(photo, 2) - side(2) + 1));
        next = next + 2;
        img = photo(top:top + side(1) - 1, left:left + side(2) - 1);
        target = max([R C], round(side * f));
        img = spTemplateCore('normalise', spResize(img, target));
        sampled = windowResponses(img, bank, opts, R, C, local);
        for m = 1:M
          values{m} = [values{m}; spSaturate(sampled{m}, T)];
        end
      end
    end
  end
end

function sampled = windowResponses(img, bank, opts, R, C, local)
  [rows, cols] = size(img);
  M = bank.numFilters;
  [score, energy, group, totals] = spFilterScores(img, bank, opts, true(1, M), [], local);
  if local
    base = score;
  else
    base = energy;
  end
  tops = 1:max(1, floor(R / 2)):rows - R + 1;
  lefts = 1:max(1, floor(C / 2)):cols - C + 1;
  [dr, dc] = ndgrid(0:3:R - 1, 0:3:C - 1);
  sampled = cell(1, M);
  searched = cell(1, M);
  [filters, offsets] = spSearchGeometry(bank, opts, 0:M - 1);
  for m = 1:M
    searched{m} = spSearchMax(base, filters{m}, offsets{m});
  end
  for t = tops
    for l = lefts
      idx = (t + dr(:)) + (l + dc(:) - 1) * rows;
      for m = 1:M
        r = searched{m}(idx);
        if ~local
          g = group(m);
          h = max(bank.halfSizes(group == g));
          if R - 2 * h < 1 || C - 2 * h < 1
            h = 0;
          end
          inner = totals{g + 1}(t + h:t + R - 1 - h, l + h:l + C - 1 - h);
          level = mean(inner(:));
          if ~(level > 0)
            level = 1;
          end
          r = r / level;
          if opts.scorePower ~= 1
            r = r .^ opts.scorePower;
          end
        end
        sampled{m} = [sampled{m}; r];
      end
    end
  end
end
