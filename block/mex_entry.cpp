// The module's entry: the two functions it exports. mexFunction answers the
// initialisation request (from the host setting up a block, or from the
// command line as a sizes query) and routes every run-time request to the
// block's methods, reporting each request the block does not serve with the
// host's diagnostic.

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "block_methods.h"
#include "block_texts.h"
#include "mex.h"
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
static const unsigned int BUILT_BY_RELEASE = 131467u;     // 0x0002018B
static const unsigned int TARGET_API_VERSION = 117440512u;  // 0x07000000

// The version of the record layout this module was built for: the third
// element of the handover array, and sizes word 19 of every record.
static const int32_t RECORD_VERSION = 8480229;  // 0x8165E5
static const double RECORD_VERSION_IN_HANDOVER = 8480229.0;
static const size_t HANDOVER_ROWS = 3;

static const int MIN_RHS_ARGUMENTS = 4;
static const int MAX_LHS_ARGUMENTS = 1;
static const int FLAG_ARGUMENT = 3;
static const int HANDOVER_ARGUMENT = 1;
static const int FIRST_DIALOG_ARGUMENT = 4;
static const int SIZES_COLUMN_ROWS = SS_SIZES_WORD_COUNT;
static const int TASK_ID_OUTPUTS_MINOR_STEP = -2;

// Sizes words the column gives unsigned.
static const int UNSIGNED_SIZES_WORDS[] = {15, 16, 17, 18, SS_SIZE_OPTIONS};

// Not a request: a code that has no 32-bit truncation (a NaN, an infinity,
// beyond the range) or that cannot be read. Answered as an unknown code.
static const int32_t NO_REQUEST = 0;

enum RunTimeRequest {
    REQUEST_INITIALIZE_SAMPLE_TIMES = 101,
    REQUEST_INITIALIZE_CONDITIONS = 102,
    REQUEST_GET_TIME_OF_NEXT_VAR_HIT = 103,
    REQUEST_OUTPUTS = 104,
    REQUEST_UPDATE = 105,
    REQUEST_TERMINATE = 107,
    REQUEST_ZERO_CROSSINGS = 108,
    REQUEST_SET_WORK_WIDTHS = 111,
    REQUEST_CHECK_PARAMETERS = 112,
    REQUEST_SET_INPUT_PORT_DATA_TYPE = 113,
    REQUEST_SET_OUTPUT_PORT_DATA_TYPE = 114,
    REQUEST_SET_INPUT_PORT_WIDTH = 115,
    REQUEST_SET_OUTPUT_PORT_WIDTH = 116,
    REQUEST_START = 117,
    REQUEST_SET_INPUT_PORT_COMPLEX_SIGNAL = 120,
    REQUEST_SET_OUTPUT_PORT_COMPLEX_SIGNAL = 121,
    REQUEST_SET_INPUT_PORT_SAMPLE_TIME = 122,
    REQUEST_SET_OUTPUT_PORT_SAMPLE_TIME = 123,
    REQUEST_SET_INPUT_PORT_DIMENSION_INFO = 126,
    REQUEST_SET_OUTPUT_PORT_DIMENSION_INFO = 127,
    REQUEST_SET_INPUT_PORT_FRAME_DATA = 128,
    REQUEST_SET_DEFAULT_PORT_DIMENSION_INFO = 131,
    REQUEST_SET_DEFAULT_PORT_DATA_TYPES = 132,
    REQUEST_SET_DEFAULT_PORT_COMPLEX_SIGNALS = 133,
    REQUEST_INITIALIZE_PROPAGATION_PASS = 142,
    REQUEST_GET_SIM_STATE = 144,
    REQUEST_SET_SIM_STATE = 145,
    REQUEST_SET_INPUT_PORT_SYMBOLIC_DIMENSIONS = 149,
    REQUEST_SET_OUTPUT_PORT_SYMBOLIC_DIMENSIONS = 150,
};

void handleInitRequest(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);
int setScratchInputPortCount(void *arg, int count);
int setScratchOutputPortCount(void *arg, int count);
void dispatchRunTimeRequest(SimStruct *S, int32_t code);
void reportUnexpectedCall(SimStruct *S, const char *methodName);

// ---- numbers ------------------------------------------------------------------------

