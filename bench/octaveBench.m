function octaveBench(file, runs, timesFile)
% OCTAVEBENCH  Time the sharedPursuit MEX-file on a workload file: each run
%   on fresh inputs read with readWorkload, the call alone timed; writes one
%   time in seconds per line to TIMESFILE.
  fid = fopen(timesFile, 'w');
  for r = 1:runs
    in = readWorkload(file);
    start = tic();
    sharedPursuit(in{:});
    seconds = toc(start);
    fflush(stdout);
    fprintf(fid, '%.6f\n', seconds);
  end
  fclose(fid);
end
