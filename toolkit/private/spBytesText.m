function s = spBytesText(n)
% SPBYTESTEXT  A number of bytes in MB or GB, for messages.
  if n >= 2^30
    s = sprintf('%.1f GB', n / 2^30);
  else
    s = sprintf('%.0f MB', n / 2^20);
  end
end
