// A serial backend held in memory, for fuzzing the exchange: the device's
// reply is whatever bytes the fuzzer gives, sent once the request has come
// whole (its line feed written) and served in reads of at most
// maxBytesPerRead, and every byte the link writes is kept. Linked in place of the POSIX backend,
// with the fast clock, so that the link's bounded waits cost no real time.
#pragma once

#include <string>

#include "port/port.h"

struct MemoryPort {
    enum Behaviour {
        ANSWERS,       // reads serve `reply`, then come back empty after the port's wait
        READS_FAIL,    // every read fails: a device that was unplugged after the request
        WRITES_FAIL,   // every write fails: a device unplugged before the request
    };

    // Set before the exchange.
    Behaviour behaviour = ANSWERS;
    int maxBytesPerWrite = 64;  // a write takes at most this many bytes
    int maxBytesPerRead = 1 << 20;  // a read gives at most this many bytes
    std::string reply;

    // What the link did.
    std::string written;
    size_t replyBytesRead = 0;
    int closeCalls = 0;

    void reset(Behaviour b, int bytesPerWrite, std::string bytes)
    {
        behaviour = b;
        maxBytesPerWrite = bytesPerWrite;
        reply = std::move(bytes);
        written.clear();
        replyBytesRead = 0;
        closeCalls = 0;
    }
};

extern MemoryPort memoryPort;

// The handle the fuzzer puts into the link's state as the open port.
constexpr PortHandle MEMORY_PORT_HANDLE = 5;
