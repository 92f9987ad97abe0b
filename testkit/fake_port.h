// A serial backend held in memory, for the faults a pseudo-terminal cannot
// produce on demand (refused line settings or time-outs, short writes,
// writes and reads that fail, a device that paces its bytes) and for
// fuzzing the exchange with any reply at all. Linked in place of the POSIX
// backend, with the fast clock; a test sets `fakePort` up and reads back
// what the link did. The device answers only once a line (the greeting, a
// request) has gone out whole, line feed and all, as the real one does. A
// read or write that finds nothing to do waits out the wait it was given,
// as a real port does, on the fast clock, so that it costs no real time.
#pragma once

#include <string>
#include <vector>

#include "port/port.h"

struct FakeWrite {
    int offset;  // of the first byte asked for, within the bytes written so far
    int count;   // bytes asked for
};

struct FakeRead {
    int count;   // room given
    int waitMs;  // wait given
};

// Bytes the device sends at a time of its own: `atMs` after the
// `afterLine`th line written went out whole (0: after the port opened),
// on the fast clock. Arrivals are delivered in order of their times.
struct FakeArrival {
    int afterLine;
    int atMs;
    std::string bytes;
};

struct FakePort {
    // Behaviour.
    PortHandle handle = 7;  // what portOpen returns
    bool openFails = false;
    bool lineSettingsRefused = false;
    bool timeoutsRefused = false;
    int failingWrites = 0;              // this many writes fail first (-1: every one)
    int maxBytesPerWrite = 1 << 20;     // larger writes are cut short to this
    bool writesTakeNothing = false;     // every write succeeds with 0 bytes after its wait
    int msPerWrittenByte = 0;           // a write takes one byte, this long after the last
    std::string unasked;                // bytes waiting before anything was written
    std::string input;                  // bytes the device sends once a line has gone out whole...
    size_t answerAfter = 0;             // ...with its line feed at or after this many bytes written
    int failingReads = 0;               // this many reads fail first (-1: every one)
    bool readsFailWhenEmpty = false;    // once `input` is used up, reads fail
    int maxBytesPerRead = 1 << 20;      // a read gives at most this many bytes
    int msPerInputByte = 0;             // each byte of `input` comes this long after the last
    int systemError = 0;                // what portLastError reports
    std::vector<FakeArrival> arrivals;  // when not empty: the device's bytes, timed
    // A device that sends faster than the link reads: while not empty, and
    // until `streamsForMs` after the port was opened, every read finds this
    // pattern, repeated, filling the room it has, and takes 1 ms.
    std::string streams;
    int streamsForMs = 0;

    // What the link did.
    std::string output;             // bytes written
    std::vector<FakeWrite> writes;  // every write call that succeeded
    std::vector<FakeRead> reads;    // every read call
    size_t inputRead = 0;           // bytes of `input` read (the rest is still in `input`)
    int writeCalls = 0;
    int readCalls = 0;
    std::vector<PortHandle> closed;
    int64_t openedAtMs = -1;  // fast-clock time of the first call

    // The fake's own working state, kept from call to call; no test sets it.
    int64_t nextInputAtMs = -1;         // fast-clock time of the next byte of `input`
    int64_t nextWriteAtMs = -1;         // when the next byte may be written
    std::vector<int64_t> linesOutAtMs;  // when each written line went out whole
    std::string arrived;                // arrivals due and not read yet
    size_t arrivalsDelivered = 0;       // arrivals delivered, the first of `arrivals`
};

extern FakePort fakePort;
