// The run-time requests. Each code the block answers is one row of the
// table below, saying how it is served; a code without a row is answered
// as an invalid flag. Run-time requests never raise an error: what is not
// served is reported through the error status of the root record.

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "block_methods.h"
#include "block_texts.h"
#include "mex_entry.h"
#include "simstruc.h"

// How a request is served.
enum Serving {
    OWN_METHOD,            // the block's own method, whatever the record's slot holds
    OWN_METHOD_IF_SET,     // the block's own method, while the record's slot holds one
    SLOT_METHOD,           // the method in the record's slot
    WIDTH_METHOD,          // the slot's method, while the width slots hold width methods
    DIMS_METHOD,           // the slot's method, while the width slots hold dimension methods
    SYMBOLIC_DIMS_METHOD,  // the slot's method, while the width slots hold dimension
                           // methods and the port's width slot holds one
    FIXED_DIAGNOSTIC,      // no method: the error status is a constant text
};

// What the method is given after the record.
enum Given {
    NOTHING_MORE,
    TASK_OF_REQUEST,   // task id -2 when sizes word 4 holds -2, else 0
    TASK_ZERO,         // task id 0
    PORT_AND_VALUE,    // sizes word 4, and the integer the host left for the request
    PORT_AND_DIMS,     // sizes word 4, and the dimension information it left
    PORT_AND_TIMES,    // sizes word 4, and the sample time and offset it left
    REQUEST_ARGUMENT,  // sizes word 4
};

static const ssMethodSlot NO_SLOT = SS_SLOT_COUNT;
static const int TASK_ID_MINOR_STEP = -2;

struct RunTimeRequest {
    int32_t code;
    // What the error status reports when the request is not served: the
    // method's name in the unexpected-call text, or for a fixed diagnostic
    // the whole text. Null for a request that is always served.
    const char *reported;
    Serving serving;
    ssMethodSlot slot = NO_SLOT;
    Given given = NOTHING_MORE;
    ssMethodSlot widthSlot = NO_SLOT;  // SYMBOLIC_DIMS_METHOD: the port's width slot
};

