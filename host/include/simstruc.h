/* The block record of the stand-in host (SimStruct), laid out by role, and
 * the operations on it.
 *
 * Everything the module knows about the record's layout is in this header.
 * The block's methods touch the record only through the operations below
 * that carry the host's published names, so that the method file builds
 * against the host's own simstruc.h as well; the rest (the sizes words, the
 * method slots, the pieces of a scratch record) serve the project's own
 * entry, which stands in for the host's S-function trailer. Binding the
 * module to another host's layout means replacing this header, nothing
 * else.
 *
 * As the host's own, the header brings in the matrix and MEX interface
 * through <mex.h>, and the module's sources include no other. A build for
 * another MEX host puts that host's include folder ahead of this one, and
 * this header then uses the host's own.
 *
 * Records:
 *   SimStruct     one block (or, as the root, the whole model)
 *   ssModelInfo   reached from every block record: the host's generic call,
 *                 the error text area, the model flags, and the values of the
 *                 port request being made
 *   ssMethods2    a second table of method slots, reached through the record
 *   ssMethods3    a third table of two slots, reached through the second
 *   ssHostInfo    host bookkeeping, linking ssHostInfoExt; blocks never read
 *                 them
 */
#ifndef GYROTAP_HOST_SIMSTRUC_H
#define GYROTAP_HOST_SIMSTRUC_H

#include <stddef.h>
#include <stdint.h>

#include <mex.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The layout is set out by hand as tables (bits and their meanings, slots
 * and their types, column by column); the formatter leaves it so. */
/* clang-format off */

typedef struct SimStruct SimStruct;

/* ---- the record's version ------------------------------------------------- */

/* The version of this layout: a handover array carries it as its third
 * element, and the entry writes it into sizes word 19 of every record. */
#define SS_RECORD_VERSION 8480229 /* 0x8165E5 */

/* ---- codes the block passes ---------------------------------------------- */

typedef int int_T;
typedef double real_T;
typedef int_T DTypeId;

#define SS_DOUBLE 0 /* data-type code of double */
#define COMPLEX_NO 0
#define COMPLEX_YES 1
#define INHERITED_SAMPLE_TIME (-1.0)

/* The host's choices for three settings of a block, as far as a block here
 * declares them: the array layout of generated code, the compliance with
 * saving and restoring the simulation state, and the sample-time
 * inheritance rule under model reference. */
#define SS_COLUMN_MAJOR 1
#define USE_DEFAULT_SIM_STATE 1
#define USE_DEFAULT_FOR_DISCRETE_INHERITANCE 1

/* ---- the sizes record: 40 32-bit words ----------------------------------- */

#define SS_SIZES_WORD_COUNT 40
#define SS_SIZE_NUM_CONT_STATES 0
#define SS_SIZE_NUM_DISC_STATES 1
#define SS_SIZE_NUM_OUTPUT_PORTS 2
#define SS_SIZE_NUM_INPUT_PORTS 3
#define SS_SIZE_REQUEST_ARG 4 /* a run-time request's integer: port index, or -2 */
#define SS_SIZE_NUM_SAMPLE_TIMES 6
#define SS_SIZE_NUM_SFCN_PARAMS 7 /* dialog parameters the block expects */
#define SS_SIZE_NUM_IWORK 8
#define SS_SIZE_NUM_RWORK 9
#define SS_SIZE_NUM_PWORK 10
#define SS_SIZE_HOST_FLAGS_FIRST 15 /* words 15 to 18: host flag words, unsigned */
#define SS_SIZE_HOST_FLAGS_LAST 18
#define SS_SIZE_RECORD_VERSION 19
#define SS_SIZE_NUM_NONSAMPLED_ZCS 20
#define SS_SIZE_NUM_MODES 22
#define SS_SIZE_OPTIONS 23 /* unsigned */
#define SS_SIZE_FLAGS 31
/* The other words are the host's and stay 0 for a block. */

/* Bits of the flag word (sizes word 31). */
#define SS_FLAG_PORT_WIDTH_SLOTS_TAKE_DIMS 0x1u /* width slots hold dimension-info methods */
#define SS_FLAG_PORT_COUNTS_BY_MODULE 0x2u     /* port counts taken by a module's operation */
/* The simulation-state compliance lives in the flag word, not a word of its
 * own, so that the sizes column shows it where the host's does (0x80000). */
