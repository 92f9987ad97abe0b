// Which reply is whose. The device answers each request with one line, in
// order, within the time it has shown in this run or never. The link
// learns that time from the run's replies, the reply window, and judges
// each line by it:
//
//   - a request goes out only when no earlier one can still be answered:
//     a reply that missed its step's wait is waited for, until it comes or
//     until REPLY_LATEST_MS after its request;
//   - after anything that answers no request (a garbled line, an unasked
//     line, two lines for one request) the line must first go quiet for
//     the device's quiet span;
//   - the reply is the line that comes within the window. A line sooner
//     than the device's fastest reply is no reply to this request but an
//     earlier line come late, unless nothing else comes within the window
//     (the device has become faster); a second line within the window
//     means the first may not be the reply, and the step is NaN. A line
//     long after the window, when the request before went unanswered, may
//     be that request's: NaN too;
//   - a step waits after its reply no longer than the window's end, so a
//     device whose replies take the same time every step waits for nothing
//     but its reply, and a jittery one for its own slowest reply.
//
// The machine's states and events are in reply_sync.h; syncOn is the one
// place that moves it.

#include "reply_sync.h"

#include <stdio.h>
#include <string.h>

#include "link_internal.h"

// ---- the machine --------------------------------------------------------------

static SyncState nextState(SyncState state, SyncEvent event)
{
    switch (event) {
    case SYNC_REQUEST_SENT:
    case SYNC_REPLY_MISSED:
    case SYNC_REPLY_ORPHANED:
        return SYNC_OWED;
    case SYNC_REPLY_TAKEN:
    case SYNC_LATE_REPLY:
    case SYNC_HORIZON:
    case SYNC_QUIET:
        return SYNC_CLEAR;
    case SYNC_REQUEST_CUT:
    case SYNC_REPLY_DOUBTED:
    case SYNC_LATE_GARBLE:
        return SYNC_IN_DOUBT;
    case SYNC_UNASKED_LINE:
        // A stream stays one; anything else now waits for quiet.
        return state == SYNC_STREAMING ? SYNC_STREAMING : SYNC_IN_DOUBT;
    case SYNC_NEVER_QUIET:
        return SYNC_STREAMING;
    }
    return state;
}

void syncOn(LinkSync *sync, SyncEvent event)
{
    if (event == SYNC_REQUEST_SENT) {
        sync->owedSinceMs = portSteadyMs();
    }
    // A request is answered by whatever came for it; one whose horizon
    // passed without a line is not, and a line long after the next one's
    // window may then be its.
    if (event == SYNC_HORIZON) {
        sync->unanswered = 1;
    } else if (event == SYNC_REPLY_TAKEN || event == SYNC_REPLY_DOUBTED ||
               event == SYNC_LATE_REPLY || event == SYNC_LATE_GARBLE) {
        sync->unanswered = 0;
    }
    sync->state = nextState(sync->state, event);
}

void syncAfterGreeting(LinkSync *sync)
{
    sync->state = SYNC_IN_DOUBT;
}

// ---- the reply window -----------------------------------------------------------

int windowKnown(const ReplyWindow *window)
{
    return window->count >= WINDOW_KNOWN_AFTER;
}

int64_t windowLowUs(const ReplyWindow *window)
{
    int64_t low = 0;
    for (int k = 0; k < window->count; k++) {
        if (k == 0 || window->roundTripsUs[k] < low) {
            low = window->roundTripsUs[k];
        }
    }
    return low;
}

int64_t windowHighUs(const ReplyWindow *window)
{
    int64_t slowest = 0;
    int64_t butOne = 0;
    for (int k = 0; k < window->count; k++) {
        int64_t trip = window->roundTripsUs[k];
        if (trip > slowest) {
            butOne = slowest;
            slowest = trip;
        } else if (trip > butOne) {
            butOne = trip;
        }
    }
    return window->count >= 2 && slowest > WINDOW_OUTLIER_FACTOR * butOne ? butOne : slowest;
}

void teachWindow(ReplyWindow *window, int64_t roundTripUs)
{
    window->roundTripsUs[window->next] = roundTripUs;
    window->next = (window->next + 1) % WINDOW_REPLIES;
    if (window->count < WINDOW_REPLIES) {
        window->count++;
    }
}

int quietSpanMs(const LinkSync *sync)
{
    int64_t span = 2 * windowHighUs(&sync->window) / 1000 + 1;
    if (span < LINE_QUIET_MS) {
        return LINE_QUIET_MS;
    }
    return span > QUIET_SPAN_MAX_MS ? QUIET_SPAN_MAX_MS : (int)span;
}

