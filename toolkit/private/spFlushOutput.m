function spFlushOutput()
% SPFLUSHOUTPUT  Show what has been printed so far at once.
%   Octave buffers its standard output when it goes to a file or a pipe;
%   MATLAB shows its console output when it processes its event queue.
  if exist('OCTAVE_VERSION', 'builtin')
    fflush(stdout);
  else
    drawnow('update');
  end
end
