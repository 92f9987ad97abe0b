/* The host's own side of libmex: how the host program calls a module's
 * mexFunction and learns of an error it raised. A module never calls these;
 * host_api.h wraps them for the host program and the tests.
 */
#ifndef GYROTAP_HOST_MEX_HOST_H
#define GYROTAP_HOST_MEX_HOST_H

#include "mex.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*mexFunctionFn)(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

/* Calls fn as the host does, inside the memory scope of one call:
 *   - an error raised through "error" ends the call there and is kept for
 *     mexHostError*; nothing is handed back;
 *   - otherwise, for nlhs >= 0, the arrays in plhs[0 .. max(nlhs,1)-1] pass
 *     to the caller (plhs must have that many slots), and for nlhs < 0 no
 *     array does;
 *   - every other array and mxCalloc block made during the call is
 *     released.
 * Returns 0 when fn returned, 1 when it raised an error, -1 when called
 * from within a call (calls do not nest). */
MEX_API int mexHostCall(mexFunctionFn fn, int nlhs, mxArray *plhs[], int nrhs,
                        const mxArray *prhs[]);

/* The last error raised, until the next mexHostCall: its identifier ("" for
 * an error without one), its readable text, and the arguments given to
 * "message", the identifier first. */
MEX_API int mexHostErrorRaised(void);
MEX_API const char *mexHostErrorIdentifier(void);
MEX_API const char *mexHostErrorText(void);
MEX_API int mexHostErrorArgumentCount(void);

#define MEX_HOST_ARGUMENT_TEXT 0   /* a char array */
#define MEX_HOST_ARGUMENT_NUMBER 1 /* a real double scalar */
#define MEX_HOST_ARGUMENT_OTHER 2
MEX_API int mexHostErrorArgumentKind(int i);
MEX_API const char *mexHostErrorArgumentText(int i); /* "" unless a text */
MEX_API double mexHostErrorArgumentNumber(int i);    /* 0 unless a number */

/* Makes "error" behave as on a host whose "error" returns to the caller
 * (recording the error, returning 1), to see what a module does then.
 * Off by default. */
MEX_API void mexHostSetErrorReturns(int returns);

#ifdef __cplusplus
}
#endif

#endif
