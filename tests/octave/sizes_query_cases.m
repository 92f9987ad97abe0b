## -*- texinfo -*-
## @deftypefn {} {@var{cases} =} sizes_query_cases ()
## The command-line calls of the block that the tests make: the sizes query
## and the argument errors of the initialisation request. Each case has a
## @code{name}, the number of results asked for (@code{nlhs}), the
## right-hand arguments (@code{args}) and the @code{expected} answer in the
## form of @code{sizes_query_answer}. A host that is compared with this one
## makes the same calls under the same names.
## @end deftypefn

function cases = sizes_query_cases ()
  block = 'MEX level2 S-function "gyrotap"';
  quoted = ["'" block "'"];

  ## The columns the block declares: counted from 1 here, so word k of the
  ## record is element k+1.
  bare = zeros (40, 1);
  bare(8) = 1;             # dialog parameters expected
  bare(20) = 8480229;      # record version
  bare(24) = 8192;         # options: only the bit the entry adds
  declared = bare;
  declared(2) = 1;         # discrete states
  declared(3) = 2;         # output ports
  declared(4) = 3;         # input ports
  declared(7) = 1;         # sample times
  declared(24) = 537403394;  # 0x20080002 with the bit the entry adds
  declared(32) = 524290;     # flag word: port counts taken, state compliance

  sizes = @(c) ["sizes " strjoin(arrayfun (@(v) sprintf ("%.17g", v), c', "UniformOutput", false), " ")];
  raised = @(id, varargin) sprintf ("error %s %s(%s)", id, id, strjoin ([{quoted}, varargin], ", "));
  not_integer = raised ("Simulink:SFunctions:SimStructForthRHSArgIsNotInteger");

  e = [];
  cases = struct ("name", {}, "nlhs", {}, "args", {}, "expected", {});
  cases(end+1) = entry ("four_arguments", 1, {e, e, e, 0}, sizes (bare));
  cases(end+1) = entry ("four_arguments_no_result", 0, {e, e, e, 0}, sizes (bare));
  cases(end+1) = entry ("int8_parameter", 1, {e, e, e, 0, int8(3)}, sizes (declared));
  cases(end+1) = entry ("int8_vector_parameter", 1, {e, e, e, 0, int8([5 6 7])}, sizes (declared));
  cases(end+1) = entry ("double_parameter", 1, {e, e, e, 0, 3}, sizes (bare));
  cases(end+1) = entry ("six_arguments", 1, {e, e, e, 0, int8(3), int8(3)}, sizes (bare));
  cases(end+1) = entry ("flag_minus_zero", 1, {e, e, e, -0}, sizes (bare));
  cases(end+1) = entry ("flag_int8_zero", 1, {e, e, e, int8(0)}, sizes (bare));
  cases(end+1) = entry ("three_arguments", 1, {e, e, e},
                        raised ("Simulink:SFunctions:SimStructTooFewRHSArguments", "4"));
  cases(end+1) = entry ("two_results", 2, {e, e, e, 0},
                        raised ("Simulink:SFunctions:SimStructTooManyLHSArguments"));
  cases(end+1) = entry ("flag_3", 1, {e, e, e, 3},
                        raised ("Simulink:SFunctions:SimStructInvalidFlagPassedToSfcn"));
  cases(end+1) = entry ("flag_1_5", 1, {e, e, e, 1.5}, not_integer);
  cases(end+1) = entry ("flag_nan", 1, {e, e, e, NaN}, not_integer);
  cases(end+1) = entry ("flag_2_pow_31", 1, {e, e, e, 2^31}, not_integer);
  cases(end+1) = entry ("flag_row_1_2", 1, {e, e, e, [1 2]}, not_integer);
  cases(end+1) = entry ("flag_complex_0", 1, {e, e, e, complex(0, 0)}, not_integer);
  cases(end+1) = entry ("flag_char_a", 1, {e, e, e, 'a'}, not_integer);
  cases(end+1) = entry ("flag_true", 1, {e, e, e, true}, not_integer);
endfunction

function c = entry (name, nlhs, args, expected)
  c = struct ("name", name, "nlhs", nlhs, "args", {args}, "expected", expected);
endfunction
