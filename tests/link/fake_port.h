// A serial backend of the tests' own, for the faults a pseudo-terminal
// cannot produce on demand: refused line settings or time-outs, short
// writes, writes and reads that fail. Linked in place of the POSIX backend;
// a test sets `fakePort` up and reads back what the link did.
#pragma once

#include <string>
#include <vector>

#include "port/port.h"

struct FakeWrite {
    int offset;  // of the first byte asked for, within the bytes written so far
    int count;   // bytes asked for
};

struct FakePort {
    // Behaviour.
    PortHandle handle = 7;          // what portOpen returns
    bool openFails = false;
    bool lineSettingsRefused = false;
    bool timeoutsRefused = false;
    int failingWrites = 0;          // this many writes fail first (-1: every one)
    int maxBytesPerWrite = 1 << 20; // larger writes are cut short to this
    bool writesTakeNothing = false; // every write succeeds with 0 bytes
    std::string input;              // bytes the device has sent, read in order
    int failingReads = 0;           // this many reads fail first (-1: every one)
    bool readsFailWhenEmpty = false;// once `input` is used up, reads fail
    int silentReadsPerByte = 0;     // each byte of `input` comes after this many empty reads

    // What the link did.
    std::string output;             // bytes written
    std::vector<FakeWrite> writes;  // every write call that succeeded
    int writeCalls = 0;
    int readCalls = 0;
    int silentReadsDone = 0;
    std::vector<PortHandle> closed;
};

extern FakePort fakePort;
