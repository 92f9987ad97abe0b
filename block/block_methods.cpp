// The block gyrotap, a level-2 S-function in the host's own form: its
// methods declare the block to the host (one int8 dialog parameter, three
// inputs, two outputs, one discrete state, one inherited sample time) and
// hand the start, every step, every update and the end of a run to the
// sensor link. The methods reach the host only through its published
// operations, so that this file builds against the host's own headers as
// well as against the stand-in's (host/include/).
//
// Which entry serves the host's requests is settled at the end of the file.

#define S_FUNCTION_NAME gyrotap
#define S_FUNCTION_LEVEL 2

#include <stdint.h>
#include <stdio.h>

#include "simstruc.h"

#include "block_texts.h"
#include "link.h"

// ---- the block's declaration ---------------------------------------------------

static const int DIALOG_PARAMETER_COUNT = 1;
static const int PORT_PARAMETER_INDEX = 0;
static const int CONT_STATE_COUNT = 0;
static const int DISC_STATE_COUNT = 1;
static const int INPUT_PORT_COUNT = 3;   // commandA, commandB, stepTime
static const int OUTPUT_PORT_COUNT = 2;  // rateOut, angleOut
static const int PORT_WIDTH = 1;
static const int SAMPLE_TIME_COUNT = 1;

// The options and the three settings the block declares. Built against the
// host's own headers, the names must have the values the block was made
// with; the build stops where they do not.
static const uint32_t BLOCK_OPTIONS = SS_OPTION_EXCEPTION_FREE_CODE |
                                      SS_OPTION_USE_TLC_WITH_ACCELERATOR |
                                      SS_OPTION_WORKS_WITH_CODE_REUSE;
static_assert(BLOCK_OPTIONS == 0x20080002u, "the block declares the options word 0x20080002");
static_assert(SS_COLUMN_MAJOR == 1 && USE_DEFAULT_SIM_STATE == 1 &&
                  USE_DEFAULT_FOR_DISCRETE_INHERITANCE == 1,
              "the block declares its three settings with the value 1");

static const int INPUT_COMMAND_A = 0;
static const int INPUT_COMMAND_B = 1;
static const int INPUT_STEP_TIME = 2;
static const int OUTPUT_RATE = 0;
static const int OUTPUT_ANGLE = 1;

static const char *runTimeParameterNames[] = {RUN_TIME_PARAMETER_NAME};

// The parameter-check message, formatted into module storage: the host
// reads the error status after the method has returned. One buffer serves
// every instance of the block; each failure writes the same text again.
static const int PARAMETER_CHECK_MESSAGE_BYTES = 1024;
static char parameterCheckMessage[PARAMETER_CHECK_MESSAGE_BYTES];

// The refusal of a start on a second port, kept the same way.
static const int PORT_CONFLICT_MESSAGE_BYTES = 256;
static char portConflictMessage[PORT_CONFLICT_MESSAGE_BYTES];

// ---- what the forwarding methods hand the link ----------------------------------

struct PortParameter {
    const int8_t *elements;
    int32_t count;
};

struct BlockSignals {
    const double *commandA;
    const double *commandB;
    const double *stepTime;
    double *rateOut;
    double *angleOut;
};

// Stands in for a dialog parameter that is missing or has no elements, so
// the link never reads through a null location: port 0 names no device, and
// the start that tries it says so in the debug log.
static const int8_t missingPortParameter[1] = {0};

static PortParameter lookUpPortParameter(SimStruct *S)
{
    PortParameter p = {missingPortParameter, 0};
    if (ssGetSFcnParamsCount(S) <= PORT_PARAMETER_INDEX) {
        return p;
    }
    const mxArray *param = ssGetSFcnParam(S, PORT_PARAMETER_INDEX);
    if (param == NULL || mxGetNumberOfElements(param) == 0) {
        return p;
    }
    const int8_t *elements = (const int8_t *)mxGetData(param);
    if (elements == NULL) {
        return p;
    }
    p.elements = elements;
    p.count = (int32_t)mxGetNumberOfElements(param);
    return p;
}

// The signal locations of the block's ports. Returns 0, leaving the link
// alone, when the record does not carry the ports this block declares: a
// host that runs a block whose declaration failed gets no memory written.
static int lookUpSignals(SimStruct *S, BlockSignals *signals)
{
    if (ssGetNumInputPorts(S) < INPUT_PORT_COUNT || ssGetNumOutputPorts(S) < OUTPUT_PORT_COUNT) {
        return 0;
    }
    signals->commandA = (const double *)ssGetInputPortSignal(S, INPUT_COMMAND_A);
    signals->commandB = (const double *)ssGetInputPortSignal(S, INPUT_COMMAND_B);
    signals->stepTime = (const double *)ssGetInputPortSignal(S, INPUT_STEP_TIME);
    signals->rateOut = (double *)ssGetOutputPortSignal(S, OUTPUT_RATE);
    signals->angleOut = (double *)ssGetOutputPortSignal(S, OUTPUT_ANGLE);
    return signals->commandA != NULL && signals->commandB != NULL && signals->stepTime != NULL &&
           signals->rateOut != NULL && signals->angleOut != NULL;
}

