// `gyrotap-check probe N`: opens COM N exactly as the block's start does
// (the link's own open, line settings, lock and greeting), then makes a few
// exchanges as the block's steps do, and says in one verdict line whether
// the device answers like the gyro, and if not, why.

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "escape.h"
#include "os.h"
#include "port_info.h"
#include "progress_line.h"
#include "statistics.h"

namespace gcheck {

namespace {

using portinfo::describeDevicePath;
using portinfo::setupFailureReason;
using portinfo::systemErrorText;
using text::counted;
using text::escaped;
using text::quoted;

// Milliseconds: "0.05 ms", "1.70 ms", "261.5 ms". A pseudo-terminal
// answers within microseconds, a USB adapter within a few milliseconds:
// two decimals tell both apart.
std::string milliseconds(double ms)
{
    char text[64];
    std::snprintf(text, sizeof text, ms < 10.0 ? "%.2f ms" : "%.1f ms", ms);
    return text;
}

// The exchange's wait for a reply, as the verdicts name it.
const std::string REPLY_WAIT = portinfo::secondsText(EXCHANGE_DEVICE_WAIT_MS);

struct Verdict {
    std::string heading;  // "COM5 (/dev/ttyACM0)"
    std::string also;     // what every verdict adds: others that have the device open
    int say(const std::string &text, int status) const
    {
        std::printf("%s: %s%s\n", heading.c_str(), text.c_str(), also.c_str());
        std::fflush(stdout);
        return status;
    }
};

// Who else claims the device, said before it is opened: a process that
// has it open without its lock shares the line with the block, and one
// named by a live UUCP lock file (minicom's) is using it, which the probe
// honours as such programs do; the block's start looks at no such file.
// Returns the verdict's status when the probe goes no further, else -1.
int sayClaims(int port, Verdict *verdict)
{
    portinfo::PortClaims claims = portinfo::portClaims(port);
    if (!claims.unlockedOpeners.empty()) {
        std::string who = portinfo::processNames(claims.unlockedOpeners);
        bool one = claims.unlockedOpeners.size() == 1;
        std::printf("warning: the device is open in %s, which %s no lock: the block would share "
                    "the line with %s, and a reply %s reads is lost to the block; close %s "
                    "first\n",
                    who.c_str(), one ? "takes" : "take", one ? "it" : "them", one ? "it" : "one",
                    one ? "it" : "them");
        verdict->also = "; it is open in " + who + " too, without a lock";
    }
    if (claims.lockFile.empty()) {
        return -1;
    }
    std::string file = escaped(claims.lockFile);
    if (claims.lockUnreadable) {
        std::printf("note: the lock file %s is there, but this user may not read it\n",
                    file.c_str());
        return -1;
    }
    if (!claims.lockAlive) {
        std::printf("note: the lock file %s names %s, which has ended: a stale lock, left as it "
                    "is\n",
                    file.c_str(),
                    claims.lockPid > 0 ? ("process " + std::to_string(claims.lockPid)).c_str()
                                       : "no process");
        return -1;
    }
    std::printf("the block's start would open it all the same (it looks at no lock file) and "
                "share the line with that process\n");
    return verdict->say("locked by " + portinfo::processNames({claims.lockPid}) +
                            " in its lock file " + file +
                            ": close that program first; the probe leaves a locked line alone",
                        EXIT_TROUBLE);
}

// Ctrl-C while the exchanges go on ends them after the one under way, and
// the verdict is that of the exchanges made, as ping gives its figures; a
// second Ctrl-C ends the program at once.
volatile std::sig_atomic_t interrupted = 0;

extern "C" void takeInterruption(int signal)
{
    interrupted = 1;
    std::signal(signal, SIG_DFL);
}

// Runs `work`, a wait of the block's start, shown on a terminal while it
// lasts with the time left ("letting the device settle, 6.4 s left"),
// erased when it goes.
template <class Work>
void showWait(const std::string &text, int totalMs, Work work)
{
    ProgressLine line;
    if (os::stderrIsTerminal()) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(totalMs);
        line.start(100, [text, end]() -> std::vector<std::string> {
            double left =
                std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
            char shown[512];
            std::snprintf(shown, sizeof shown, "%s, %.1f s left", text.c_str(),
                          left < 0 ? 0.0 : left);
            return {shown};
        });
    }
    work();
}

void settle(const char *what, int ms)
{
    showWait(what, ms, [ms] { portSleep(ms); });
}

// What the exchanges made tell, counted as each is made, for the verdict.
struct Tally {
    long count = 0;
    long neverQuiet = 0;  // no request: the line never went quiet
    long notReadings = 0;
    long silent = 0;    // nothing came within the wait
    long unended = 0;   // readings whose line did not end within the wait
    long notTaken = 0;  // readings that came but were not taken
    long dropped = 0;   // bytes that answered no request
    NotTaken firstNotTaken = TAKEN;
    std::string example;             // the first reply that was no reading
    std::vector<double> roundTrips;  // of the readings, in milliseconds
};

// Why a reading was not taken, as the log says it.
const char *notTakenReason(NotTaken notTaken)
{
    switch (notTaken) {
    case NOT_TAKEN_ANOTHER_LINE:
        return "another line came with it";
    case NOT_TAKEN_LATE:
        return "it came later than any reply of this run";
    case TAKEN:
        break;
    }
    return "";
}

// The exchange's line: what went, what came and what it means; counted
// for the verdict.
void showExchange(long number, const SampleTransfer &transfer, Tally *tally)
{
    std::string reply(transfer.reply, (size_t)transfer.replyLength);
    // The device's own round trip: from the request to its reply's end.
    double roundTripMs = (double)transfer.roundTripUs / 1000.0;
    std::string line = "exchange " + std::to_string(number) + ": ";
    if (transfer.neverQuiet != 0) {
        line += "not sent: the device sent without pause for " + REPLY_WAIT;
    } else if (transfer.requestSent == 0) {
        line += "the device took not all of " + quoted(transfer.request) + " within " + REPLY_WAIT;
    } else if (reply.empty()) {
        line += "sent " + quoted(transfer.request) + ", nothing came within " + REPLY_WAIT;
    } else {
        line += "sent " + quoted(transfer.request) + ", received " + quoted(reply) + " in " +
                milliseconds(roundTripMs);
    }
    if (transfer.replyIsReading != 0) {
        double rate = NAN;
        double angle = NAN;
        decodeReply(transfer.reply, transfer.replyLength, &rate, &angle);
        char values[128];
        std::snprintf(values, sizeof values, ": rate %f deg/s, angle %f deg", rate,
                      wrapAngle(angle));
        line += values;
        tally->roundTrips.push_back(roundTripMs);
        tally->unended += transfer.replyUnended != 0 ? 1 : 0;
    } else {
        tally->notReadings++;
        if (transfer.notTaken != TAKEN) {
            line += std::string(": reading not taken: ") + notTakenReason(transfer.notTaken);
            tally->firstNotTaken = tally->notTaken == 0 ? transfer.notTaken : tally->firstNotTaken;
            tally->notTaken++;
        } else {
            line += ": no reading";
            tally->silent += reply.empty() ? 1 : 0;
            tally->example = tally->example.empty() ? reply : tally->example;
        }
    }
    int dropped = droppedBytes(&transfer);
    if (dropped > 0) {
        line += "; dropped " + counted(dropped, "byte") + " that answered no request";
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    tally->count++;
    tally->neverQuiet += transfer.neverQuiet != 0 ? 1 : 0;
    tally->dropped += dropped;
}

// The verdict over all exchanges made.
int judgeExchanges(const Verdict &verdict, const Tally &tally)
{
    if (tally.neverQuiet > 0) {
        return verdict.say("the device sends unasked lines without pause: the line never went "
                           "quiet for " +
                               std::to_string(tally.neverQuiet) + " of " +
                               std::to_string(tally.count) +
                               " requests, so no reading can be told apart (is it left in a "
                               "streaming mode?)",
                           EXIT_TROUBLE);
    }
    std::string of = " of " + std::to_string(tally.count);
    if (tally.notReadings == 0) {
        std::string text = "answers like a gyro: " + std::to_string(tally.count) + of +
                           " replies were readings; round trip " +
                           milliseconds(stats::median(tally.roundTrips)) + " median, " +
                           milliseconds(stats::maximum(tally.roundTrips)) + " max";
        if (tally.unended > 0) {
            text += "; " + std::to_string(tally.unended) + of +
                    " replies had no line feed, so each waited out the " + REPLY_WAIT;
        }
        if (tally.dropped > 0) {
            text +=
                "; " + counted(tally.dropped, "byte") + " that answered no request were dropped";
        }
        return verdict.say(text, EXIT_FINE);
    }
    if (tally.silent == tally.notReadings) {
        return verdict.say("no reply within " + REPLY_WAIT + " to " + std::to_string(tally.silent) +
                               of + " requests",
                           EXIT_TROUBLE);
    }
    if (tally.notTaken > 0) {
        // Readings that came, but could not be told to be their request's.
        std::string text = std::to_string(tally.notTaken) + of + " readings were not taken (" +
                           notTakenReason(tally.firstNotTaken) + ")";
        long others = tally.notReadings - tally.notTaken;
        if (others > 0) {
            text += "; " + std::to_string(others) + " more replies were no readings";
        }
        return verdict.say(text, EXIT_TROUBLE);
    }
    std::string text = std::to_string(tally.notReadings) + of +
                       " replies were not readings, e.g. " + quoted(tally.example);
    if (tally.silent > 0) {
        text += " (" + std::to_string(tally.silent) + " of them nothing at all)";
    }
    return verdict.say(text, EXIT_TROUBLE);
}

}  // namespace

int probeCommand(const ProbeOptions &options)
{
    char path[64];
    portFormatDevicePath(options.port, path, sizeof path);
    // A link's target comes from outside: escaped.
    Verdict verdict{
        "COM" + std::to_string(options.port) + " (" + escaped(describeDevicePath(path)) + ")", ""};
    std::printf("probing %s as the block opens it: %d baud, 8 data bits, one stop bit, locked "
                "for this process alone\n",
                verdict.heading.c_str(), LINK_BAUD_RATE);
    int claimed = sayClaims(options.port, &verdict);
    if (claimed >= 0) {
        return claimed;
    }

    PortHandle port = PORT_NOT_OPEN;
    int systemError = 0;
    SetupOutcome opened = openConfiguredPort(path, &port, &systemError);
    if (opened != SETUP_DONE) {
        std::printf("the block's start logs \"fopen failure %d\" here\n", (int)opened);
        return verdict.say(setupFailureReason(opened, systemError, path), EXIT_TROUBLE);
    }
    std::printf("opened (the block's log would say \"fopen success %d\")\n",
                portHandleNumber(port));

    if (options.quick) {
        std::printf("--quick: no pauses before and after the greeting; a real device may not be "
                    "ready for them\n");
    } else {
        settle("letting the device boot before the greeting", SETTLE_BEFORE_GREETING_MS);
    }

    adoptLinkPort(port);
    char answer[GREETING_REPLY_MAX_BYTES + 1];
    int answerLength = 0;
    TransferOutcome greeted = TRANSFER_DONE;
    showWait("sent the greeting, waiting for its answer", SETUP_DEVICE_WAIT_MS,
             [&] { greeted = greetDevice(answer, &answerLength); });
    std::string answered(answer, (size_t)answerLength);
    if (greeted != TRANSFER_DONE) {
        int error = portLastError();
        releaseLinkPort();
        std::printf("the block's start logs \"fopen failure %d\" here\n",
                    (int)SETUP_GREETING_UNANSWERED);
        if (greeted == TRANSFER_LOST) {
            return verdict.say("the port failed during the greeting (" + systemErrorText(error) +
                                   "): the device has gone away",
                               EXIT_TROUBLE);
        }
        std::string text = setupFailureReason(SETUP_GREETING_UNANSWERED, error, path);
        if (!answered.empty()) {
            text += "; it sent " + quoted(answered) + " but no line feed";
        }
        return verdict.say(text, EXIT_TROUBLE);
    }
    std::printf("greeting %s answered: %s\n", quoted(GREETING).c_str(), quoted(answered).c_str());
    std::printf("each angle below is the device's, as debug.txt logs it; the block's angle "
                "output is relative to the first reading of its run\n");
    if (!options.quick) {
        settle("letting the device settle after the greeting", SETTLE_AFTER_GREETING_MS);
    }

    Tally tally;
    interrupted = 0;
    std::signal(SIGINT, takeInterruption);
    for (long number = 1; number <= options.exchanges; ++number) {
        if (interrupted != 0) {
            std::printf("interrupted by SIGINT after %ld of %ld exchanges\n", number - 1,
                        options.exchanges);
            break;
        }
        SampleTransfer transfer;
        sendRequest(options.command, &transfer);
        receiveReply(&transfer);
        if (transfer.outcome == TRANSFER_LOST) {
            int error = portLastError();
            releaseLinkPort();
            std::printf("exchange %ld: sent %s: the port failed\n", number,
                        quoted(transfer.request).c_str());
            return verdict.say("the port failed at exchange " + std::to_string(number) + " of " +
                                   std::to_string(options.exchanges) + " (" +
                                   systemErrorText(error) + "): the device has gone away",
                               EXIT_TROUBLE);
        }
        showExchange(number, transfer, &tally);
    }
    std::signal(SIGINT, SIG_DFL);
    releaseLinkPort();
    if (tally.count == 0) {
        return verdict.say("interrupted before the first exchange", EXIT_TROUBLE);
    }
    return judgeExchanges(verdict, tally);
}

}  // namespace gcheck
