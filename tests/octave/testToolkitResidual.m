function testToolkitResidual()
% After the pursuit, the responses the module returns are those of the
% image minus its reconstruction: for every image and filter, the sine and
% cosine responses equal the correlation of (normalised image -
% reconstruction) with the filter's kernels. This holds only if the pair
% tables of the toolkit are the ones explaining away needs. Checked with
% the default bank and with elements set across their line.
  toolkitPath();
  [images, ~] = spExampleImages(3, 48, 52, 7);
  modes = {'line', 'normal'};
  for i = 1:numel(modes)
    opts = spDefaultOptions();
    opts.barDirection = modes{i};
    opts.maxSelections = 15;
    opts.stopThreshold = 1;
    [in, bank, work] = spPrepare(images, opts);
    evalc('sharedPursuit(in{:});');
    K = in{1}; M = in{2};
    committed = 0;
    for k = 1:K
      recon = in{20}{k};
      assert(any(recon(:) ~= 0), '%s: image %d has an empty reconstruction', modes{i}, k - 1);
      committed = committed + nnz(in{22}{k});
      residual = work.images{k} - recon;
      for m = 1:M
        for part = 1:2
          if part == 1
            kernel = bank.sineKernels{m}; got = in{5}{k, m};
          else
            kernel = bank.cosineKernels{m}; got = in{6}{k, m};
          end
          expected = correlate(residual, kernel);
          scale = max(1, max(abs(expected(:))));
          err = max(abs(got(:) - expected(:))) / scale;
          assert(err < 1e-9, '%s: image %d, filter %d, part %d: residual identity off by %g', modes{i}, k - 1, m - 1, part, err);
        end
      end
    end
    assert(committed > 0, 'nothing was committed');
  end
end

function r = correlate(image, kernel)
% Sum over the kernel's offsets of the kernel value times the image shifted
% by that offset, zeros outside the image.
  h = (size(kernel, 1) - 1) / 2;
  [rows, cols] = size(image);
  padded = zeros(rows + 2 * h, cols + 2 * h);
  padded(h + 1:h + rows, h + 1:h + cols) = image;
  r = zeros(rows, cols);
  for i = -h:h
    for j = -h:h
      r = r + kernel(i + h + 1, j + h + 1) * padded(h + 1 + i:h + i + rows, h + 1 + j:h + j + cols);
    end
  end
end