#define SS_FLAG_SIM_STATE_SHIFT 19             /* bits 19-22: simulation state compliance */
#define SS_FLAG_SIM_STATE_MASK (0xFu << SS_FLAG_SIM_STATE_SHIFT)

/* Bits of the options word (sizes word 23). A block declares the first
 * three; the host adds the last once a module has declared itself. */
#define SS_OPTION_EXCEPTION_FREE_CODE 0x00000002u      /* no method raises a host error */
#define SS_OPTION_USE_TLC_WITH_ACCELERATOR 0x00080000u
#define SS_OPTION_WORKS_WITH_CODE_REUSE 0x20000000u
#define SS_OPTION_DECLARED_BY_MODULE 0x00002000u

/* Bit of the model flags that is cleared when an error status is set. */
#define SS_MODEL_FLAG_NO_ERROR 0x1000u

/* Size of the error text area of the model-information record. */
#define SS_ERROR_TEXT_BYTES 1024

/* Request codes of the host's generic call. */
#define SS_GENERIC_REG_TUNABLE_AS_RUNTIME 3 /* ref: list of run-time parameter names */
#define SS_GENERIC_MODULE_TAKES_RECORD 280  /* value 1, ref null: a module now serves the record */
#define SS_GENERIC_VERSION_GENERATED_IN 299 /* ref: the version text */

/* ---- parts of the record ------------------------------------------------- */

typedef struct ssDimsInfo {
    int width;
    int numDims;
    const int *dims;
} ssDimsInfo;

typedef void (*ssAnyMethod)(void);
typedef void (*ssMethod)(SimStruct *S);
typedef void (*ssTaskMethod)(SimStruct *S, int tid);
typedef void (*ssValueMethod)(SimStruct *S, int value);
typedef void (*ssPortValueMethod)(SimStruct *S, int port, int value);
typedef void (*ssPortDimsMethod)(SimStruct *S, int port, const ssDimsInfo *dims);
typedef void (*ssPortTimeMethod)(SimStruct *S, int port, double sampleTime, double offsetTime);

/* Sets the number of input (or output) ports: returns non-zero once the
 * port descriptors exist, 0 when the count is refused. `arg` is the
 * argument stored beside the operation. */
typedef int (*ssPortCountFcn)(void *arg, int count);

/* The host's generic call: the block record, a request code, an integer
 * and a reference whose meaning depends on the request. */
typedef int (*ssGenericFcn)(SimStruct *S, int request, int value, void *ref);

typedef struct ssInputPortInfo {
    int width;
    int dataTypeId;
    int complexSignal;
    int directFeedThrough;
    int requiredContiguous;
    const void *signal; /* the port's data in one contiguous block; the host's */
} ssInputPortInfo;

typedef struct ssOutputPortInfo {
    int width;
    int dataTypeId;
    int complexSignal;
    void *signal; /* where the port's data are written; the host's */
} ssOutputPortInfo;

/* ---- method slots ---------------------------------------------------------
 * One slot for each block method the host may call. Most lie in the record
 * itself; a second table is reached through the record and a third, of two
 * entries, through the second. A record may come without the second or the
 * third table. Each slot is named by its ssMethodSlot; a slot holds its
 * method as ssAnyMethod, and whoever calls it converts it back to the type
 * written beside the slot's name. */
