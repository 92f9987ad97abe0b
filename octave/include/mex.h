/* The MEX interface of GNU Octave, as the module calls it.
 *
 * This folder comes first on the include path of the Octave build, so the
 * module's own sources and the record header reach Octave's matrix and MEX
 * functions through here, unchanged. Octave's mex.h has every function the
 * module calls but two, which it knows under other names:
 *
 *   module calls                 Octave has
 *   mxCreateDoubleMatrix_700     mxCreateDoubleMatrix  (sizes as mwSize)
 *   mexCallMATLABWithObject      mexCallMATLAB         (same arguments)
 *
 * Octave's mexCallMATLAB passes any value, a struct or an object included,
 * so it serves "message" and "error" as the host's object form does: an
 * error raised by the called function unwinds to Octave and does not return
 * to the module.
 */
#ifndef GYROTAP_OCTAVE_MEX_H
#define GYROTAP_OCTAVE_MEX_H

#include <octave/mex.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The older constructor takes int sizes; a negative size makes an empty
 * dimension rather than a huge one. */
static inline mxArray *mxCreateDoubleMatrix_700(int m, int n, mxComplexity complexity)
{
    return mxCreateDoubleMatrix(m > 0 ? (mwSize)m : 0, n > 0 ? (mwSize)n : 0, complexity);
}

static inline int mexCallMATLABWithObject(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[],
                                          const char *fcn_name)
{
    return mexCallMATLAB(nlhs, plhs, nrhs, prhs, fcn_name);
}

#ifdef __cplusplus
}
#endif

#endif
