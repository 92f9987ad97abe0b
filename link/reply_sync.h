// Which reply is whose: what the exchanges on one port remember between
// steps, as a state machine, and the device's reply window learned from
// the run. Private to the link; its own tests reach it through
// link_internal.h.
//
// The device answers each request with one line, in order, within the time
// it has shown in this run or never; anything else it sends is unasked.
// A request goes out only when no earlier one can still be answered, and
// the line that answers it is the one that comes within its window.
#pragma once

#include <stdint.h>

#include "device_protocol.h"
#include "transfer.h"

// Where the exchanges on a port stand between two steps.
enum SyncState {
    SYNC_CLEAR,      // nothing owed, nothing in doubt: the next request may go at once
    SYNC_OWED,       // a request went out and its reply has not come; it may until the horizon
    SYNC_IN_DOUBT,   // something came that answers no request: the line must go quiet first
    SYNC_STREAMING,  // the line did not go quiet within a step's wait: no request goes to it
};

// What moves the machine: a request, a line that came and what it was,
// quiet, and the ends of the waits.
enum SyncEvent {
    SYNC_REQUEST_SENT,    // a request went out whole
    SYNC_REQUEST_CUT,     // part of a request went out: the device may answer it with the next
    SYNC_REPLY_TAKEN,     // a reading came alone in its request's window, and was taken
    SYNC_REPLY_DOUBTED,   // the request's window held something else (garbled, a second line)
    SYNC_REPLY_MISSED,    // nothing came within the request's wait
    SYNC_REPLY_ORPHANED,  // a line came long after the window, while the request before
                          // went unanswered: it may be that one's, and this one's is owed
    SYNC_LATE_REPLY,      // a reading came for the owed request before the next request
    SYNC_LATE_GARBLE,     // something else came then
    SYNC_UNASKED_LINE,    // a line came before a request that answers none
    SYNC_HORIZON,         // the owed request can no longer be answered
    SYNC_QUIET,           // no byte for the device's quiet span
    SYNC_NEVER_QUIET,     // the wait for quiet ended without it
};

// The round trips of the run's last replies, from a request going out to
// its reply's line end being read, in microseconds.
struct ReplyWindow {
    int32_t count;  // how many are kept, up to WINDOW_REPLIES
    int32_t next;   // where the next one goes
    int64_t roundTripsUs[WINDOW_REPLIES];
};

struct LinkSync {
    SyncState state;
    int64_t owedSinceMs;             // when the owed request went out (portSteadyMs)
    int32_t unanswered;              // the last request was never answered
    LineMemory lines;                // what the port's lines leave for its next reader
    ReplyWindow window;              // when this device answers
    char lastReading[REPLY_DIGITS];  // the digits of the last reading that came
    int32_t lastReadingKnown;
    int32_t readingsAtRest;                  // the last two readings were the same
    char lastRequest[REQUEST_BUFFER_BYTES];  // the request answered last, for its late echo
};

// A port that has just opened: nothing owed, no doubt, no replies yet.
constexpr LinkSync linkSyncAtOpen()
{
    return LinkSync{SYNC_CLEAR, 0, 0, LineMemory{0, 0}, ReplyWindow{0, 0, {0}}, {0}, 0, 0, {0}};
}

// The one transition function.
void syncOn(LinkSync *sync, SyncEvent event);

// After the greeting's answer: whatever a device that has just booted sends
// next answers no request, so the first request waits for quiet.
void syncAfterGreeting(LinkSync *sync);

// 1 once the window rests on WINDOW_KNOWN_AFTER replies.
int windowKnown(const ReplyWindow *window);
// The fastest and the slowest of the window's round trips; 0 while it is empty.
int64_t windowLowUs(const ReplyWindow *window);
int64_t windowHighUs(const ReplyWindow *window);
// Adds a reply's round trip; the oldest goes once WINDOW_REPLIES are kept.
void teachWindow(ReplyWindow *window, int64_t roundTripUs);

// How long the line must be without a byte to count as quiet: longer than
// the device's own replies take, LINE_QUIET_MS at least.
int quietSpanMs(const LinkSync *sync);