typedef enum ssMethodSlot {
    SS_SLOT_INITIALIZE_SIZES,                /* ssMethod */
    /* The width slots hold width methods (ssPortValueMethod) or, when flag
     * SS_FLAG_PORT_WIDTH_SLOTS_TAKE_DIMS is set, dimension-information
     * methods (ssPortDimsMethod). */
    SS_SLOT_SET_INPUT_PORT_WIDTH,
    SS_SLOT_SET_OUTPUT_PORT_WIDTH,
    SS_SLOT_SET_INPUT_PORT_DATA_TYPE,        /* ssPortValueMethod */
    SS_SLOT_SET_OUTPUT_PORT_DATA_TYPE,       /* ssPortValueMethod */
    SS_SLOT_INITIALIZE_SAMPLE_TIMES,         /* ssMethod */
    SS_SLOT_SET_INPUT_PORT_SAMPLE_TIME,      /* ssPortTimeMethod */
    SS_SLOT_SET_OUTPUT_PORT_SAMPLE_TIME,     /* ssPortTimeMethod */
    SS_SLOT_SET_WORK_WIDTHS,                 /* ssMethod */
    SS_SLOT_INITIALIZE_CONDITIONS,           /* ssMethod */
    SS_SLOT_START,                           /* ssMethod */
    SS_SLOT_CHECK_PARAMETERS,                /* ssMethod */
    SS_SLOT_GET_TIME_OF_NEXT_VAR_HIT,        /* ssMethod */
    SS_SLOT_OUTPUTS,                         /* ssTaskMethod */
    SS_SLOT_UPDATE,                          /* ssTaskMethod */
    SS_SLOT_ZERO_CROSSINGS,                  /* ssMethod */
    SS_SLOT_TERMINATE,                       /* ssMethod */
    SS_SLOT_SET_INPUT_PORT_COMPLEX_SIGNAL,   /* ssPortValueMethod */
    SS_SLOT_SET_OUTPUT_PORT_COMPLEX_SIGNAL,  /* ssPortValueMethod */

    /* the second table */
    SS_SLOT_SET_INPUT_PORT_FRAME_DATA,       /* ssPortValueMethod */
    SS_SLOT_SET_DEFAULT_PORT_DIMENSION_INFO, /* ssMethod */
    SS_SLOT_SET_DEFAULT_PORT_DATA_TYPES,     /* ssMethod */
    SS_SLOT_SET_DEFAULT_PORT_COMPLEX_SIGNALS,/* ssMethod */
    SS_SLOT_INITIALIZE_PROPAGATION_PASS,     /* ssValueMethod */

    /* the third table */
    SS_SLOT_SET_INPUT_PORT_SYMBOLIC_DIMENSIONS,  /* ssPortValueMethod */
    SS_SLOT_SET_OUTPUT_PORT_SYMBOLIC_DIMENSIONS, /* ssPortValueMethod */

    SS_SLOT_COUNT
} ssMethodSlot;

#define SS_RECORD_SLOT_COUNT SS_SLOT_SET_INPUT_PORT_FRAME_DATA
#define SS_SECOND_TABLE_SLOT_COUNT (SS_SLOT_SET_INPUT_PORT_SYMBOLIC_DIMENSIONS - SS_RECORD_SLOT_COUNT)
#define SS_THIRD_TABLE_SLOT_COUNT (SS_SLOT_COUNT - SS_SLOT_SET_INPUT_PORT_SYMBOLIC_DIMENSIONS)

typedef struct ssMethods3 {
    ssAnyMethod slots[SS_THIRD_TABLE_SLOT_COUNT];
} ssMethods3;

typedef struct ssMethods2 {
    ssAnyMethod slots[SS_SECOND_TABLE_SLOT_COUNT];
    ssMethods3 *methods3;
} ssMethods2;

typedef struct ssModelInfo {
    int32_t headerWord; /* 1 in a record a module built for itself */
    uint32_t modelFlags;
    ssGenericFcn genericFcn; /* null when the host offers none */
    char *errorText;         /* SS_ERROR_TEXT_BYTES bytes */
    /* What the host leaves here for the port request it is making. */
    int portRequestValue;
    const ssDimsInfo *portRequestDims;
    double portRequestSampleTime;
    double portRequestOffsetTime;
} ssModelInfo;

typedef struct ssHostInfoExt {
    int32_t reserved[8];
} ssHostInfoExt;

typedef struct ssHostInfo {
    ssHostInfoExt *ext;
    int32_t reserved[8];
} ssHostInfo;

struct SimStruct {
    const char *modelName; /* the S-function's name */
    const char *path;
    SimStruct *root;         /* carries the error status for the whole model */
    const char *errorStatus; /* meaningful in the root; refers to, never copies */
    int32_t sizes[SS_SIZES_WORD_COUNT];

    ssPortCountFcn regNumInputPortsFcn;
    void *regNumInputPortsFcnArg;
    ssPortCountFcn regNumOutputPortsFcn;
    void *regNumOutputPortsFcnArg;
    ssInputPortInfo *inputPorts;
    ssOutputPortInfo *outputPorts;

    int numSFcnParams; /* given */
    const mxArray **sfcnParams;

    double *discStates;
    double *sampleTimes;
    double *offsetTimes;

    int arrayLayoutForCodeGen;
    int modelRefTsInheritanceRule;