// clang-format off
static const RunTimeRequest RUN_TIME_REQUESTS[] = {
//   code  reported when not served                 served by             slot                                          given
    {101, NULL,                                     OWN_METHOD,           SS_SLOT_INITIALIZE_SAMPLE_TIMES},
    {102, NAME_INITIALIZE_CONDITIONS,               OWN_METHOD_IF_SET,    SS_SLOT_INITIALIZE_CONDITIONS},
    {103, DIAG_NO_TIME_OF_NEXT_VAR_HIT,             FIXED_DIAGNOSTIC},
    {104, NULL,                                     OWN_METHOD,           SS_SLOT_OUTPUTS,                              TASK_OF_REQUEST},
    {105, NAME_UPDATE,                              OWN_METHOD_IF_SET,    SS_SLOT_UPDATE,                               TASK_ZERO},
    {107, NULL,                                     OWN_METHOD,           SS_SLOT_TERMINATE},
    {108, DIAG_NO_ZERO_CROSSINGS,                   FIXED_DIAGNOSTIC},
    {111, NAME_SET_WORK_WIDTHS,                     SLOT_METHOD,          SS_SLOT_SET_WORK_WIDTHS},
    {112, NAME_CHECK_PARAMETERS,                    SLOT_METHOD,          SS_SLOT_CHECK_PARAMETERS},
    {113, NAME_SET_INPUT_PORT_DATA_TYPE,            SLOT_METHOD,          SS_SLOT_SET_INPUT_PORT_DATA_TYPE,             PORT_AND_VALUE},
    {114, NAME_SET_OUTPUT_PORT_DATA_TYPE,           SLOT_METHOD,          SS_SLOT_SET_OUTPUT_PORT_DATA_TYPE,            PORT_AND_VALUE},
    {115, NAME_SET_INPUT_PORT_WIDTH,                WIDTH_METHOD,         SS_SLOT_SET_INPUT_PORT_WIDTH,                 PORT_AND_VALUE},
    {116, NAME_SET_OUTPUT_PORT_WIDTH,               WIDTH_METHOD,         SS_SLOT_SET_OUTPUT_PORT_WIDTH,                PORT_AND_VALUE},
    {117, NAME_START,                               OWN_METHOD_IF_SET,    SS_SLOT_START},
    {120, NAME_SET_INPUT_PORT_COMPLEX_SIGNAL,       SLOT_METHOD,          SS_SLOT_SET_INPUT_PORT_COMPLEX_SIGNAL,        PORT_AND_VALUE},
    {121, NAME_SET_OUTPUT_PORT_COMPLEX_SIGNAL,      SLOT_METHOD,          SS_SLOT_SET_OUTPUT_PORT_COMPLEX_SIGNAL,       PORT_AND_VALUE},
    {122, NAME_SET_INPUT_PORT_SAMPLE_TIME,          SLOT_METHOD,          SS_SLOT_SET_INPUT_PORT_SAMPLE_TIME,           PORT_AND_TIMES},
    {123, NAME_SET_OUTPUT_PORT_SAMPLE_TIME,         SLOT_METHOD,          SS_SLOT_SET_OUTPUT_PORT_SAMPLE_TIME,          PORT_AND_TIMES},
    {126, NAME_SET_INPUT_PORT_DIMENSION_INFO,       DIMS_METHOD,          SS_SLOT_SET_INPUT_PORT_WIDTH,                 PORT_AND_DIMS},
    {127, NAME_SET_OUTPUT_PORT_DIMENSION_INFO,      DIMS_METHOD,          SS_SLOT_SET_OUTPUT_PORT_WIDTH,                PORT_AND_DIMS},
    {128, NAME_SET_INPUT_PORT_FRAME_DATA,           SLOT_METHOD,          SS_SLOT_SET_INPUT_PORT_FRAME_DATA,            PORT_AND_VALUE},
    {131, NAME_SET_DEFAULT_PORT_DIMENSION_INFO,     SLOT_METHOD,          SS_SLOT_SET_DEFAULT_PORT_DIMENSION_INFO},
    {132, NAME_SET_DEFAULT_PORT_DATA_TYPES,         SLOT_METHOD,          SS_SLOT_SET_DEFAULT_PORT_DATA_TYPES},
    {133, NAME_SET_DEFAULT_PORT_COMPLEX_SIGNALS,    SLOT_METHOD,          SS_SLOT_SET_DEFAULT_PORT_COMPLEX_SIGNALS},
    {142, NAME_INITIALIZE_PROPAGATION_PASS,         SLOT_METHOD,          SS_SLOT_INITIALIZE_PROPAGATION_PASS,          REQUEST_ARGUMENT},
    {144, DIAG_UNEXPECTED_GET_SIM_STATE,            FIXED_DIAGNOSTIC},
    {145, DIAG_UNEXPECTED_SET_SIM_STATE,            FIXED_DIAGNOSTIC},
    {149, NAME_SET_INPUT_PORT_SYMBOLIC_DIMENSIONS,  SYMBOLIC_DIMS_METHOD, SS_SLOT_SET_INPUT_PORT_SYMBOLIC_DIMENSIONS,    PORT_AND_VALUE, SS_SLOT_SET_INPUT_PORT_WIDTH},
    {150, NAME_SET_OUTPUT_PORT_SYMBOLIC_DIMENSIONS, SYMBOLIC_DIMS_METHOD, SS_SLOT_SET_OUTPUT_PORT_SYMBOLIC_DIMENSIONS,   PORT_AND_VALUE, SS_SLOT_SET_OUTPUT_PORT_WIDTH},
};
// clang-format on

static const RunTimeRequest *findRunTimeRequest(int32_t code)
{
    for (const RunTimeRequest &request : RUN_TIME_REQUESTS) {
        if (request.code == code) {
            return &request;
        }
    }
    return NULL;
}