// How finely the window can tell one time from another: the clock's and
// the scheduler's blur, a millisecond or an eighth of the fastest reply. A
// device whose replies spread less than that has steady timing.
static int64_t windowBlurUs(const LinkSync *sync)
{
    int64_t eighth = windowLowUs(&sync->window) / 8;
    return eighth > 1000 ? eighth : 1000;
}

// A line sooner than this after its request came sooner than this device
// answers: before its fastest recent reply, by more than the blur, so that
// a steady device's own replies never fall before it.
static int64_t earlyEdgeUs(const LinkSync *sync)
{
    return windowLowUs(&sync->window) - windowBlurUs(sync);
}

// A line this long after its request came later than this device answers:
// past its slowest recent reply by more than a quiet span.
static int64_t lateEdgeUs(const LinkSync *sync)
{
    return windowHighUs(&sync->window) + (int64_t)quietSpanMs(sync) * 1000;
}

// ---- the port the steps run on -----------------------------------------------

void adoptLinkPort(PortHandle port)
{
    linkState.portHandle = port;
    linkState.sync = linkSyncAtOpen();
}

void releaseLinkPort(void)
{
    if (linkState.portHandle != PORT_NOT_OPEN) {
        portClose(linkState.portHandle);
    }
    adoptLinkPort(PORT_NOT_OPEN);
}

PortHandle linkPort(void)
{
    return linkState.portHandle;
}

// ---- lines and what they are ---------------------------------------------------

static void dropLine(SampleTransfer *transfer, const LineReader *reader, DropKind kind)
{
    transfer->dropped[kind] += reader->lineBytes - reader->lineBeyond;
    transfer->dropped[DROP_OVERLONG] += reader->lineBeyond;
}

// What a reader leaves when a wait ends: part of a line, and bytes read
// beyond the last line. Nothing waits for them, so they are counted as
// dropped with the line's kind.
static void dropWhatIsLeft(SampleTransfer *transfer, LineReader *reader, DropKind kind)
{
    if (endUnfinishedLine(reader)) {
        dropLine(transfer, reader, kind);
    }
    if (hasUnreadBytes(reader)) {
        transfer->dropped[kind] += reader->chunkEnd - reader->chunkAt;
        reader->chunkAt = reader->chunkEnd;
    }
}

static int lineIsEmpty(const LineReader *reader)
{
    return reader->lineLength == 0 && reader->lineBeyond == 0;
}

static int lineIsReading(const LineReader *reader)
{
    return isReadingLine(reader->line, reader->lineLength);
}

// The request's own text as a line, as a device or a half-duplex adapter
// sends it back.
static int isEcho(const char *request, const LineReader *reader)
{
    int length = (int)strlen(request) - 2;  // without its "\r\n"
    return length > 0 && reader->lineLength == length && reader->lineBeyond == 0 &&
           memcmp(reader->line, request, (size_t)length) == 0;
}

static int isLastReading(const LinkSync *sync, const LineReader *reader)
{
    return sync->lastReadingKnown && lineIsReading(reader) &&
           memcmp(reader->line, sync->lastReading, REPLY_DIGITS) == 0;
}

static void rememberReading(LinkSync *sync, const char *line, int length)
{
    if (isReadingLine(line, length)) {
        sync->readingsAtRest =
            sync->lastReadingKnown && memcmp(sync->lastReading, line, REPLY_DIGITS) == 0;
        memcpy(sync->lastReading, line, REPLY_DIGITS);
        sync->lastReadingKnown = 1;
    }
}

// ---- before the request ---------------------------------------------------------

// A line that came before the request: the late reply of the owed one, a
// copy of the last reading or an echo of the last request (each alone
// answers nothing and changes nothing), or a line that answers no request.
// `kind` is what the wait it came in was for.
static void takeLineBeforeRequest(SampleTransfer *transfer, LinkSync *sync,
                                  const LineReader *reader, DropKind kind, int *copies)
{
    if (lineIsEmpty(reader)) {
        dropLine(transfer, reader, kind);
        return;
    }
    if (sync->state == SYNC_OWED) {
        if (lineIsReading(reader)) {
            transfer->lateReplyMs = (int)(portSteadyMs() - sync->owedSinceMs);
            dropLine(transfer, reader, DROP_LATE_REPLY);
            rememberReading(sync, reader->line, reader->lineLength);
            syncOn(sync, SYNC_LATE_REPLY);
        } else {
            dropLine(transfer, reader, kind);
            syncOn(sync, SYNC_LATE_GARBLE);
        }
        return;
    }
    if (isEcho(sync->lastRequest, reader)) {
        dropLine(transfer, reader, DROP_ECHO);
        return;
    }
    dropLine(transfer, reader, kind);
    if (sync->state == SYNC_CLEAR && *copies == 0 && isLastReading(sync, reader)) {
        *copies = 1;  // one copy of the last reading gives the same value either way
        return;
    }
    syncOn(sync, SYNC_UNASKED_LINE);
}

