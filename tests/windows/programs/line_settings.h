// The serial line settings as the Windows test programs see them: an empty
// record to read a driver's settings into, and the record the link must
// leave from one the driver reported.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string.h>

// Zeroed, with its length set, as GetCommState wants it.
inline DCB emptyLineSettings()
{
    DCB dcb;
    memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    return dcb;
}

// What the driver must hold once the link has set the line up: 115200
// baud, binary, no parity check, 8 data bits and one stop bit, and every
// other member as the driver reported it.
inline DCB linkLineSettingsFrom(const DCB &reported)
{
    DCB dcb = reported;
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = 115200;
    dcb.fBinary = 1;
    dcb.fParity = 0;
    dcb.ByteSize = 8;
    dcb.StopBits = ONESTOPBIT;
    return dcb;
}