    ssAnyMethod methods[SS_RECORD_SLOT_COUNT];
    ssMethods2 *methods2; /* null when the host gives none */
    void *hostFilled;     /* filled in only by the host itself */
    ssModelInfo *mdlInfo;
    ssHostInfo *hostInfo;
};

/* ---- name, path, root, error status -------------------------------------- */

#define ssGetModelName(S) ((S)->modelName)
#define ssSetModelName(S, name) ((S)->modelName = (name))
#define ssGetPath(S) ((S)->path)
#define ssSetPath(S, p) ((S)->path = (p))
#define ssGetRootSS(S) ((S)->root)
#define ssSetRootSS(S, r) ((S)->root = (r))

#define ssGetModelInfo(S) ((S)->mdlInfo)
#define ssSetModelInfo(S, mi) ((S)->mdlInfo = (mi))
#define ssModelInfoSetHeaderWord(mi, v) ((mi)->headerWord = (v))
#define ssModelInfoSetErrorTextArea(mi, area) ((mi)->errorText = (area))
#define ssSetHostInfo(S, h) ((S)->hostInfo = (h))
#define ssHostInfoSetExt(h, e) ((h)->ext = (e))
#define ssGetHostFilledSlot(S) ((S)->hostFilled)

/* The error text area of the root's model-information record. */
#define ssGetErrorTextArea(S) (ssGetRootSS(S)->mdlInfo->errorText)

#define ssGetErrorStatus(S) ((const char *)ssGetRootSS(S)->errorStatus)

/* Reports a failure: the root's error status refers to `msg` (not copied;
 * it must outlive the call, as the host reads it afterwards) and the model
 * flags lose SS_MODEL_FLAG_NO_ERROR. */
static inline void ssSetErrorStatus(SimStruct *S, const char *msg)
{
    SimStruct *root = ssGetRootSS(S);
    root->mdlInfo->modelFlags &= ~SS_MODEL_FLAG_NO_ERROR;
    root->errorStatus = msg;
}

/* ---- sizes --------------------------------------------------------------- */

#define ssGetSizesWord(S, k) ((S)->sizes[(k)])
#define ssSetSizesWord(S, k, v) ((S)->sizes[(k)] = (int32_t)(v))

#define ssSetNumContStates(S, n) ssSetSizesWord(S, SS_SIZE_NUM_CONT_STATES, n)
#define ssGetNumContStates(S) ssGetSizesWord(S, SS_SIZE_NUM_CONT_STATES)
#define ssSetNumDiscStates(S, n) ssSetSizesWord(S, SS_SIZE_NUM_DISC_STATES, n)
#define ssGetNumDiscStates(S) ssGetSizesWord(S, SS_SIZE_NUM_DISC_STATES)
#define ssGetNumOutputPorts(S) ssGetSizesWord(S, SS_SIZE_NUM_OUTPUT_PORTS)
#define ssGetNumInputPorts(S) ssGetSizesWord(S, SS_SIZE_NUM_INPUT_PORTS)
#define ssSetNumSampleTimes(S, n) ssSetSizesWord(S, SS_SIZE_NUM_SAMPLE_TIMES, n)
#define ssGetNumSampleTimes(S) ssGetSizesWord(S, SS_SIZE_NUM_SAMPLE_TIMES)
#define ssSetNumSFcnParams(S, n) ssSetSizesWord(S, SS_SIZE_NUM_SFCN_PARAMS, n)
#define ssGetNumSFcnParams(S) ssGetSizesWord(S, SS_SIZE_NUM_SFCN_PARAMS)
#define ssSetNumRWork(S, n) ssSetSizesWord(S, SS_SIZE_NUM_RWORK, n)
#define ssSetNumIWork(S, n) ssSetSizesWord(S, SS_SIZE_NUM_IWORK, n)
#define ssSetNumPWork(S, n) ssSetSizesWord(S, SS_SIZE_NUM_PWORK, n)
#define ssSetNumModes(S, n) ssSetSizesWord(S, SS_SIZE_NUM_MODES, n)
#define ssSetNumNonsampledZCs(S, n) ssSetSizesWord(S, SS_SIZE_NUM_NONSAMPLED_ZCS, n)
#define ssSetRecordVersion(S, v) ssSetSizesWord(S, SS_SIZE_RECORD_VERSION, v)
#define ssGetRequestArg(S) ssGetSizesWord(S, SS_SIZE_REQUEST_ARG)