// The method that serves the request in this record, or null when none
// does.
static ssAnyMethod servingMethod(SimStruct *S, const RunTimeRequest &request)
{
    int widthSlotsTakeDims = (ssGetFlagWord(S) & SS_FLAG_PORT_WIDTH_SLOTS_TAKE_DIMS) != 0;
    switch (request.serving) {
    case OWN_METHOD:
        return blockMethod(request.slot);
    case OWN_METHOD_IF_SET:
        return ssGetMethodSlot(S, request.slot) != NULL ? blockMethod(request.slot) : NULL;
    case SLOT_METHOD:
        return ssGetMethodSlot(S, request.slot);
    case WIDTH_METHOD:
        return !widthSlotsTakeDims ? ssGetMethodSlot(S, request.slot) : NULL;
    case DIMS_METHOD:
        return widthSlotsTakeDims ? ssGetMethodSlot(S, request.slot) : NULL;
    case SYMBOLIC_DIMS_METHOD:
        // The width slot is tested, not the entry: it says whether the block
        // takes dimensions at all. A record without the third table, or
        // without the entry, has no method to run: reported like any method
        // the block lacks.
        return widthSlotsTakeDims && ssGetMethodSlot(S, request.widthSlot) != NULL
                   ? ssGetMethodSlot(S, request.slot)
                   : NULL;
    case FIXED_DIAGNOSTIC:
        return NULL;
    }
    return NULL;
}

static void callServingMethod(SimStruct *S, ssAnyMethod method, Given given)
{
    int requestArg = ssGetRequestArg(S);
    switch (given) {
    case NOTHING_MORE:
        ((ssMethod)method)(S);
        return;
    case TASK_OF_REQUEST:
        // The block reads no task id; the minor step's -2 is passed on so
        // that a block which did could tell it, and any other is 0.
        ((ssTaskMethod)method)(S, requestArg == TASK_ID_MINOR_STEP ? TASK_ID_MINOR_STEP : 0);
        return;
    case TASK_ZERO:
        ((ssTaskMethod)method)(S, 0);
        return;
    case PORT_AND_VALUE:
        ((ssPortValueMethod)method)(S, requestArg, ssGetPortRequestValue(S));
        return;
    case PORT_AND_DIMS:
        ((ssPortDimsMethod)method)(S, requestArg, ssGetPortRequestDims(S));
        return;
    case PORT_AND_TIMES:
        ((ssPortTimeMethod)method)(S, requestArg, ssGetPortRequestSampleTime(S),
                                   ssGetPortRequestOffsetTime(S));
        return;
    case REQUEST_ARGUMENT:
        ((ssValueMethod)method)(S, requestArg);
        return;
    }
}

void dispatchRunTimeRequest(SimStruct *S, int32_t code)
{
    const RunTimeRequest *request = findRunTimeRequest(code);
    if (request == NULL) {
        ssSetErrorStatus(S, DIAG_INVALID_FLAG_IN_SIMULINK_C);
        return;
    }
    if (request->serving == FIXED_DIAGNOSTIC) {
        ssSetErrorStatus(S, request->reported);
        return;
    }
    ssAnyMethod method = servingMethod(S, *request);
    if (method != NULL) {
        callServingMethod(S, method, request->given);
    } else if (request->reported != NULL) {
        reportUnexpectedCall(S, request->reported);
    }
}

void reportUnexpectedCall(SimStruct *S, const char *methodName)
{
    char text[SS_ERROR_TEXT_BYTES];
    snprintf(text, sizeof text, DIAG_UNEXPECTED_FUNCTION_CALL, methodName);

    // The area holds 1024 bytes; at most 1023 of them are written,
    // terminator included, so its last byte stays the zero the host put there.
    char *area = ssGetErrorTextArea(S);
    size_t length = strlen(text);
    if (length > SS_ERROR_TEXT_BYTES - 2) {
        length = SS_ERROR_TEXT_BYTES - 2;
    }
    memcpy(area, text, length);
    area[length] = '\0';
    ssSetErrorStatus(S, area);
}
