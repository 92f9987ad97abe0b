/* Stands in for the host's S-function trailer, so that the block can be
 * built here as the host's own mex arranges it: the method file compiled
 * with MATLAB_MEX_FILE defined and this folder on the include path, the
 * trailer included at the method file's end. Where the host's trailer
 * would supply the host's entry, this one supplies the project's own, so
 * that the stand-in host can drive the module it makes. */

#if !defined(MATLAB_MEX_FILE)
#error "the S-function trailer is only included when the host's mex builds the block"
#endif

#include "method_table.h"

#include "init_request.cpp"
#include "mex_entry.cpp"
#include "run_time_requests.cpp"
#include "sizes_query.cpp"
