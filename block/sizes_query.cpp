// The command line's side of the initialisation request: the tests its
// arguments must pass, with the host's error for each that fails, and the
// scratch record a sizes query is answered in when no host hands one over.

#include <stddef.h>
#include <stdint.h>

#include "block_texts.h"
#include "mex_entry.h"
#include "simstruc.h"

static const int MIN_RHS_ARGUMENTS = 4;
static const int MAX_LHS_ARGUMENTS = 1;
static const int FIRST_DIALOG_ARGUMENT = 4;

// ---- argument errors -----------------------------------------------------------------

// The host's "error" does not return; on a host whose "error" did, the
// caller still returns at once, so nothing runs on arguments that failed a
// test.
void raiseHostError(mxArray *arguments[], int count)
{
    mxArray *message[1] = {NULL};
    mexCallMATLABWithObject(1, message, count, arguments, HOST_FUNCTION_MESSAGE);
    mxArray *none[1] = {NULL};
    mexCallMATLABWithObject(0, none, 1, message, HOST_FUNCTION_ERROR);
}

static void raiseArgumentError(const char *identifier)
{
    mxArray *arguments[2] = {mxCreateString(identifier), mxCreateString(HOST_BLOCK_TEXT)};
    raiseHostError(arguments, 2);
}

static void raiseTooFewRhsArguments(void)
{
    mxArray *arguments[3] = {mxCreateString(ID_TOO_FEW_RHS_ARGUMENTS),
                             mxCreateString(HOST_BLOCK_TEXT),
                             mxCreateDoubleScalar((double)MIN_RHS_ARGUMENTS)};
    raiseHostError(arguments, 3);
}

// The tests in the host's order: the right-hand count before the left-hand
// count, the request code's shape before its value. The first and third
// right-hand arguments are never read.
int initArgumentsPass(int nlhs, int nrhs, const mxArray *prhs[])
{
    if (nrhs < MIN_RHS_ARGUMENTS) {
        raiseTooFewRhsArguments();
        return 0;
    }
    if (nlhs > MAX_LHS_ARGUMENTS) {
        raiseArgumentError(ID_TOO_MANY_LHS_ARGUMENTS);
        return 0;
    }
    const mxArray *flag = prhs[REQUEST_CODE_ARGUMENT];
    double value = 0.0;
    int32_t code = 0;
    if (mxGetM(flag) * mxGetN(flag) != 1 || mxIsComplex(flag) || !mxIsNumeric(flag) ||
        !readRequestValue(flag, &value) || !wholeInt32(value, &code)) {
        raiseArgumentError(ID_FOURTH_RHS_ARG_NOT_INTEGER);
        return 0;
    }
    if (code != 0) {
        raiseArgumentError(ID_INVALID_FLAG_PASSED);
        return 0;
    }
    return 1;
}

// ---- the scratch record -----------------------------------------------------------------

// Every piece zero-filled from the host's allocator, which releases it when
// the call returns.
SimStruct *buildScratchRecord(int nrhs, const mxArray *prhs[])
{
    SimStruct *S = (SimStruct *)mxCalloc(1, sizeof(SimStruct));
    ssModelInfo *info = (ssModelInfo *)mxCalloc(1, sizeof(ssModelInfo));
    char *errorText = (char *)mxCalloc(SS_ERROR_TEXT_BYTES, 1);
    ssHostInfo *hostInfo = (ssHostInfo *)mxCalloc(1, sizeof(ssHostInfo));
    ssHostInfoExt *hostInfoExt = (ssHostInfoExt *)mxCalloc(1, sizeof(ssHostInfoExt));
    int paramCount = nrhs > FIRST_DIALOG_ARGUMENT ? nrhs - FIRST_DIALOG_ARGUMENT : 0;
    const mxArray **params = NULL;
    if (paramCount > 0) {
        params = (const mxArray **)mxCalloc((size_t)paramCount, sizeof(const mxArray *));
    }
    if (S == NULL || info == NULL || errorText == NULL || hostInfo == NULL || hostInfoExt == NULL ||
        (paramCount > 0 && params == NULL)) {
        return NULL;
    }

    ssSetModelName(S, BLOCK_NAME);
    ssSetPath(S, BLOCK_NAME);
    ssSetRootSS(S, S);
    // Nothing in the module reads the header word or the two host records;
    // they keep the scratch record in the shape of a record the host makes.
    ssModelInfoSetHeaderWord(info, 1);
    ssModelInfoSetErrorTextArea(info, errorText);
    ssSetModelInfo(S, info);
    ssHostInfoSetExt(hostInfo, hostInfoExt);
    ssSetHostInfo(S, hostInfo);

    for (int i = 0; i < paramCount; i++) {
        params[i] = prhs[FIRST_DIALOG_ARGUMENT + i];  // the arrays stay the caller's
    }
    ssSetSFcnParamsCount(S, paramCount);
    ssSetSFcnParamsList(S, params);

    ssSetRegNumInputPortsFcn(S, setScratchInputPortCount);
    ssSetRegNumInputPortsFcnArg(S, S);
    ssSetRegNumOutputPortsFcn(S, setScratchOutputPortCount);
    ssSetRegNumOutputPortsFcnArg(S, S);
    return S;
}

int setScratchInputPortCount(void *arg, int count)
{
    SimStruct *S = (SimStruct *)arg;
    if (count < 0) {
        return 0;
    }
    ssInputPortInfo *ports = NULL;
    if (count > 0) {
        ports = (ssInputPortInfo *)mxCalloc((size_t)count, sizeof(ssInputPortInfo));
        if (ports == NULL) {
            return 0;
        }
    }
    ssSetFlagWord(S, ssGetFlagWord(S) | SS_FLAG_PORT_COUNTS_BY_MODULE);
    ssSetSizesWord(S, SS_SIZE_NUM_INPUT_PORTS, count);
    if (count > 0) {
        ssSetInputPortsInfo(S, ports);
    }
    return 1;
}

int setScratchOutputPortCount(void *arg, int count)
{
    SimStruct *S = (SimStruct *)arg;
    if (count < 0) {
        return 0;
    }
    ssOutputPortInfo *ports = NULL;
    if (count > 0) {
        ports = (ssOutputPortInfo *)mxCalloc((size_t)count, sizeof(ssOutputPortInfo));
        if (ports == NULL) {
            return 0;
        }
    }
    ssSetFlagWord(S, ssGetFlagWord(S) | SS_FLAG_PORT_COUNTS_BY_MODULE);
    ssSetSizesWord(S, SS_SIZE_NUM_OUTPUT_PORTS, count);
    if (count > 0) {
        ssSetOutputPortsInfo(S, ports);
    }
    return 1;
}
