/* The MEX library of the stand-in host (libmex): what a MEX module exports
 * and the one host function this module calls.
 *
 * mexCallMATLABWithObject serves two functions of the host's language:
 *   "message"  one result: a message object holding the identifier (the
 *              first argument), the further arguments, and a readable text
 *              the host makes from them;
 *   "error"    one argument, a message object (or a char array): raises the
 *              error. Control does not come back to the module; the error
 *              reaches whoever made the mexFunction call (see host_api.h).
 * Any other name raises "MATLAB:UndefinedFunction".
 */
#ifndef GYROTAP_HOST_MEX_H
#define GYROTAP_HOST_MEX_H

#include "matrix.h"

#if defined(_WIN32)
#if defined(GYROTAP_BUILDING_LIBMEX)
#define MEX_API __declspec(dllexport)
#else
#define MEX_API __declspec(dllimport)
#endif
#else
#define MEX_API __attribute__((visibility("default")))
#endif

/* How a module marks the functions it exports to the host. */
#ifdef __cplusplus
#define MEX_EXTERN_C extern "C"
#else
#define MEX_EXTERN_C extern
#endif
#if defined(_WIN32)
#define MEXFUNCTION_LINKAGE MEX_EXTERN_C __declspec(dllexport)
#else
#define MEXFUNCTION_LINKAGE MEX_EXTERN_C __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The module's entry: nlhs/plhs the left-hand count and slots, nrhs/prhs
 * the right-hand arguments. */
void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

/* The module's build and interface versions, read by the host at load. */
void mexfilerequiredapiversion(unsigned int *built_by_rel, unsigned int *target_api_ver);

/* Calls a function of the host's language by name. Returns 0 when the
 * function returned; "error" does not return. */
MEX_API int mexCallMATLABWithObject(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[],
                                    const char *fcn_name);

#ifdef __cplusplus
}
#endif

#endif
