function tag = spTemporaryTag()
% SPTEMPORARYTAG  A random word for the temporary files of one call.
  [~, tag] = fileparts(tempname());
  tag = regexprep(tag, '[^A-Za-z0-9]', '');
end