#define ssGetOptions(S) ((uint32_t)ssGetSizesWord(S, SS_SIZE_OPTIONS))
#define ssSetOptions(S, opts) ssSetSizesWord(S, SS_SIZE_OPTIONS, (uint32_t)(opts))
#define ssGetFlagWord(S) ((uint32_t)ssGetSizesWord(S, SS_SIZE_FLAGS))
#define ssSetFlagWord(S, w) ssSetSizesWord(S, SS_SIZE_FLAGS, (uint32_t)(w))

/* ---- host settings ------------------------------------------------------- */

#define ssSetArrayLayoutForCodeGen(S, v) ((S)->arrayLayoutForCodeGen = (v))
#define ssGetArrayLayoutForCodeGen(S) ((S)->arrayLayoutForCodeGen)
#define ssSetModelReferenceSampleTimeInheritanceRule(S, v) ((S)->modelRefTsInheritanceRule = (v))
#define ssGetModelReferenceSampleTimeInheritanceRule(S) ((S)->modelRefTsInheritanceRule)
#define ssSetSimStateCompliance(S, v)                                                     \
    ssSetFlagWord(S, (ssGetFlagWord(S) & ~SS_FLAG_SIM_STATE_MASK) |                       \
                         (((uint32_t)(v) << SS_FLAG_SIM_STATE_SHIFT) & SS_FLAG_SIM_STATE_MASK))
#define ssGetSimStateCompliance(S) \
    ((int)((ssGetFlagWord(S) & SS_FLAG_SIM_STATE_MASK) >> SS_FLAG_SIM_STATE_SHIFT))

/* ---- ports --------------------------------------------------------------- */

#define ssSetRegNumInputPortsFcn(S, f) ((S)->regNumInputPortsFcn = (f))
#define ssSetRegNumInputPortsFcnArg(S, a) ((S)->regNumInputPortsFcnArg = (a))
#define ssSetRegNumOutputPortsFcn(S, f) ((S)->regNumOutputPortsFcn = (f))
#define ssSetRegNumOutputPortsFcnArg(S, a) ((S)->regNumOutputPortsFcnArg = (a))
#define ssSetInputPortsInfo(S, p) ((S)->inputPorts = (p))
#define ssSetOutputPortsInfo(S, p) ((S)->outputPorts = (p))

/* Non-zero when the host took the count and made the port descriptors. */
static inline int ssSetNumInputPorts(SimStruct *S, int n)
{
    if (S->regNumInputPortsFcn == NULL) {
        return 0;
    }
    return S->regNumInputPortsFcn(S->regNumInputPortsFcnArg, n);
}

static inline int ssSetNumOutputPorts(SimStruct *S, int n)
{
    if (S->regNumOutputPortsFcn == NULL) {
        return 0;
    }
    return S->regNumOutputPortsFcn(S->regNumOutputPortsFcnArg, n);
}

#define ssSetInputPortWidth(S, p, w) ((S)->inputPorts[(p)].width = (w))
#define ssGetInputPortWidth(S, p) ((S)->inputPorts[(p)].width)
#define ssSetInputPortDataType(S, p, t) ((S)->inputPorts[(p)].dataTypeId = (t))
#define ssGetInputPortDataType(S, p) ((S)->inputPorts[(p)].dataTypeId)
#define ssSetInputPortComplexSignal(S, p, c) ((S)->inputPorts[(p)].complexSignal = (c))
#define ssSetInputPortDirectFeedThrough(S, p, d) ((S)->inputPorts[(p)].directFeedThrough = (d))
#define ssSetInputPortRequiredContiguous(S, p, r) ((S)->inputPorts[(p)].requiredContiguous = (r))
#define ssGetInputPortSignal(S, p) ((S)->inputPorts[(p)].signal)

#define ssSetOutputPortWidth(S, p, w) ((S)->outputPorts[(p)].width = (w))
#define ssGetOutputPortWidth(S, p) ((S)->outputPorts[(p)].width)
#define ssSetOutputPortDataType(S, p, t) ((S)->outputPorts[(p)].dataTypeId = (t))
#define ssGetOutputPortDataType(S, p) ((S)->outputPorts[(p)].dataTypeId)
#define ssSetOutputPortComplexSignal(S, p, c) ((S)->outputPorts[(p)].complexSignal = (c))
#define ssGetOutputPortSignal(S, p) ((S)->outputPorts[(p)].signal)