// A stream: what is waiting is dropped; then, if no byte comes for one
// quiet span, the device has stopped and the request may go; a byte
// within it means the device still sends, and the step ends at once.
static int settleAfterStream(SampleTransfer *transfer, LinkSync *sync, LineReader *reader)
{
    int64_t drainUntil = deadlineIn(EXCHANGE_DEVICE_WAIT_MS);
    int copies = 1;
    while (readLine(reader, portSteadyMs())) {
        takeLineBeforeRequest(transfer, sync, reader, DROP_RESYNC, &copies);
        if (msLeft(drainUntil) == 0) {
            return 0;
        }
    }
    int64_t drainedAt = sync->lines.lastInputAt;
    if (readLine(reader, portSteadyMs() + quietSpanMs(sync))) {
        takeLineBeforeRequest(transfer, sync, reader, DROP_RESYNC, &copies);
        return 0;
    }
    if (reader->failed) {
        transfer->outcome = TRANSFER_LOST;
        return 0;
    }
    if (sync->lines.lastInputAt != drainedAt) {
        return 0;  // a byte came: it still sends
    }
    // What is left of a line the stream broke off ends with the quiet.
    dropWhatIsLeft(transfer, reader, DROP_RESYNC);
    syncOn(sync, SYNC_QUIET);
    return 1;
}

// Drops what the device sent before the request and waits, within one
// exchange's wait, until the request may go: at once when the machine is
// clear; when a reply is owed, until it comes or can no longer; in doubt,
// until the line has been quiet for the device's quiet span. Returns 1
// once the request may go.
static int settleBeforeRequest(SampleTransfer *transfer, LinkSync *sync)
{
    LineReader reader;
    startLineReader(&reader, transfer->port, &sync->lines, REPLY_MAX_BYTES, 0);
    if (sync->state != SYNC_CLEAR) {
        transfer->resynchronised = 1;
    }
    if (sync->state == SYNC_STREAMING) {
        if (settleAfterStream(transfer, sync, &reader)) {
            return 1;
        }
        dropWhatIsLeft(transfer, &reader, DROP_RESYNC);
        if (transfer->outcome != TRANSFER_LOST) {
            transfer->outcome = TRANSFER_SILENT;
            transfer->neverQuiet = 1;
        }
        return 0;
    }
    // Input found with nothing in doubt is unasked; after a doubt, all that
    // comes is what the wait for quiet is for.
    DropKind kind = sync->state == SYNC_CLEAR ? DROP_UNASKED : DROP_RESYNC;
    int64_t until = deadlineIn(EXCHANGE_DEVICE_WAIT_MS);
    int copies = 0;
    for (;;) {
        int64_t now = portSteadyMs();
        int64_t horizon = sync->owedSinceMs + REPLY_LATEST_MS;
        if (sync->state == SYNC_OWED && now >= horizon) {
            syncOn(sync, SYNC_HORIZON);
        }
        int64_t quietAt = sync->lines.lastInputAt + quietSpanMs(sync);
        int64_t lookUntil = now;
        if (sync->state == SYNC_OWED) {
            lookUntil = horizon;
        } else if (sync->state == SYNC_IN_DOUBT || hasUnfinishedLine(&reader)) {
            lookUntil = quietAt < until ? quietAt : until;
        }
        if (readLine(&reader, lookUntil)) {
            takeLineBeforeRequest(transfer, sync, &reader, kind, &copies);
            continue;
        }
        now = portSteadyMs();
        if (hasUnfinishedLine(&reader)) {
            // Part of a line: its rest, or quiet to end it, is waited for.
            if (sync->state == SYNC_CLEAR) {
                syncOn(sync, SYNC_UNASKED_LINE);
            }
            if (now >= quietAt && endUnfinishedLine(&reader)) {
                takeLineBeforeRequest(transfer, sync, &reader, kind, &copies);
                continue;
            }
        } else if (sync->state == SYNC_CLEAR) {
            return 1;
        } else if (sync->state == SYNC_IN_DOUBT && now >= quietAt) {
            syncOn(sync, SYNC_QUIET);
            return 1;
        }
        if (sync->state != SYNC_OWED && now >= until) {
            dropWhatIsLeft(transfer, &reader, kind);
            syncOn(sync, SYNC_NEVER_QUIET);
            transfer->outcome = reader.failed ? TRANSFER_LOST : TRANSFER_SILENT;
            transfer->neverQuiet = transfer->outcome != TRANSFER_LOST;
            return 0;
        }
    }
}

