## A stand-in for the block-diagram host's mex: called bare (as in
## mex.getCompilerConfigurations) it answers with a GNU compiler; called with
## arguments it keeps them in the global HOST_MEX_ARGUMENTS and builds nothing.
function r = mex (varargin)
  global HOST_MEX_ARGUMENTS
  if (nargin == 0)
    r.getCompilerConfigurations = @(varargin) struct ("ShortName", "g++");
  else
    HOST_MEX_ARGUMENTS = varargin;
  endif
endfunction
