// The initialisation request: after its arguments have passed, the host's
// own record (handed over in the second right-hand argument) gets the
// block's methods, or a scratch record is built for a sizes query; either
// way the block declares itself in it and the record's sizes words go back
// as a column.

#include <stdint.h>
#include <string.h>

#include "block_methods.h"
#include "block_texts.h"
#include "mex_entry.h"
#include "simstruc.h"

static const size_t HANDOVER_ROWS = 3;
static const int HANDOVER_ARGUMENT = 1;

static const int SIZES_COLUMN_ROWS = SS_SIZES_WORD_COUNT;

// Sizes words the column gives unsigned.
static const int UNSIGNED_SIZES_WORDS[] = {15, 16, 17, 18, SS_SIZE_OPTIONS};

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
    if (pr == NULL || !(pr[2] == (double)SS_RECORD_VERSION)) {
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

static void raiseNameMismatch(const char *recordName)
{
    mxArray *arguments[3] = {mxCreateString(ID_NAME_MISMATCH), mxCreateString(BLOCK_NAME),
                             mxCreateString(recordName != NULL ? recordName : "")};
    raiseHostError(arguments, 3);
}

// Every method the block has goes into its slot, and no other slot is
// written. A record without a second table has nowhere to take
// mdlSetDefaultPortDataTypes; the request for it is then answered as a
// method the block lacks.
static void installBlockMethods(SimStruct *S)
{
    for (int k = 0; k < SS_SLOT_COUNT; k++) {
        ssMethodSlot slot = (ssMethodSlot)k;
        ssAnyMethod method = blockMethod(slot);
        if (method != NULL) {
            ssSetMethodSlot(S, slot, method);
        }
    }
}

// Declares the block in the record and hands back its sizes: a 40-by-1
// column of the sizes words, signed but for the words the host reads as
// unsigned.
static void declareAndReturnSizes(SimStruct *S, mxArray *plhs[])
{
    ssSetRecordVersion(S, SS_RECORD_VERSION);
    if (ssGetHostFilledSlot(S) != NULL && ssHasGenericFcn(S)) {
        ssCallGenericFcn(S, SS_GENERIC_MODULE_TAKES_RECORD, 1, NULL);
    }
    // The block's own mdlInitializeSizes, not the slot's. A parameter check
    // that fails in here leaves its error status for the host to read; it
    // is not raised.
    ssMethod initializeSizes = (ssMethod)blockMethod(SS_SLOT_INITIALIZE_SIZES);
    initializeSizes(S);

    mxArray *column = mxCreateDoubleMatrix_700(SIZES_COLUMN_ROWS, 1, mxREAL);
    plhs[0] = column;
    double *pr = column != NULL ? mxGetPr(column) : NULL;
    if (pr != NULL) {
        for (int k = 0; k < SIZES_COLUMN_ROWS; k++) {
            pr[k] = (double)ssGetSizesWord(S, k);
        }
    }
    // The bit goes in after the signed copy, so only the unsigned words
    // rewritten below show it: the host reads element 23 with the bit.
    ssSetOptions(S, ssGetOptions(S) | SS_OPTION_DECLARED_BY_MODULE);
    if (pr != NULL) {
        for (int k : UNSIGNED_SIZES_WORDS) {
            pr[k] = (double)(uint32_t)ssGetSizesWord(S, k);
        }
    }
}

void handleInitRequest(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    if (!initArgumentsPass(nlhs, nrhs, prhs)) {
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
