/* GNU Octave keeps its matrix functions in mex.h; a source that asks for
 * the matrix library gets them from there, never from another host's
 * matrix.h further down the include path. */
#ifndef GYROTAP_OCTAVE_MATRIX_H
#define GYROTAP_OCTAVE_MATRIX_H

#include "mex.h"

#endif
