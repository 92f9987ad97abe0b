// The block's methods as the project's own entry reaches them. The methods
// are the method file's own (block_methods.cpp, in the host's S-function
// form); at its end, method_table.h hands them over, one for each slot of
// the host's record that the block has a method for.
#pragma once

#include "simstruc.h"

// The block's method for a slot of the host's record; null for a slot the
// block has no method for. The caller converts it back to the slot's type.
ssAnyMethod blockMethod(ssMethodSlot slot);

// A method as a slot holds it. `Method` is the slot's type, so that a method
// of another signature does not compile.
template <typename Method>
inline ssAnyMethod asSlotMethod(Method method)
{
    return reinterpret_cast<ssAnyMethod>(method);
}
