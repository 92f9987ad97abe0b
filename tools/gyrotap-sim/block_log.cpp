#include "block_log.h"

#include <functional>
#include <memory>
#include <vector>

#include "device_protocol.h"
#include "log_reader.h"
#include "log_texts.h"
#include "os.h"
#include "port_info.h"

namespace gsim {

namespace {

// A start's lines are short; this holds the last of them many times over.
const std::size_t TAIL_BYTES = 4096;

struct PhaseLine {
    LogLineKind kind;  // the setup's log line that begins the phase
    std::string text;
    const char *brief;
};

// In the order the setup writes them.
const std::vector<PhaseLine> &phases()
{
    static const std::vector<PhaseLine> known = {
        {LOG_LINE_SETUP_OPENING, "opening the port", "opening"},
        {LOG_LINE_SETUP_SUCCESS, "port open", "open"},
        {LOG_LINE_SETUP_START_SLEEP,
         "letting the device boot (" + portinfo::secondsText(SETTLE_BEFORE_GREETING_MS) + ")",
         "booting"},
        {LOG_LINE_SETUP_END_SLEEP,
         "greeted the device, letting it settle (" +
             portinfo::secondsText(SETTLE_AFTER_GREETING_MS) + ")",
         "settling"},
        {LOG_LINE_SETUP_END_INIT, "settled", "settled"},
    };
    return known;
}

// The block's log read by the link's reader: each whole line (one still
// being written, without its line feed, is left out) handed to `take`,
// from the first line that begins at `from` on. False when the log is no
// regular file or cannot be read.
bool readBlockLog(long long from,
                  const std::function<void(const LogReadLine &, const LogLine &)> &take)
{
    auto reader = std::make_unique<LogReader>();
    LogFileRefusal why{};
    if (!openLogReaderFrom(reader.get(), LOG_FILE_NAME, from, &why)) {
        return false;
    }
    LogReadLine line;
    LogLine parsed;
    while (readLogLine(reader.get(), &line, &parsed)) {
        if (line.ended) {
            take(line, parsed);
        }
    }
    closeLogReader(reader.get());
    return reader->systemError == 0;
}

// The lines that tell why an exchange was NaN, in the order the summary
// names them: the count each adds to, and its words there (none: counted
// with the row before).
struct Cause {
    LogLineKind kind;
    long NanCauses::*count;
    const char *words;
};
const Cause CAUSES[] = {
    {LOG_LINE_INPUT_DROPPED_LATE_REPLY, &NanCauses::lateReply, "with a late reply dropped"},
    {LOG_LINE_INPUT_DROPPED_UNASKED, &NanCauses::unasked, "with unasked lines dropped"},
    {LOG_LINE_INPUT_DROPPED_ECHO, &NanCauses::echo, "with an echo dropped"},
    {LOG_LINE_INPUT_DROPPED_RESYNC, &NanCauses::resync, "while the link resynchronised"},
    {LOG_LINE_READING_NOT_TAKEN_ANOTHER_LINE, &NanCauses::notTaken, "with a reading not taken"},
    {LOG_LINE_READING_NOT_TAKEN_TOO_SOON, &NanCauses::notTaken, nullptr},
    {LOG_LINE_READING_NOT_TAKEN_LATE, &NanCauses::notTaken, nullptr},
    {LOG_LINE_DEVICE_STREAMS, &NanCauses::streams, "with the device sending without pause"},
    {LOG_LINE_PORT_LOST, &NanCauses::portLost, "at which the port was lost"},
};

// Tells one line that follows an exchange line to the counts; false when
// it tells of no cause.
bool countCause(LogLineKind kind, NanCauses *causes)
{
    for (const Cause &cause : CAUSES) {
        if (kind == cause.kind) {
            ++(causes->*cause.count);
            return true;
        }
    }
    return false;
}

// What the setup's lines from some place in the log on say: the handles
// of their success lines, and the first failure line after an opening.
struct SetupLines {
    std::vector<long> handles;
    std::string failure;
    int failureNumber = 0;
};

bool readSetupLines(long long from, SetupLines *found)
{
    bool opening = false;
    return readBlockLog(from, [&](const LogReadLine &line, const LogLine &parsed) {
        if (parsed.kind == LOG_LINE_SETUP_OPENING) {
            opening = true;
        } else if (parsed.kind == LOG_LINE_SETUP_SUCCESS) {
            found->handles.push_back(parsed.handle);
        } else if (opening && found->failureNumber == 0 && logLineSetupFailure(parsed.kind) != 0) {
            // As the summary quotes it: without its CR.
            found->failure = std::string(line.text, line.size - (parsed.crLf ? 1 : 0));
            found->failureNumber = logLineSetupFailure(parsed.kind);
        }
    });
}

}  // namespace

LogMark markBlockLog()
{
    return os::markFile(LOG_FILE_NAME);
}

StartRecord whatTheStartWrote(const LogMark &before, int port)
{
    StartRecord record;
    LogMark now = markBlockLog();
    // Another host in this folder may write the same log meanwhile: its
    // lines tell nothing of this start. A start that set the port up holds
    // it now, in this process; one that did not failed, and its failure
    // line is after where the log stood before it: a start refused the
    // port adds to the log, one that had it emptied the log first.
    bool sameFile = before.exists && before.regular && before.device == now.device &&
                    before.inode == now.inode && now.size >= before.size;
    long long from = sameFile ? before.size : 0;
    SetupLines lines;
    record.written =
        now.exists && now.regular && !now.sameState(before) && readSetupLines(from, &lines);
    if (!record.written) {
        record.whyUnwritten = os::whyFileCannotBeWritten(LOG_FILE_NAME);
        return record;
    }
    record.held = portinfo::thisProcessHoldsPort(port, lines.handles);
    if (!record.held && lines.failureNumber == 0 && from > 0 && readSetupLines(0, &lines)) {
        // Emptied since, and grown past where it stood.
        record.held = portinfo::thisProcessHoldsPort(port, lines.handles);
    }
    if (record.held) {
        return record;
    }
    record.failure = lines.failure;
    record.failureNumber = lines.failureNumber;
    // A start that got the port after this one failed emptied the log.
    record.linesGone = lines.failureNumber == 0;
    return record;
}

bool countNanCauses(NanCauses *causes)
{
    // Only the last start's exchanges count, but for a start that another
    // host in the folder was refused the port at: it adds its lines to
    // this run's (an opening, then "fopen failure 1"), and its exchanges,
    // without a port, are NaN and tell of no cause.
    *causes = NanCauses{};
    NanCauses restarted;
    bool opened = false;  // an opening whose next setup line has not come
    bool inNan = false;
    bool explained = false;
    auto endExchange = [&]() {
        if (inNan && !explained) {
            ++causes->unexplained;
        }
        inNan = false;
        explained = false;
    };
    bool read = readBlockLog(0, [&](const LogReadLine &, const LogLine &parsed) {
        if (parsed.kind == LOG_LINE_SETUP_OPENING) {
            endExchange();
            opened = true;
            restarted = NanCauses{};
            return;
        }
        if (opened && logLineIsSetup(parsed.kind)) {
            opened = false;
            if (parsed.kind != LOG_LINE_SETUP_OPEN_FAILED) {
                *causes = restarted;  // a start of its own: this one's
            }
        }
        if (parsed.kind == LOG_LINE_EXCHANGE) {
            endExchange();
            if (!parsed.reading) {
                inNan = true;
                ++causes->nanExchanges;
                ++restarted.nanExchanges;
            }
            return;
        }
        if (inNan) {
            explained = countCause(parsed.kind, causes) || explained;
            countCause(parsed.kind, &restarted);
        }
    });
    endExchange();
    return read;
}

std::string nanCausesText(const NanCauses &causes)
{
    std::string text;
    for (const Cause &cause : CAUSES) {
        long count = causes.*cause.count;
        if (cause.words != nullptr && count > 0) {
            // The first count names what it counts.
            std::string noun = text.empty() ? (count == 1 ? " exchange" : " exchanges") : "";
            text += (text.empty() ? "" : ", ") + std::to_string(count) + noun + " " + cause.words;
        }
    }
    return text;
}

StartPhase startPhase()
{
    // Only a line that has its end is whole; a line that began before the
    // tail is left out.
    long long size = os::markFile(LOG_FILE_NAME).size;
    long long tail = static_cast<long long>(TAIL_BYTES);
    LogLineKind kind = LOG_LINE_NOT_THE_BLOCKS;
    readBlockLog(size > tail ? size - tail : 0,
                 [&kind](const LogReadLine &, const LogLine &parsed) { kind = parsed.kind; });
    if (logLineSetupFailure(kind) != 0) {
        return {"the port setup failed", "failed"};
    }
    // No log yet, or the previous run's lines before the setup empties it:
    // the first phase.
    const PhaseLine *phase = &phases()[0];
    for (const PhaseLine &known : phases()) {
        phase = kind == known.kind ? &known : phase;
    }
    return {phase->text.c_str(), phase->brief};
}

}  // namespace gsim
