// The module's entry: the two functions it exports. mexFunction tells the
// initialisation request (from the host setting up a block, or from the
// command line as a sizes query) from a run-time request by the sign of the
// left-hand count, and hands each to its part of the entry (mex_entry.h).

#include <stdint.h>

#include "mex_entry.h"
#include "simstruc.h"

// How a module marks its exported functions, for a host whose mex.h does
// not say.
#ifndef MEXFUNCTION_LINKAGE
#if defined(_WIN32)
#define MEXFUNCTION_LINKAGE extern "C" __declspec(dllexport)
#else
#define MEXFUNCTION_LINKAGE extern "C" __attribute__((visibility("default")))
#endif
#endif

// The release of the host build the module is made for, and the MEX
// interface version it targets.
static const unsigned int BUILT_BY_RELEASE = 131467u;       // 0x0002018B
static const unsigned int TARGET_API_VERSION = 117440512u;  // 0x07000000

// Not a request: a code that has no 32-bit truncation (a NaN, an infinity,
// beyond the range) or that cannot be read. Answered as an unknown code.
static const int32_t NO_REQUEST = 0;

// ---- numbers ------------------------------------------------------------------------

int truncateToInt32(double value, int32_t *result)
{
    if (!(value > -2147483649.0 && value < 2147483648.0)) {
        return 0;  // also a NaN
    }
    *result = (int32_t)value;
    return 1;
}

int wholeInt32(double value, int32_t *result)
{
    if (!(value >= -2147483648.0 && value <= 2147483647.0)) {
        return 0;
    }
    int32_t whole = (int32_t)value;
    if ((double)whole != value) {
        return 0;
    }
    *result = whole;
    return 1;
}

// A double is read through mxGetPr, as the host writes it; another numeric
// class is read by its own class through mxGetScalar, never by
// reinterpreting its bytes.
int readRequestValue(const mxArray *arg, double *value)
{
    if (arg == NULL || mxGetNumberOfElements(arg) == 0) {
        return 0;
    }
    if (mxIsDouble(arg) && !mxIsSparse(arg)) {
        const double *pr = mxGetPr(arg);
        if (pr == NULL) {
            return 0;
        }
        *value = pr[0];
        return 1;
    }
    if (mxIsNumeric(arg)) {
        *value = mxGetScalar(arg);
        return 1;
    }
    return 0;
}

// ---- the exported functions ------------------------------------------------------------

MEXFUNCTION_LINKAGE void mexfilerequiredapiversion(unsigned int *built_by_rel,
                                                   unsigned int *target_api_ver)
{
    if (built_by_rel != NULL) {
        *built_by_rel = BUILT_BY_RELEASE;
    }
    if (target_api_ver != NULL) {
        *target_api_ver = TARGET_API_VERSION;
    }
}

MEXFUNCTION_LINKAGE void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    if (nlhs >= 0) {
        handleInitRequest(nlhs, plhs, nrhs, prhs);
        return;
    }

    // A run-time request: the host's record in the second left-hand slot,
    // the request code in the fourth right-hand argument.
    SimStruct *S = plhs != NULL ? (SimStruct *)plhs[1] : NULL;
    if (S == NULL) {
        return;  // no record to answer in
    }
    // The code is truncated, not tested for being whole: 104.7 is request
    // 104, as the host's own entry answers it.
    int32_t code = NO_REQUEST;
    double value = 0.0;
    if (nrhs <= REQUEST_CODE_ARGUMENT || !readRequestValue(prhs[REQUEST_CODE_ARGUMENT], &value) ||
        !truncateToInt32(value, &code)) {
        code = NO_REQUEST;
    }
    dispatchRunTimeRequest(S, code);
}