void sendRequest(int command, SampleTransfer *transfer)
{
    LinkSync *sync = &linkState.sync;
    memset(transfer, 0, sizeof *transfer);
    transfer->port = linkState.portHandle;
    transfer->outcome = TRANSFER_DONE;
    transfer->notTaken = TAKEN;
    snprintf(transfer->request, sizeof transfer->request, REQUEST_FORMAT, command);
    if (transfer->port == PORT_NOT_OPEN) {
        return;
    }
    if (!settleBeforeRequest(transfer, sync)) {
        return;
    }
    transfer->sentAtUs = portSteadyUs();
    transfer->sentAt = portSteadyMs();
    transfer->deadline = transfer->sentAt + EXCHANGE_DEVICE_WAIT_MS;
    transfer->outcome = sendAll(transfer->port, transfer->request, (int)strlen(transfer->request),
                                transfer->deadline);
    transfer->requestSent = transfer->outcome == TRANSFER_DONE;
    // Part of a request may be with the device, to be answered with the
    // next one's bytes.
    syncOn(sync, transfer->requestSent ? SYNC_REQUEST_SENT : SYNC_REQUEST_CUT);
}

// ---- the reply ---------------------------------------------------------------

// What came for one request while its reply was awaited.
struct ReplyWatch {
    int candidate;       // a line is held as the reply
    int heldBytes;       // its bytes, its line end included
    int early;           // it came sooner than the device's fastest reply
    int weak;            // it is no reading, or came early as the same as the last:
                         // a reading within the watch is the reply instead
    int lateBeyond;      // it came long after the window
    int anotherLine;     // a second, different reading came for the request
    int lineStarted;     // another line had begun when the watch ended
    int unasked;         // a line that was no reading came before or after the reply
    int64_t watchEndUs;  // when the watch for a second line ends, once one is held
    int64_t quietUs;     // the window unknown: the watch ends this long after the last byte
};

// Holds the line as the request's reply, and says until when the line is
// watched for a second one: the window's end, or while the window is not
// known, quiet.
static void holdReply(SampleTransfer *transfer, const LinkSync *sync, const LineReader *reader,
                      int64_t roundTripUs, ReplyWatch *watch)
{
    watch->candidate = 1;
    watch->heldBytes = reader->lineBytes - reader->lineBeyond;
    portLocalTime(&transfer->replyStamp);
    transfer->replyCame = 1;
    transfer->roundTripUs = roundTripUs;
    memcpy(transfer->reply, reader->line, (size_t)reader->lineLength + 1);
    transfer->replyLength = reader->lineLength;
    transfer->dropped[DROP_OVERLONG] += reader->lineBeyond;
    if (watch->lateBeyond) {
        watch->watchEndUs = reader->chunkAtUs;  // NaN already: nothing to watch for
    } else if (transfer->windowUnknown) {
        watch->quietUs = (int64_t)LINE_QUIET_MS * 1000;
    } else {
        watch->watchEndUs = transfer->sentAtUs + windowHighUs(&sync->window);
    }
}