/* ---- dialog parameters, states, sample times ----------------------------- */

#define ssGetSFcnParamsCount(S) ((S)->numSFcnParams)
#define ssSetSFcnParamsCount(S, n) ((S)->numSFcnParams = (n))
#define ssGetSFcnParam(S, k) ((S)->sfcnParams[(k)])
#define ssSetSFcnParamsList(S, list) ((S)->sfcnParams = (list))

#define ssGetRealDiscStates(S) ((S)->discStates)

#define ssSetSampleTime(S, i, t) ((S)->sampleTimes[(i)] = (t))
#define ssGetSampleTime(S, i) ((S)->sampleTimes[(i)])
#define ssSetOffsetTime(S, i, t) ((S)->offsetTimes[(i)] = (t))
#define ssGetOffsetTime(S, i) ((S)->offsetTimes[(i)])

/* ---- the host's generic call --------------------------------------------- */

#define ssGetGenericFcn(S) ((S)->mdlInfo != NULL ? (S)->mdlInfo->genericFcn : (ssGenericFcn)NULL)
#define ssHasGenericFcn(S) (ssGetGenericFcn(S) != NULL)

/* Makes the generic call when the host offers one; its result, or 0. */
static inline int ssCallGenericFcn(SimStruct *S, int request, int value, void *ref)
{
    ssGenericFcn f = ssGetGenericFcn(S);
    return f != NULL ? f(S, request, value, ref) : 0;
}

/* Registers every tunable dialog parameter as a run-time parameter, named
 * from the list `names` in order. */
#define ssRegAllTunableParamsAsRunTimeParams(S, names) \
    ssCallGenericFcn(S, SS_GENERIC_REG_TUNABLE_AS_RUNTIME, 0, (void *)(names))
#define ssSetSimulinkVersionGeneratedIn(S, version) \
    ssCallGenericFcn(S, SS_GENERIC_VERSION_GENERATED_IN, 0, (void *)(version))

/* The values the host left for the port request it is making. */
#define ssGetPortRequestValue(S) ((S)->mdlInfo->portRequestValue)
#define ssGetPortRequestDims(S) ((S)->mdlInfo->portRequestDims)
#define ssGetPortRequestSampleTime(S) ((S)->mdlInfo->portRequestSampleTime)
#define ssGetPortRequestOffsetTime(S) ((S)->mdlInfo->portRequestOffsetTime)

/* ---- method slots --------------------------------------------------------- */

/* Where a slot lives; null when the record lacks the slot's table. */
static inline ssAnyMethod *ssMethodSlotLocation(const SimStruct *S, ssMethodSlot slot)
{
    int k = (int)slot;
    if (k < 0 || k >= SS_SLOT_COUNT) {
        return NULL;
    }
    if (k < SS_RECORD_SLOT_COUNT) {
        return (ssAnyMethod *)&S->methods[k];
    }
    if (S->methods2 == NULL) {
        return NULL;
    }
    k -= SS_RECORD_SLOT_COUNT;
    if (k < SS_SECOND_TABLE_SLOT_COUNT) {
        return &S->methods2->slots[k];
    }
    if (S->methods2->methods3 == NULL) {
        return NULL;
    }
    return &S->methods2->methods3->slots[k - SS_SECOND_TABLE_SLOT_COUNT];
}

/* The method in a slot; null for an empty slot and for one whose table the
 * record lacks. */
static inline ssAnyMethod ssGetMethodSlot(const SimStruct *S, ssMethodSlot slot)
{
    ssAnyMethod *at = ssMethodSlotLocation(S, slot);
    return at != NULL ? *at : (ssAnyMethod)NULL;
}

/* Puts a method into a slot: 1, or 0 with nothing written when the record
 * lacks the slot's table. */
static inline int ssSetMethodSlot(SimStruct *S, ssMethodSlot slot, ssAnyMethod method)
{
    ssAnyMethod *at = ssMethodSlotLocation(S, slot);
    if (at == NULL) {
        return 0;
    }
    *at = method;
    return 1;
}

/* clang-format on */

#ifdef __cplusplus
}
#endif

#endif
