## -*- texinfo -*-
## @deftypefn {} {@var{line} =} sizes_query_answer (@var{c})
## Calls @code{gyrotap} as case @var{c} of @code{sizes_query_cases} says and
## describes what came back in one line of fixed form:
##
## @table @code
## @item sizes V1 ... V40
## the 40-by-1 real double column, every element with all its digits;
## @item error ID TEXT
## the error raised, its identifier and its text;
## @item result CLASS RxC
## anything else that came back in the first result, or @code{result none}.
## @end table
## @end deftypefn

function line = sizes_query_answer (c)
  try
    switch (c.nlhs)
      case 0
        gyrotap (c.args{:});
        if (exist ("ans", "var"))
          result = {ans};
        else
          result = {};
        endif
      case 1
        result = {gyrotap(c.args{:})};
      otherwise
        result = cell (1, c.nlhs);
        [result{:}] = gyrotap (c.args{:});
    endswitch
  catch err
    line = sprintf ("error %s %s", err.identifier, err.message);
    return;
  end_try_catch

  if (isempty (result))
    line = "result none";
    return;
  endif
  column = result{1};
  if (isa (column, "double") && isreal (column) && ! issparse (column)
      && isequal (size (column), [40 1]))
    shown = arrayfun (@(v) sprintf ("%.17g", v), column', "UniformOutput", false);
    line = ["sizes " strjoin(shown, " ")];
  else
    line = sprintf ("result %s %dx%d", class (column), rows (column), columns (column));
  endif
endfunction