// A line that came after the request, at `roundTripUs` from it.
static void judgeReplyLine(SampleTransfer *transfer, LinkSync *sync, const LineReader *reader,
                           int64_t roundTripUs, ReplyWatch *watch)
{
    if (lineIsEmpty(reader)) {
        dropLine(transfer, reader, DROP_UNASKED);
        return;
    }
    if (isEcho(transfer->request, reader)) {
        dropLine(transfer, reader, DROP_ECHO);
        return;
    }
    int known = !transfer->windowUnknown;
    if (watch->candidate && watch->weak && lineIsReading(reader)) {
        // The junk or the copy of the last reading that came too soon was
        // no reply: this is.
        transfer->dropped[DROP_UNASKED] += watch->heldBytes;
        int unasked = watch->unasked;
        memset(watch, 0, sizeof *watch);
        watch->unasked = unasked;
    }
    if (watch->candidate) {
        // Two readings for one request: which is its own cannot be told,
        // unless the second is a copy of the first, which gives the same
        // value either way. A line that is no reading leaves the reading
        // as it was, and the next request waits for quiet.
        int copy = reader->lineLength == transfer->replyLength &&
                   memcmp(reader->line, transfer->reply, (size_t)reader->lineLength) == 0;
        dropLine(transfer, reader, DROP_UNASKED);
        if (!lineIsReading(reader)) {
            watch->unasked = 1;
        } else if (!copy) {
            watch->anotherLine = 1;
        }
        return;
    }
    if (isEcho(sync->lastRequest, reader)) {
        dropLine(transfer, reader, DROP_ECHO);
        return;
    }
    int early = known && roundTripUs < earlyEdgeUs(sync);
    int late = known && roundTripUs > windowHighUs(&sync->window) + windowBlurUs(sync);
    if ((early || late) && isLastReading(sync, reader) && !sync->readingsAtRest) {
        // The last reading again, outside the window, from a device whose
        // readings change: a copy of it, no reply to this request, which
        // may still come.
        dropLine(transfer, reader, DROP_UNASKED);
        return;
    }
    if (early) {
        // Sooner than this device answers: an earlier line come late, a
        // copy, or junk; or the device has become faster, which only the
        // rest of the window can tell.
        watch->early = 1;
        watch->weak = isLastReading(sync, reader);  // at rest: the same value either way
    }
    // The last reading again from a device whose readings change is this
    // request's reply only if no other reading follows it in the window: a
    // copy, sent again, comes before the reply.
    if (isLastReading(sync, reader) && !sync->readingsAtRest) {
        watch->weak = 1;
    }
    // A line that is no reading, such as the rest of an earlier line, is
    // the reply (a garbled one) only if no reading follows it in time.
    if (!lineIsReading(reader)) {
        watch->weak = 1;
        watch->unasked = 1;
    }
    int afterWindow = sync->window.count > 0 && roundTripUs > lateEdgeUs(sync);
    if (known && afterWindow && !lineIsReading(reader)) {
        // Junk long after the device answers, such as the rest of an
        // earlier line: no reply to this request, whose reply may follow.
        watch->unasked = 1;
        dropLine(transfer, reader, DROP_UNASKED);
        return;
    }
    // Long after the window, while the request before went unanswered:
    // that one's reply, maybe, not this one's.
    if (sync->unanswered && afterWindow) {
        watch->lateBeyond = 1;
    }
    holdReply(transfer, sync, reader, roundTripUs, watch);
}

// Until when the watch for the reply or for a second line goes on, in
// portSteadyMs: the deadline while no line is held. The port's waits are
// whole milliseconds, so the end of a watch is rounded up to one. A device
// with steady timing, whose window is narrower than its blur, waits for
// nothing past its reply: a second line within so short a span comes so
// soon after the next request that the window's lower edge tells it.
static int watchOver(const SampleTransfer *transfer, const LinkSync *sync, const ReplyWatch *watch,
                     int64_t *until)
{
    *until = transfer->deadline;
    if (!watch->candidate) {
        return msLeft(transfer->deadline) == 0;
    }
    int64_t endUs = watch->watchEndUs;
    int steady = windowHighUs(&sync->window) - windowLowUs(&sync->window) < windowBlurUs(sync);
    if (watch->quietUs > 0) {
        endUs = (int64_t)sync->lines.lastInputAt * 1000 + watch->quietUs;
        steady = 0;
    }
    int64_t leftUs = endUs - portSteadyUs();
    if (leftUs <= 0 || watch->anotherLine || (steady && !watch->early)) {
        return 1;
    }
    // The two clocks are one: a millisecond count is the microsecond count
    // over a thousand.
    int64_t end = (endUs + 999) / 1000;
    *until = end < transfer->deadline ? end : transfer->deadline;
    return msLeft(*until) == 0;
}

