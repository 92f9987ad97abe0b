// The parts of the module's entry, as they call one another:
//
//   mex_entry.cpp          the two exported functions, and how a request's
//                          numbers are read
//   sizes_query.cpp        the initialisation request's argument errors and
//                          the scratch record of a command-line sizes query
//   init_request.cpp       the initialisation request and the host's
//                          handover record
//   run_time_requests.cpp  the run-time requests, one row a request code
#pragma once

#include <stdint.h>

#include "simstruc.h"

// The request code: the fourth right-hand argument of both kinds of call.
static const int REQUEST_CODE_ARGUMENT = 3;

// ---- numbers (mex_entry.cpp) ------------------------------------------------------

// The value truncated toward zero, when a signed 32-bit integer holds it.
int truncateToInt32(double value, int32_t *result);
// The value itself, when it is a whole number a signed 32-bit integer
// holds; -0.0 is 0.
int wholeInt32(double value, int32_t *result);
// The first element of a request-code argument as a double; 0 when there
// is no number to read.
int readRequestValue(const mxArray *arg, double *value);

// ---- the initialisation request (init_request.cpp) ---------------------------------

void handleInitRequest(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

// ---- argument errors and the scratch record (sizes_query.cpp) -----------------------

// 1 when the arguments of an initialisation request pass every test;
// otherwise raises the host's error for the first that fails and, should
// the host's "error" return, answers 0.
int initArgumentsPass(int nlhs, int nrhs, const mxArray *prhs[]);
// Raises the host error that "message" makes of the arguments.
void raiseHostError(mxArray *arguments[], int count);
// A record of the module's own for a sizes query; null when the host's
// allocator fails.
SimStruct *buildScratchRecord(int nrhs, const mxArray *prhs[]);
int setScratchInputPortCount(void *arg, int count);
int setScratchOutputPortCount(void *arg, int count);

// ---- run-time requests (run_time_requests.cpp) ---------------------------------------

void dispatchRunTimeRequest(SimStruct *S, int32_t code);
void reportUnexpectedCall(SimStruct *S, const char *methodName);
