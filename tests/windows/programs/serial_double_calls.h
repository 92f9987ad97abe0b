// Forced (gcc -include) into a test build of link/port/port_win32.cpp: the
// serial calls that file makes go to the double in serial_double.cpp, and
// the file itself is built as the product builds it. windows.h is read
// first, with the real names; every later use of these names is the
// double's.
#pragma once

#include "serial_double.h"

#define CreateFileA doubleCreateFileA
#define SetupComm doubleSetupComm
#define PurgeComm doublePurgeComm
#define GetCommState doubleGetCommState
#define SetCommState doubleSetCommState
#define SetCommTimeouts doubleSetCommTimeouts
#define ClearCommError doubleClearCommError
#define WriteFile doubleWriteFile
#define ReadFile doubleReadFile
#define CloseHandle doubleCloseHandle
