## -*- texinfo -*-
## @deftypefn {} {@var{msg} =} message (@var{id}, @dots{})
## The host language's message function, which Octave lacks, as the tests
## need it: @var{msg} is what @code{error (@var{msg})} raises, a struct
## with the identifier @var{id} and a readable text.
##
## The text shows the identifier and every further argument in a fixed
## form, @code{ID(ARG1, ARG2, ...)}, texts in single quotes and numbers with
## all their digits (%.17g), so that a test can compare the arguments a
## module passed with those another host received.
## @end deftypefn

function msg = message (id, varargin)
  if (nargin < 1 || ! ischar (id) || isempty (id))
    error ("message: the first argument must be a message identifier");
  endif
  shown = cellfun (@show_argument, varargin, "UniformOutput", false);
  msg.message = sprintf ("%s(%s)", id, strjoin (shown, ", "));
  msg.identifier = id;
endfunction

function s = show_argument (a)
  if (ischar (a) && (isrow (a) || isempty (a)))
    s = ["'" strrep(a, "'", "''") "'"];
  elseif (isnumeric (a) && isscalar (a) && isreal (a))
    s = sprintf ("%.17g", double (a));
  else
    s = "?";
  endif
endfunction
