// The block's fourteen methods, which the entry installs in the host's
// record and runs for the host's requests. Each takes the record the host
// passes in.
#pragma once

#include "simstruc.h"

void mdlInitializeSizes(SimStruct *S);
void mdlCheckParameters(SimStruct *S);
void mdlInitializeSampleTimes(SimStruct *S);
void mdlInitializeConditions(SimStruct *S);
void mdlStart(SimStruct *S);
void mdlOutputs(SimStruct *S, int tid);
void mdlUpdate(SimStruct *S, int tid);
void mdlTerminate(SimStruct *S);
void mdlSetWorkWidths(SimStruct *S);
void mdlSetInputPortDataType(SimStruct *S, int port, int dataTypeId);
void mdlSetOutputPortDataType(SimStruct *S, int port, int dataTypeId);
void mdlSetDefaultPortDataTypes(SimStruct *S);
void mdlGetTimeOfNextVarHit(SimStruct *S);
void mdlZeroCrossings(SimStruct *S);

// The block's method for a slot of the host's record, null for a slot the
// block has no method for. The caller converts it back to the slot's type.
ssAnyMethod blockMethod(ssMethodSlot slot);

// A method as a slot holds it; `Method` is the slot's type, so a method of
// another signature does not compile.
template <typename Method>
inline ssAnyMethod asSlotMethod(Method method)
{
    return reinterpret_cast<ssAnyMethod>(method);
}