// The value truncated toward zero, when a signed 32-bit integer holds it.
static int truncateToInt32(double value, int32_t *result)
{
    if (!(value > -2147483649.0 && value < 2147483648.0)) {
        return 0;  // also a NaN
    }
    *result = (int32_t)value;
    return 1;
}

// The value itself, when it is a whole number a signed 32-bit integer
// holds; -0.0 is 0.
static int wholeInt32(double value, int32_t *result)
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

// The first element of a request-code argument as a double. A double is
// read through mxGetPr, as the host writes it; another numeric class is
// read by its own class through mxGetScalar, never by reinterpreting its
// bytes. Returns 0 for an argument without a number to read.
static int readRequestValue(const mxArray *arg, double *value)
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

// ---- argument errors -----------------------------------------------------------------

// Raises the host error made by "message" from the arguments. The host's
// "error" does not return; on a host whose "error" did, the caller still
// returns at once, so nothing runs on arguments that failed a test.
static void raiseHostError(mxArray *arguments[], int count)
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

static void raiseNameMismatch(const char *recordName)
{
    mxArray *arguments[3] = {mxCreateString(ID_NAME_MISMATCH), mxCreateString(BLOCK_NAME),
                             mxCreateString(recordName != NULL ? recordName : "")};
    raiseHostError(arguments, 3);
}

// ---- records ---------------------------------------------------------------------------

// The host's record when `arg` is the host's handover array: 3 rows of
// doubles, the third element the record version, the first two the halves
// of the record's address as signed 32-bit integers (low, then high). A
// dense double with at least one column is required so that the three
// elements are there to read. Null for anything else.
static SimStruct *handedOverRecord(const mxArray *arg)
{
    if (!mxIsDouble(arg) || mxIsSparse(arg) || mxGetM(arg) != HANDOVER_ROWS ||
        mxGetNumberOfElements(arg) < HANDOVER_ROWS) {
        return NULL;
    }
    const double *pr = mxGetPr(arg);
    if (pr == NULL || !(pr[2] == RECORD_VERSION_IN_HANDOVER)) {
        return NULL;
    }
    int32_t low = 0;
    int32_t high = 0;
    if (!truncateToInt32(pr[0], &low) || !truncateToInt32(pr[1], &high)) {
        return NULL;
    }
    uint64_t address = ((uint64_t)(uint32_t)high << 32) | (uint64_t)(uint32_t)low;
    if (address == 0) {
        return NULL;
    }
    return (SimStruct *)(uintptr_t)address;
}

static void installBlockMethods(SimStruct *S)
{
    ssSetmdlInitializeSizes(S, mdlInitializeSizes);
    ssSetmdlSetInputPortDataType(S, mdlSetInputPortDataType);
    ssSetmdlSetOutputPortDataType(S, mdlSetOutputPortDataType);
    // A record without a second table has nowhere to take this one; the
    // request for it is then answered as a method the block lacks.
    ssSetmdlSetDefaultPortDataTypes(S, mdlSetDefaultPortDataTypes);
    ssSetmdlSetWorkWidths(S, mdlSetWorkWidths);
    ssSetmdlInitializeSampleTimes(S, mdlInitializeSampleTimes);
    ssSetmdlInitializeConditions(S, mdlInitializeConditions);
    ssSetmdlStart(S, mdlStart);
    ssSetmdlCheckParameters(S, mdlCheckParameters);
    ssSetmdlGetTimeOfNextVarHit(S, mdlGetTimeOfNextVarHit);
    ssSetmdlOutputs(S, mdlOutputs);
    ssSetmdlUpdate(S, mdlUpdate);
    ssSetmdlZeroCrossings(S, mdlZeroCrossings);
    ssSetmdlTerminate(S, mdlTerminate);
}

// A record of the module's own for a sizes query, every piece zero-filled
// from the host's allocator, which releases it when the call returns.
// Null when the allocator fails.
static SimStruct *buildScratchRecord(int nrhs, const mxArray *prhs[])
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
    if (S == NULL || info == NULL || errorText == NULL || hostInfo == NULL ||
        hostInfoExt == NULL || (paramCount > 0 && params == NULL)) {
        return NULL;
    }

    ssSetModelName(S, BLOCK_NAME);
    ssSetPath(S, BLOCK_NAME);
    ssSetRootSS(S, S);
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

