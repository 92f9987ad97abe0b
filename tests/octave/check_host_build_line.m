## build_gyrotap as the block-diagram host runs it, with that host's mex and
## exist stood in for (host_mex/): the mex call and the line printed for it
## must ask for the 32-bit array API (-compatibleArrayDims) that the host's
## S-function headers select, so that the module reports the interface
## version the host checks. Exits with status 1 when they do not.
global HOST_MEX_ARGUMENTS
HOST_MEX_ARGUMENTS = {};
warning ("off", "Octave:shadowed-function");
addpath (fullfile (fileparts (mfilename ("fullpath")), "host_mex"));
out = tempname ();
printed = evalc ("build_gyrotap (out)");
rmdir (out);
printf ("%s", printed);
lines = strsplit (strtrim (printed), "\n");
problems = {};
if (isempty (HOST_MEX_ARGUMENTS))
  problems{end+1} = "build_gyrotap did not call mex";
elseif (! any (strcmp (HOST_MEX_ARGUMENTS, "-compatibleArrayDims")))
  problems{end+1} = "mex was called without -compatibleArrayDims";
endif
command = lines(strncmp (lines, "mex ", 4));
if (numel (command) != 1)
  problems{end+1} = "build_gyrotap did not print one mex command line";
elseif (! any (strcmp (strsplit (command{1}, " "), "-compatibleArrayDims")))
  problems{end+1} = ["the printed command lacks -compatibleArrayDims: " command{1}];
endif
if (! isempty (problems))
  printf ("%s\n", problems{:});
  exit (1);
endif
printf ("ok: the host's mex gets -compatibleArrayDims\n");
