## -*- texinfo -*-
## @deftypefn {} {@var{msg} =} message (@var{id}, @dots{})
## The host language's @code{message} function, which GNU Octave lacks, as
## the gyrotap module calls it: @var{msg} is what @code{error (@var{msg})}
## raises, a struct with the identifier @var{id} and a readable text made
## from the further arguments.
##
## It ships beside @file{gyrotap.mex}, so that the module's argument errors
## come out as errors with their identifiers in Octave as built. The texts
## are the stand-in host's (@file{host/mex.cpp}): for an identifier the
## block raises, its sentence with the arguments in their places; for any
## other, the identifier followed by the arguments. A text argument is shown
## as it is, a number with all its digits (%.17g).
## @end deftypefn

function msg = message (id, varargin)
  if (nargin < 1 || ! ischar (id))
    error ("message: the first argument must be a message identifier");
  endif
  shown = cellfun (@show_argument, varargin, "UniformOutput", false);
  msg.message = readable_text (id, shown);
  msg.identifier = id;
endfunction

function text = readable_text (id, shown)
  known = {
    "Simulink:SFunctions:SimStructTooFewRHSArguments", ...
      "{1} must be called with at least {2} right-hand arguments.";
    "Simulink:SFunctions:SimStructTooManyLHSArguments", ...
      "{1} returns at most one left-hand argument.";
    "Simulink:SFunctions:SimStructForthRHSArgIsNotInteger", ...
      "The fourth right-hand argument of {1} must be a real integer scalar: the request flag.";
    "Simulink:SFunctions:SimStructInvalidFlagPassedToSfcn", ...
      ["{1} was called with a request flag it does not serve; from the command line, flag 0 " ...
       "asks for the block's sizes."];
    "Simulink:SFunctions:SimStructSFunctionNameMismatch", ...
      "The S-function \"{1}\" was handed the block record of S-function \"{2}\"."};
  row = find (strcmp (known(:, 1), id), 1);
  if (isempty (row))
    text = id;
    if (isempty (text))
      text = "error";
    endif
    if (! isempty (shown))
      text = [text ": " strjoin(shown, ", ")];
    endif
    return;
  endif
  text = known{row, 2};
  for k = 1:9
    mark = sprintf ("{%d}", k);
    if (k <= numel (shown))
      text = strrep (text, mark, shown{k});
    else
      text = strrep (text, mark, "");
    endif
  endfor
endfunction

function s = show_argument (a)
  if (ischar (a))
    s = a(:)';
  elseif (isnumeric (a) && isscalar (a) && isreal (a) && isa (a, "double"))
    s = sprintf ("%.17g", a);
  else
    s = "?";
  endif
endfunction
