// Transfers over an open port bounded by one deadline, shared by the setup
// and the exchange. A deadline is a time of portSteadyMs(): whatever the
// device does (answer late, trickle, fall silent, go away), a transfer
// returns by then.
#pragma once

#include <stdint.h>

#include "link_steps.h"  // TransferOutcome
#include "port/port.h"

// What the lines of a port leave behind for its next reader.
struct LineMemory {
    int32_t crEnded;      // the last line ended with CR: an LF next is its end too
    int64_t lastInputAt;  // portSteadyMs() of the last read that brought bytes
};

// The deadline `ms` from now.
int64_t deadlineIn(int ms);

// Milliseconds from now until `deadline`, 0 once it has come.
int msLeft(int64_t deadline);

// Writes all `count` bytes, each write starting at the first unsent byte.
TransferOutcome sendAll(PortHandle port, const char *bytes, int count, int64_t deadline);

// The room of one line, and of one read.
constexpr int TRANSFER_LINE_MAX_BYTES = 256;

// Lines as the device sends them. A line ends at LF, at CR or at CR LF;
// the LF after a CR belongs to the line the CR ended, even when it comes in
// a later read or a later exchange. A line longer than its room keeps its
// first `capacity` bytes; the rest is counted, not kept. Reads take what has
// arrived, in blocks, so bytes read beyond a line wait in `chunk` for the
// next readLine.
struct LineReader {
    PortHandle port;
    LineMemory *memory;
    int capacity;      // at most TRANSFER_LINE_MAX_BYTES
    int endsWhenFull;  // a line that fills its room ends there; else it is read to its end
    char chunk[TRANSFER_LINE_MAX_BYTES];
    int chunkAt;
    int chunkEnd;
    int64_t chunkAtUs;  // portSteadyUs() when the chunk was read: when its lines came
    char line[TRANSFER_LINE_MAX_BYTES + 1];  // NUL-terminated; a NUL may be inside
    int lineLength;                          // bytes kept in `line`
    int lineBytes;                           // bytes of the line read so far, its end included
    int lineBeyond;  // bytes of the line beyond its room, counted and not kept
    int lineDone;    // the line in `line` has ended; the next readLine starts a new one
    int failed;      // the last read failed
};

void startLineReader(LineReader *reader, PortHandle port, LineMemory *memory, int capacity,
                     int endsWhenFull);

// Reads on until a line ends (1, the line in reader->line) or `until`
// comes (0; what came of an unfinished line stays in reader->line). An
// `until` that has come already looks only at what is there, without
// waiting.
int readLine(LineReader *reader, int64_t until);

// Like readLine, but only from what has been read already: no call on the
// port, and no wait.
int readBufferedLine(LineReader *reader);

// Takes what came of an unfinished line as a whole one, as when the device
// stops sending before its line end. 1 when there was such a line.
int endUnfinishedLine(LineReader *reader);

// 1 when bytes have been read that no line has taken yet.
int hasUnreadBytes(const LineReader *reader);

// 1 when part of a line has come and its end has not.
int hasUnfinishedLine(const LineReader *reader);
