function u = spUniform(seed, stream, n)
% SPUNIFORM  Seeded uniform numbers in (0, 1), the same on every host.
%   u = spUniform(seed, stream, n) returns an n x 1 column. Each value is a
%   32-bit integer hash of (seed, stream, index) divided by 2^32, so the
%   numbers depend only on these three and not on the host's generator,
%   whose state is left alone. Different streams give independent sequences
%   for the different parts of one example image.
  base = spHash(mod(spHash(mod(seed, 2^32)) + mod(stream, 2^32) * 2654435761, 2^32));
  x = spHash(mod(base + (0:n - 1)', 2^32));
  u = (x + 0.5) / 2^32;
end

function x = spHash(x)
% Integer mixing of 32-bit values held exactly in doubles.
  x = bitxor(x, floor(x / 65536));
  x = mulMod32(x, 2146121005);   % 0x7feb352d
  x = bitxor(x, floor(x / 32768));
  x = mulMod32(x, 2221713035);   % 0x846ca68b
  x = bitxor(x, floor(x / 65536));
end

function p = mulMod32(a, b)
% (a * b) mod 2^32 for a, b below 2^32, exact in double precision.
  bh = floor(b / 65536);
  bl = b - bh * 65536;
  p = mod(mod(a * bh, 65536) * 65536 + a * bl, 2^32);
end
