// The trailer of the block's method file in every build that has the
// project's own entry: included once, at the end of block_methods.cpp (or
// by a stand-in of the host's trailer), where the methods' names are in
// scope. It makes blockMethod() of them, as the host's own trailer takes
// them by their names: a method whose MDL_ switch the file does not define
// is left out, and its slot stays empty.
#pragma once

#include "block_methods.h"
#include "block_texts.h"

#if !defined(S_FUNCTION_NAME) || !defined(S_FUNCTION_LEVEL)
#error "the method file names the block (S_FUNCTION_NAME, S_FUNCTION_LEVEL) before its trailer"
#endif
#if S_FUNCTION_LEVEL != 2
#error "the entry serves a level-2 S-function"
#endif

// The entry tests a handed-over record's name against BLOCK_NAME; it must
// be the name the method file gives the block.
#define GYROTAP_TEXT_OF(name) #name
#define GYROTAP_NAME_TEXT(name) GYROTAP_TEXT_OF(name)
static constexpr bool sameText(const char *a, const char *b)
{
    return *a == *b && (*a == '\0' || sameText(a + 1, b + 1));
}
static_assert(sameText(GYROTAP_NAME_TEXT(S_FUNCTION_NAME), BLOCK_NAME),
              "S_FUNCTION_NAME is the block's name of block_texts.h");

ssAnyMethod blockMethod(ssMethodSlot slot)
{
    switch (slot) {
    case SS_SLOT_INITIALIZE_SIZES:
        return asSlotMethod<ssMethod>(mdlInitializeSizes);
    case SS_SLOT_INITIALIZE_SAMPLE_TIMES:
        return asSlotMethod<ssMethod>(mdlInitializeSampleTimes);
    case SS_SLOT_OUTPUTS:
        return asSlotMethod<ssTaskMethod>(mdlOutputs);
    case SS_SLOT_TERMINATE:
        return asSlotMethod<ssMethod>(mdlTerminate);
#if defined(MDL_CHECK_PARAMETERS)
    case SS_SLOT_CHECK_PARAMETERS:
        return asSlotMethod<ssMethod>(mdlCheckParameters);
#endif
#if defined(MDL_INITIALIZE_CONDITIONS)
    case SS_SLOT_INITIALIZE_CONDITIONS:
        return asSlotMethod<ssMethod>(mdlInitializeConditions);
#endif
#if defined(MDL_START)
    case SS_SLOT_START:
        return asSlotMethod<ssMethod>(mdlStart);
#endif
#if defined(MDL_UPDATE)
    case SS_SLOT_UPDATE:
        return asSlotMethod<ssTaskMethod>(mdlUpdate);
#endif
#if defined(MDL_SET_WORK_WIDTHS)
    case SS_SLOT_SET_WORK_WIDTHS:
        return asSlotMethod<ssMethod>(mdlSetWorkWidths);
#endif
#if defined(MDL_SET_INPUT_PORT_DATA_TYPE)
    case SS_SLOT_SET_INPUT_PORT_DATA_TYPE:
        return asSlotMethod<ssPortValueMethod>(mdlSetInputPortDataType);
#endif
#if defined(MDL_SET_OUTPUT_PORT_DATA_TYPE)
    case SS_SLOT_SET_OUTPUT_PORT_DATA_TYPE:
        return asSlotMethod<ssPortValueMethod>(mdlSetOutputPortDataType);
#endif
#if defined(MDL_SET_DEFAULT_PORT_DATA_TYPES)
    case SS_SLOT_SET_DEFAULT_PORT_DATA_TYPES:
        return asSlotMethod<ssMethod>(mdlSetDefaultPortDataTypes);
#endif
#if defined(MDL_GET_TIME_OF_NEXT_VAR_HIT)
    case SS_SLOT_GET_TIME_OF_NEXT_VAR_HIT:
        return asSlotMethod<ssMethod>(mdlGetTimeOfNextVarHit);
#endif
#if defined(MDL_ZERO_CROSSINGS)
    case SS_SLOT_ZERO_CROSSINGS:
        return asSlotMethod<ssMethod>(mdlZeroCrossings);
#endif
    default:
        return NULL;
    }
}