// ---- declaration ------------------------------------------------------------------

#define MDL_CHECK_PARAMETERS
#if defined(MDL_CHECK_PARAMETERS)
static void mdlCheckParameters(SimStruct *S);
#endif

static void declareInputPort(SimStruct *S, int port)
{
    ssSetInputPortWidth(S, port, PORT_WIDTH);
    ssSetInputPortDataType(S, port, SS_DOUBLE);
    ssSetInputPortComplexSignal(S, port, COMPLEX_NO);
    // The outputs of a step use that step's inputs.
    ssSetInputPortDirectFeedThrough(S, port, 1);
    // The link reads each input through one location.
    ssSetInputPortRequiredContiguous(S, port, 1);
}

static void declareOutputPort(SimStruct *S, int port)
{
    ssSetOutputPortWidth(S, port, PORT_WIDTH);
    ssSetOutputPortDataType(S, port, SS_DOUBLE);
    ssSetOutputPortComplexSignal(S, port, COMPLEX_NO);
}

static void mdlInitializeSizes(SimStruct *S)
{
    ssSetNumSFcnParams(S, DIALOG_PARAMETER_COUNT);
    if (ssGetSFcnParamsCount(S) != DIALOG_PARAMETER_COUNT) {
        return;  // the host reports the wrong count itself
    }
#if defined(MDL_CHECK_PARAMETERS)
    mdlCheckParameters(S);
#endif
    // Any error status stops the declaration, one set before this call too:
    // a model that has reported a failure is declared no further.
    if (ssGetErrorStatus(S) != NULL) {
        return;
    }

    ssSetArrayLayoutForCodeGen(S, SS_COLUMN_MAJOR);
    ssSetSimStateCompliance(S, USE_DEFAULT_SIM_STATE);
    ssSetNumContStates(S, CONT_STATE_COUNT);
    ssSetNumDiscStates(S, DISC_STATE_COUNT);

    if (!ssSetNumInputPorts(S, INPUT_PORT_COUNT)) {
        return;
    }
    for (int port = 0; port < INPUT_PORT_COUNT; port++) {
        declareInputPort(S, port);
    }
    if (!ssSetNumOutputPorts(S, OUTPUT_PORT_COUNT)) {
        return;
    }
    for (int port = 0; port < OUTPUT_PORT_COUNT; port++) {
        declareOutputPort(S, port);
    }

    ssSetNumSampleTimes(S, SAMPLE_TIME_COUNT);
    ssSetNumRWork(S, 0);
    ssSetNumIWork(S, 0);
    ssSetNumPWork(S, 0);
    ssSetNumModes(S, 0);
    ssSetNumNonsampledZCs(S, 0);
    // Skipped by the host when it offers no generic call, as on the
    // scratch record of a command-line sizes query.
    ssSetSimulinkVersionGeneratedIn(S, HOST_VERSION_TEXT);
    ssSetOptions(S, BLOCK_OPTIONS);
}

#if defined(MDL_CHECK_PARAMETERS)
// The one parameter must be a real, dense, non-empty int8 array. A missing
// parameter does not match either.
static int portParameterMatches(const mxArray *param)
{
    return param != NULL && mxIsNumeric(param) && !mxIsLogical(param) && !mxIsEmpty(param) &&
           !mxIsSparse(param) && !mxIsComplex(param) && mxIsInt8(param);
}

static void mdlCheckParameters(SimStruct *S)
{
    const mxArray *param = NULL;
    if (ssGetSFcnParamsCount(S) > PORT_PARAMETER_INDEX) {
        param = ssGetSFcnParam(S, PORT_PARAMETER_INDEX);
    }
    // A passing check leaves an earlier error status alone: the host reads
    // it only after the request, and a failure reported must not be lost.
    if (portParameterMatches(param)) {
        return;
    }
    // The host's own wording, S-function Builder and all: users and their
    // scripts match it.
    snprintf(parameterCheckMessage, sizeof parameterCheckMessage, PARAMETER_CHECK_MESSAGE,
             PORT_PARAMETER_INDEX + 1);
    ssSetErrorStatus(S, parameterCheckMessage);
}
#endif

static void mdlInitializeSampleTimes(SimStruct *S)
{
    ssSetSampleTime(S, 0, INHERITED_SAMPLE_TIME);
    ssSetModelReferenceSampleTimeInheritanceRule(S, USE_DEFAULT_FOR_DISCRETE_INHERITANCE);
    ssSetOffsetTime(S, 0, 0.0);
}

#define MDL_SET_WORK_WIDTHS
#if defined(MDL_SET_WORK_WIDTHS)
// Skipped by the host when it offers no generic call.
static void mdlSetWorkWidths(SimStruct *S)
{
    ssRegAllTunableParamsAsRunTimeParams(S, runTimeParameterNames);
}
#endif

