function [id, message] = raisedError(f)
% RAISEDERROR  The identifier and message of the error f() raises ('' for none).
  id = '';
  message = '';
  try
    f();
  catch err
    id = err.identifier;
    message = err.message;
  end
end