// What the watch saw decides the step: the held line taken as the reading,
// or not, and what the machine makes of it.
static void settleReply(SampleTransfer *transfer, LinkSync *sync, const ReplyWatch *watch)
{
    int reading = isReadingLine(transfer->reply, transfer->replyLength);
    if (watch->lateBeyond) {
        // Maybe the reply to the request before, which went unanswered;
        // this one's is owed. Nothing is learnt from it.
        transfer->notTaken = reading ? NOT_TAKEN_LATE : TAKEN;
        syncOn(sync, SYNC_REPLY_ORPHANED);
        return;
    }
    if (watch->anotherLine) {
        transfer->notTaken = reading ? NOT_TAKEN_ANOTHER_LINE : TAKEN;
        syncOn(sync, SYNC_REPLY_DOUBTED);
        return;
    }
    if (!reading) {
        syncOn(sync, SYNC_REPLY_DOUBTED);  // a garbled reply, which answered its request
        return;
    }
    transfer->replyIsReading = 1;
    teachWindow(&sync->window, transfer->roundTripUs);
    // What a copy would repeat: the reading taken, not one that was not.
    rememberReading(sync, transfer->reply, transfer->replyLength);
    int doubted = watch->lineStarted || watch->unasked;
    syncOn(sync, doubted ? SYNC_REPLY_DOUBTED : SYNC_REPLY_TAKEN);
}

// The reply's watch; what came of it is the step's, and the request's echo
// may still come while the next one is on its way.
static void watchReply(SampleTransfer *transfer, LinkSync *sync);

void receiveReply(SampleTransfer *transfer)
{
    if (!transfer->requestSent) {
        return;
    }
    watchReply(transfer, &linkState.sync);
    memcpy(linkState.sync.lastRequest, transfer->request, sizeof linkState.sync.lastRequest);
}

static void watchReply(SampleTransfer *transfer, LinkSync *sync)
{
    transfer->windowUnknown = !windowKnown(&sync->window);
    LineReader reader;
    startLineReader(&reader, transfer->port, &sync->lines, REPLY_MAX_BYTES, 0);
    ReplyWatch watch;
    memset(&watch, 0, sizeof watch);
    for (;;) {
        int64_t until = 0;
        int over = watchOver(transfer, sync, &watch, &until);
        int ended = over ? readBufferedLine(&reader) : readLine(&reader, until);
        if (ended) {
            judgeReplyLine(transfer, sync, &reader, reader.chunkAtUs - transfer->sentAtUs, &watch);
            continue;
        }
        if (!over && !watchOver(transfer, sync, &watch, &until)) {
            continue;  // bytes came, and the quiet it waits for moved on
        }
        if (watch.candidate && hasUnfinishedLine(&reader) && msLeft(transfer->deadline) > 0) {
            // Part of another line came within the watch: this request's
            // reply, maybe, after a line that was not. It is judged as the
            // watch's lines are once it has ended, or once the line is quiet.
            int64_t quietAt = sync->lines.lastInputAt + LINE_QUIET_MS;
            int lineEnded =
                readLine(&reader, quietAt < transfer->deadline ? quietAt : transfer->deadline);
            if (!lineEnded && portSteadyMs() < sync->lines.lastInputAt + LINE_QUIET_MS &&
                msLeft(transfer->deadline) > 0) {
                continue;  // more of it came: the quiet moved on
            }
            if (!lineEnded && !endUnfinishedLine(&reader)) {
                continue;
            }
            int wasWeak = watch.weak;
            judgeReplyLine(transfer, sync, &reader, reader.chunkAtUs - transfer->sentAtUs, &watch);
            if (wasWeak && !watch.weak) {
                transfer->replyUnended = !lineEnded;
            }
            continue;
        }
        if (watch.candidate) {
            watch.lineStarted = hasUnfinishedLine(&reader) || hasUnreadBytes(&reader);
            dropWhatIsLeft(transfer, &reader, DROP_UNASKED);
            break;
        }
        // The deadline, and no line held: what came of one is taken as far
        // as it came.
        if (!endUnfinishedLine(&reader)) {
            transfer->outcome = reader.failed ? TRANSFER_LOST : TRANSFER_SILENT;
            syncOn(sync, SYNC_REPLY_MISSED);  // its reply may yet come
            return;
        }
        transfer->replyUnended = 1;
        if (reader.failed) {
            // The port failed until the deadline, part of a line in: gone.
            transfer->outcome = TRANSFER_LOST;
            syncOn(sync, SYNC_REPLY_DOUBTED);
            return;
        }
        judgeReplyLine(transfer, sync, &reader, portSteadyUs() - transfer->sentAtUs, &watch);
        if (!watch.candidate) {
            continue;  // it was dropped; the deadline has come, so the loop ends
        }
        break;
    }
    transfer->outcome = TRANSFER_DONE;
    settleReply(transfer, sync, &watch);
}