#define MDL_INITIALIZE_CONDITIONS
#if defined(MDL_INITIALIZE_CONDITIONS)
static void mdlInitializeConditions(SimStruct *S)
{
    real_T *discStates = ssGetRealDiscStates(S);
    if (discStates != NULL) {
        discStates[0] = 0.0;
    }
}
#endif

// ---- data types: only port 0 follows the host's propagation -----------------------
// Whatever port the host names, only port 0 takes the type it proposes, and
// the defaults reset only port 0: models made with this block propagate that
// way, and its other ports stay double, the only type the link reads.

#define MDL_SET_INPUT_PORT_DATA_TYPE
#if defined(MDL_SET_INPUT_PORT_DATA_TYPE)
static void mdlSetInputPortDataType(SimStruct *S, int_T port, DTypeId dataType)
{
    (void)port;
    if (ssGetNumInputPorts(S) > 0) {
        ssSetInputPortDataType(S, 0, dataType);
    }
}
#endif

#define MDL_SET_OUTPUT_PORT_DATA_TYPE
#if defined(MDL_SET_OUTPUT_PORT_DATA_TYPE)
static void mdlSetOutputPortDataType(SimStruct *S, int_T port, DTypeId dataType)
{
    (void)port;
    if (ssGetNumOutputPorts(S) > 0) {
        ssSetOutputPortDataType(S, 0, dataType);
    }
}
#endif

#define MDL_SET_DEFAULT_PORT_DATA_TYPES
#if defined(MDL_SET_DEFAULT_PORT_DATA_TYPES)
static void mdlSetDefaultPortDataTypes(SimStruct *S)
{
    if (ssGetNumInputPorts(S) > 0) {
        ssSetInputPortDataType(S, 0, SS_DOUBLE);
    }
    if (ssGetNumOutputPorts(S) > 0) {
        ssSetOutputPortDataType(S, 0, SS_DOUBLE);
    }
}
#endif

// ---- the run: forwarded to the sensor link --------------------------------------

#define MDL_START
#if defined(MDL_START)
static void mdlStart(SimStruct *S)
{
    PortParameter param = lookUpPortParameter(S);
    linkStart(ssGetRealDiscStates(S), param.elements, param.count);
    // A block whose start finds the link open on another port would share
    // that port's readings and never reach its own sensor: refused loudly.
    int linkedPort = 0;
    int namedPort = 0;
    if (linkNamesAnotherPort(param.elements, param.count, &linkedPort, &namedPort)) {
        snprintf(portConflictMessage, sizeof portConflictMessage, PORT_CONFLICT_MESSAGE, linkedPort,
                 namedPort);
        ssSetErrorStatus(S, portConflictMessage);
    }
}
#endif

static void mdlOutputs(SimStruct *S, int_T tid)
{
    (void)tid;
    BlockSignals signals;
    if (!lookUpSignals(S, &signals)) {
        return;
    }
    PortParameter param = lookUpPortParameter(S);
    linkOutputs(signals.commandA, signals.commandB, signals.stepTime, signals.rateOut,
                signals.angleOut, ssGetRealDiscStates(S), param.elements, param.count);
}

#define MDL_UPDATE
#if defined(MDL_UPDATE)
static void mdlUpdate(SimStruct *S, int_T tid)
{
    (void)tid;
    BlockSignals signals;
    real_T *discStates = ssGetRealDiscStates(S);
    if (!lookUpSignals(S, &signals) || discStates == NULL) {
        return;
    }
    PortParameter param = lookUpPortParameter(S);
    linkUpdate(signals.commandA, signals.commandB, signals.stepTime, signals.rateOut,
               signals.angleOut, discStates, param.elements, param.count);
}
#endif

static void mdlTerminate(SimStruct *S)
{
    PortParameter param = lookUpPortParameter(S);
    linkTerminate(ssGetRealDiscStates(S), param.elements, param.count);
}

// ---- methods the block has only to say it has none of ------------------------------

#define MDL_GET_TIME_OF_NEXT_VAR_HIT
#if defined(MDL_GET_TIME_OF_NEXT_VAR_HIT)
static void mdlGetTimeOfNextVarHit(SimStruct *S)
{
    ssSetErrorStatus(S, DIAG_NO_TIME_OF_NEXT_VAR_HIT);
}
#endif

#define MDL_ZERO_CROSSINGS
#if defined(MDL_ZERO_CROSSINGS)
static void mdlZeroCrossings(SimStruct *S)
{
    ssSetErrorStatus(S, DIAG_NO_ZERO_CROSSINGS);
}
#endif

// ---- the entry ---------------------------------------------------------------------
// Built by the host's own mex (MATLAB_MEX_FILE), the host's trailer supplies
// the entry and takes the methods above by their names. Every other build
// has the project's own entry (mex_entry.cpp), which reaches them through
// the table that method_table.h makes of them here.

#if defined(MATLAB_MEX_FILE)
#include "simulink.c"
#else
#include "method_table.h"
#endif
