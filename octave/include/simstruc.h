/* The block record as a module for GNU Octave sees it: the stand-in's
 * layout (host/include/simstruc.h) over Octave's own matrix and MEX
 * interface.
 *
 * Octave's build command (mkoctfile --mex) puts Octave's include folders
 * ahead of every folder it is given, so a source that asks for mex.h always
 * gets Octave's. This header has a name Octave's folders lack, and its
 * folder is given before host/include/, so it is the one the module's
 * sources reach. Octave's mex.h has every function the module calls but
 * two, which it knows under other names; they are mapped here:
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
#ifndef GYROTAP_OCTAVE_SIMSTRUC_H
#define GYROTAP_OCTAVE_SIMSTRUC_H

#include <mex.h>

#if !defined(HAVE_OCTAVE)
#error "octave/include/ is for a build against Octave's mex.h: give Octave's include folders first"
#endif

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

#include "../../host/include/simstruc.h"

#endif
