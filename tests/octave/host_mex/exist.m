## A stand-in for exist that hides OCTAVE_VERSION, so that build_gyrotap
## takes the block-diagram host's branch; every other question goes to the
## real exist.
function r = exist (varargin)
  if (numel (varargin) >= 1 && strcmp (varargin{1}, "OCTAVE_VERSION"))
    r = 0;
  else
    r = builtin ("exist", varargin{:});
  endif
endfunction