// Declares the block in the record and hands back its sizes: a 40-by-1
// column of the sizes words, signed but for the words the host reads as
// unsigned.
static void declareAndReturnSizes(SimStruct *S, mxArray *plhs[])
{
    ssSetRecordVersion(S, RECORD_VERSION);
    if (ssGetHostFilledSlot(S) != NULL && ssHasGenericFcn(S)) {
        ssCallGenericFcn(S, SS_GENERIC_MODULE_TAKES_RECORD, 1, NULL);
    }
    // A parameter check that fails in here leaves its error status for the
    // host to read; it is not raised.
    mdlInitializeSizes(S);

    mxArray *column = mxCreateDoubleMatrix_700(SIZES_COLUMN_ROWS, 1, mxREAL);
    plhs[0] = column;
    double *pr = column != NULL ? mxGetPr(column) : NULL;
    if (pr != NULL) {
        for (int k = 0; k < SIZES_COLUMN_ROWS; k++) {
            pr[k] = (double)ssGetSizesWord(S, k);
        }
    }
    ssSetOptions(S, ssGetOptions(S) | SS_OPTION_DECLARED_BY_MODULE);
    if (pr != NULL) {
        for (int k : UNSIGNED_SIZES_WORDS) {
            pr[k] = (double)(uint32_t)ssGetSizesWord(S, k);
        }
    }
}

void handleInitRequest(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    if (nrhs < MIN_RHS_ARGUMENTS) {
        raiseTooFewRhsArguments();
        return;
    }
    if (nlhs > MAX_LHS_ARGUMENTS) {
        raiseArgumentError(ID_TOO_MANY_LHS_ARGUMENTS);
        return;
    }
    const mxArray *flag = prhs[FLAG_ARGUMENT];
    double value = 0.0;
    int32_t code = 0;
    if (mxGetM(flag) * mxGetN(flag) != 1 || mxIsComplex(flag) || !mxIsNumeric(flag) ||
        !readRequestValue(flag, &value) || !wholeInt32(value, &code)) {
        raiseArgumentError(ID_FOURTH_RHS_ARG_NOT_INTEGER);
        return;
    }
    if (code != 0) {
        raiseArgumentError(ID_INVALID_FLAG_PASSED);
        return;
    }

    SimStruct *S = handedOverRecord(prhs[HANDOVER_ARGUMENT]);
    if (S != NULL) {
        const char *name = ssGetModelName(S);
        if (name == NULL || strcmp(name, BLOCK_NAME) != 0) {
            raiseNameMismatch(name);
            return;
        }
        installBlockMethods(S);
    } else {
        S = buildScratchRecord(nrhs, prhs);
        if (S == NULL) {
            return;
        }
    }
    declareAndReturnSizes(S, plhs);
}

// ---- run-time requests ------------------------------------------------------------------

void reportUnexpectedCall(SimStruct *S, const char *methodName)
{
    char text[SS_ERROR_TEXT_BYTES];
    snprintf(text, sizeof text, DIAG_UNEXPECTED_FUNCTION_CALL, methodName);

    // The area holds 1024 bytes; at most 1023 of them are written,
    // terminator included.
    char *area = ssGetErrorTextArea(S);
    size_t length = strlen(text);
    if (length > SS_ERROR_TEXT_BYTES - 2) {
        length = SS_ERROR_TEXT_BYTES - 2;
    }
    memcpy(area, text, length);
    area[length] = '\0';
    ssSetErrorStatus(S, area);
}

static void callMethodOrReport(SimStruct *S, ssMethod method, const char *name)
{
    if (method != NULL) {
        method(S);
    } else {
        reportUnexpectedCall(S, name);
    }
}

static void callPortValueMethodOrReport(SimStruct *S, ssPortValueMethod method, int port,
                                        const char *name)
{
    if (method != NULL) {
        method(S, port, ssGetPortRequestValue(S));
    } else {
        reportUnexpectedCall(S, name);
    }
}

static void callPortTimeMethodOrReport(SimStruct *S, ssPortTimeMethod method, int port,
                                       const char *name)
{
    if (method != NULL) {
        method(S, port, ssGetPortRequestSampleTime(S), ssGetPortRequestOffsetTime(S));
    } else {
        reportUnexpectedCall(S, name);
    }
}

static int widthSlotsTakeDims(SimStruct *S)
{
    return (ssGetFlagWord(S) & SS_FLAG_PORT_WIDTH_SLOTS_TAKE_DIMS) != 0;
}

