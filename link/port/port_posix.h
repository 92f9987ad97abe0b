// Pieces of the POSIX serial backend that its tests reach directly.
#pragma once

#include <termios.h>

// Makes the changes to a driver's reported line settings that
// portApplyLineSettings writes back (see the table in port_posix.cpp).
void portPosixLineSettings(struct termios *settings);