// The width requests (115, 116) use a width slot that holds a width
// method; the dimension requests (126, 127) one that holds a
// dimension-information method; the symbolic-dimension requests (149, 150)
// go to the third table once the width slot holds a dimension method.
static void dispatchWidthRequest(SimStruct *S, ssPortValueMethod width, int port,
                                 const char *name)
{
    callPortValueMethodOrReport(S, widthSlotsTakeDims(S) ? NULL : width, port, name);
}

static void dispatchDimsRequest(SimStruct *S, ssPortDimsMethod dims, int port, const char *name)
{
    if (widthSlotsTakeDims(S) && dims != NULL) {
        dims(S, port, ssGetPortRequestDims(S));
    } else {
        reportUnexpectedCall(S, name);
    }
}

// A record without the third table, or without the entry, has no method
// to run: reported like any method the block lacks.
static void dispatchSymbolicDimsRequest(SimStruct *S, int widthSlotSet, ssPortValueMethod entry,
                                        int port, const char *name)
{
    callPortValueMethodOrReport(S, widthSlotsTakeDims(S) && widthSlotSet ? entry : NULL, port,
                                name);
}

void dispatchRunTimeRequest(SimStruct *S, int32_t code)
{
    int port = ssGetRequestArg(S);
    switch (code) {
    case REQUEST_INITIALIZE_SAMPLE_TIMES:
        mdlInitializeSampleTimes(S);
        return;
    case REQUEST_INITIALIZE_CONDITIONS:
        if (ssGetmdlInitializeConditions(S) != NULL) {
            mdlInitializeConditions(S);
        } else {
            reportUnexpectedCall(S, NAME_INITIALIZE_CONDITIONS);
        }
        return;
    case REQUEST_GET_TIME_OF_NEXT_VAR_HIT:
        ssSetErrorStatus(S, DIAG_NO_TIME_OF_NEXT_VAR_HIT);
        return;
    case REQUEST_OUTPUTS:
        mdlOutputs(S, port == TASK_ID_OUTPUTS_MINOR_STEP ? TASK_ID_OUTPUTS_MINOR_STEP : 0);
        return;
    case REQUEST_UPDATE:
        if (ssGetmdlUpdate(S) != NULL) {
            mdlUpdate(S, 0);
        } else {
            reportUnexpectedCall(S, NAME_UPDATE);
        }
        return;
    case REQUEST_TERMINATE:
        mdlTerminate(S);
        return;
    case REQUEST_ZERO_CROSSINGS:
        ssSetErrorStatus(S, DIAG_NO_ZERO_CROSSINGS);
        return;
    case REQUEST_SET_WORK_WIDTHS:
        callMethodOrReport(S, ssGetmdlSetWorkWidths(S), NAME_SET_WORK_WIDTHS);
        return;
    case REQUEST_CHECK_PARAMETERS:
        callMethodOrReport(S, ssGetmdlCheckParameters(S), NAME_CHECK_PARAMETERS);
        return;
    case REQUEST_SET_INPUT_PORT_DATA_TYPE:
        callPortValueMethodOrReport(S, ssGetmdlSetInputPortDataType(S), port,
                                    NAME_SET_INPUT_PORT_DATA_TYPE);
        return;
    case REQUEST_SET_OUTPUT_PORT_DATA_TYPE:
        callPortValueMethodOrReport(S, ssGetmdlSetOutputPortDataType(S), port,
                                    NAME_SET_OUTPUT_PORT_DATA_TYPE);
        return;
    case REQUEST_SET_INPUT_PORT_WIDTH:
        dispatchWidthRequest(S, ssGetmdlSetInputPortWidth(S), port, NAME_SET_INPUT_PORT_WIDTH);
        return;
    case REQUEST_SET_OUTPUT_PORT_WIDTH:
        dispatchWidthRequest(S, ssGetmdlSetOutputPortWidth(S), port, NAME_SET_OUTPUT_PORT_WIDTH);
        return;
    case REQUEST_START:
        if (ssGetmdlStart(S) != NULL) {
            mdlStart(S);
        } else {
            reportUnexpectedCall(S, NAME_START);
        }
        return;
    case REQUEST_SET_INPUT_PORT_COMPLEX_SIGNAL:
        callPortValueMethodOrReport(S, ssGetmdlSetInputPortComplexSignal(S), port,
                                    NAME_SET_INPUT_PORT_COMPLEX_SIGNAL);
        return;
    case REQUEST_SET_OUTPUT_PORT_COMPLEX_SIGNAL:
        callPortValueMethodOrReport(S, ssGetmdlSetOutputPortComplexSignal(S), port,
                                    NAME_SET_OUTPUT_PORT_COMPLEX_SIGNAL);
        return;
    case REQUEST_SET_INPUT_PORT_SAMPLE_TIME:
        callPortTimeMethodOrReport(S, ssGetmdlSetInputPortSampleTime(S), port,
                                   NAME_SET_INPUT_PORT_SAMPLE_TIME);
        return;
    case REQUEST_SET_OUTPUT_PORT_SAMPLE_TIME:
        callPortTimeMethodOrReport(S, ssGetmdlSetOutputPortSampleTime(S), port,
                                   NAME_SET_OUTPUT_PORT_SAMPLE_TIME);
        return;
    case REQUEST_SET_INPUT_PORT_DIMENSION_INFO:
        dispatchDimsRequest(S, ssGetmdlSetInputPortDimensionInfo(S), port,
                            NAME_SET_INPUT_PORT_DIMENSION_INFO);
        return;
    case REQUEST_SET_OUTPUT_PORT_DIMENSION_INFO:
        dispatchDimsRequest(S, ssGetmdlSetOutputPortDimensionInfo(S), port,
                            NAME_SET_OUTPUT_PORT_DIMENSION_INFO);
        return;
    case REQUEST_SET_INPUT_PORT_FRAME_DATA:
        callPortValueMethodOrReport(S, ssGetmdlSetInputPortFrameData(S), port,
                                    NAME_SET_INPUT_PORT_FRAME_DATA);
        return;
    case REQUEST_SET_DEFAULT_PORT_DIMENSION_INFO:
        callMethodOrReport(S, ssGetmdlSetDefaultPortDimensionInfo(S),
                           NAME_SET_DEFAULT_PORT_DIMENSION_INFO);
        return;
    case REQUEST_SET_DEFAULT_PORT_DATA_TYPES:
        callMethodOrReport(S, ssGetmdlSetDefaultPortDataTypes(S), NAME_SET_DEFAULT_PORT_DATA_TYPES);
        return;
    case REQUEST_SET_DEFAULT_PORT_COMPLEX_SIGNALS:
        callMethodOrReport(S, ssGetmdlSetDefaultPortComplexSignals(S),
                           NAME_SET_DEFAULT_PORT_COMPLEX_SIGNALS);
        return;
    case REQUEST_INITIALIZE_PROPAGATION_PASS: {
        ssValueMethod method = ssGetmdlInitializePropagationPass(S);
        if (method != NULL) {
            method(S, port);
        } else {
            reportUnexpectedCall(S, NAME_INITIALIZE_PROPAGATION_PASS);
        }
        return;
    }
    case REQUEST_GET_SIM_STATE:
        ssSetErrorStatus(S, DIAG_UNEXPECTED_GET_SIM_STATE);
        return;
    case REQUEST_SET_SIM_STATE:
        ssSetErrorStatus(S, DIAG_UNEXPECTED_SET_SIM_STATE);
        return;
    case REQUEST_SET_INPUT_PORT_SYMBOLIC_DIMENSIONS:
        dispatchSymbolicDimsRequest(S, ssGetmdlSetInputPortWidth(S) != NULL,
                                    ssGetmdlSetInputPortSymbolicDimensions(S), port,
                                    NAME_SET_INPUT_PORT_SYMBOLIC_DIMENSIONS);
        return;
    case REQUEST_SET_OUTPUT_PORT_SYMBOLIC_DIMENSIONS:
        dispatchSymbolicDimsRequest(S, ssGetmdlSetOutputPortWidth(S) != NULL,
                                    ssGetmdlSetOutputPortSymbolicDimensions(S), port,
                                    NAME_SET_OUTPUT_PORT_SYMBOLIC_DIMENSIONS);
        return;
    default:
        ssSetErrorStatus(S, DIAG_INVALID_FLAG_IN_SIMULINK_C);
        return;
    }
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
    int32_t code = NO_REQUEST;
    double value = 0.0;
    if (nrhs <= FLAG_ARGUMENT || !readRequestValue(prhs[FLAG_ARGUMENT], &value) ||
        !truncateToInt32(value, &code)) {
        code = NO_REQUEST;
    }
    dispatchRunTimeRequest(S, code);
}
