#include "replay.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

#include "device_protocol.h"
#include "log_lines.h"
#include "cli.h"

namespace vgyro {

namespace {

// No line the block writes is longer; a longer one is not the block's.
const std::size_t LINE_LIMIT = 4096;
const std::size_t NAMED_BYTES = 60;

std::string textOf(LogText text)
{
    return std::string(text.at, text.size);
}

// Prints six decimals, the form in which countsOfLogged compares with the logged text. The buffer
// is ample for what it passes, as its inputs are bounded at 1e6.
std::string fixed(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

}  // namespace

// Takes off or adds one turn per pass, so the angle must be finite. 540 gives 180, and so does
// -180, since the lower end is excluded.
double wrappedAngle(double angle)
{
    while (angle > 180.0) {
        angle -= 360.0;
    }
    while (angle <= -180.0) {
        angle += 360.0;
    }
    return angle;
}

// Works backwards by trial: the logged value gives a nearby count, then each neighbour is decoded
// and printed until one matches the text exactly, because the printed number has lost digits. On
// false, *counts may be half filled.
bool countsOfLogged(const std::string &rateText, double rate, const std::string &angleText,
                    double angle, Counts *counts)
{
    // The bound keeps the rounded counts within their integer types and wrappedAngle() to a few
    // thousand turns; an infinite angle would never leave its loop.
    if (!std::isfinite(rate) || !std::isfinite(angle) || std::fabs(rate) > 1e6 ||
        std::fabs(angle) > 1e6) {
        return false;
    }
    bool rateFound = false;
    long rateNear = std::lround(rate / COUNT_SCALE);
    for (long count = rateNear - 2; count <= rateNear + 2 && !rateFound; ++count) {
        if (count >= INT16_MIN && count <= INT16_MAX &&
            fixed((double)count * COUNT_SCALE) == rateText) {
            counts->rate = (int16_t)count;
            rateFound = true;
        }
    }
    // The log holds the decoded angle wrapped: the count may be of the
    // same direction a turn away.
    bool angleFound = false;
    // The unturned angle goes first, and angleFound keeps a later turn from replacing a match. A
    // logged -179.5 is tried near -179.5, then 180.5, then -539.5.
    for (double turn : {0.0, 360.0, -360.0}) {
        long long angleNear = std::llround((angle + turn) * 1000.0 / COUNT_SCALE);
        for (long long count = angleNear - 3; count <= angleNear + 3 && !angleFound; ++count) {
            double decoded = ((double)count / 1000.0) * COUNT_SCALE;
            if (count >= INT32_MIN && count <= INT32_MAX &&
                fixed(wrappedAngle(decoded)) == angleText) {
                counts->angle = (int32_t)count;
                angleFound = true;
            }
        }
    }
    return rateFound && angleFound;
}

ReplayLog::~ReplayLog()
{
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool ReplayLog::open(const std::string &path, std::string *error)
{
    struct stat status {};
    // The type is tested before fopen(), because opening a FIFO for reading waits for a writer.
    // stat() follows symbolic links, so a link to a regular file passes.
    if (stat(path.c_str(), &status) != 0) {
        *error = "cannot read the log " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        *error = path + " is not a regular file, so not a block's log to replay";
        return false;
    }
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) {
        *error = "cannot read the log " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// One line without its LF; the head of a longer one, its size past the
// limit. *ended: the line had its LF.
bool ReplayLog::readLine(std::string *line, bool *ended)
{
    line->clear();
    *ended = false;
    int c = 0;
    std::size_t size = 0;
    while ((c = std::getc(file_)) != EOF) {
        if (c == '\n') {
            *ended = true;
            break;
        }
        // Keeps at most 4097 characters, one past the limit, so the caller can tell from the size
        // that the line is too long. The rest is read and dropped, which leaves the file at the
        // next line.
        if (size++ < LINE_LIMIT + 1) {
            *line += (char)c;
        }
    }
    // An empty line stops at its LF and still counts; only the file's end with nothing read is no
    // line. A last line without LF is returned with *ended false.
    if (c == EOF && size == 0) {
        return false;
    }
    ++lines_;
    return true;
}

bool ReplayLog::next(ReplayStep *step)
{
    bool haveStep = false;
    for (;;) {
        std::string line;
        long number = 0;
        bool ended = true;
        if (havePending_) {
            line.swap(pending_);
            number = pendingLine_;
            havePending_ = false;
        } else if (readLine(&line, &ended)) {
            number = lines_;
        } else {
            return haveStep;
        }
        LogLine parsed{};
        if (line.size() <= LINE_LIMIT) {
            parseLogLine(line.data(), line.size(), &parsed);
        }
        LogLineKind kind = parsed.kind;
        if (kind == LOG_LINE_EXCHANGE) {
            if (haveStep) {
                pending_.swap(line);
                pendingLine_ = number;
                havePending_ = true;
                return true;
            }
            haveStep = true;
            *step = ReplayStep{};
            step->line = number;
            step->stepTime = textOf(parsed.stepTimeText);
            step->stepTimeValue = parsed.stepTime;
            step->previous = parsed.previous;
            step->rateText = textOf(parsed.rateText);
            step->angleText = textOf(parsed.angleText);
            step->rate = parsed.rate;
            step->angle = parsed.angle;
            step->tripMs = logRoundTripMs(parsed.sent, parsed.received);
            if (parsed.reading) {
                step->reading =
                    countsOfLogged(textOf(parsed.rateText), parsed.rate, textOf(parsed.angleText),
                                   parsed.angle, &step->counts);
                if (!step->reading) {
                    problem_ = "line " + std::to_string(number) + ": rate " +
                               textOf(parsed.rateText) + " and angle " + textOf(parsed.angleText) +
                               " are no reading the sensor can send";
                    return false;
                }
            } else {
                // Each stamp is cut to the millisecond, so a wait of the
                // whole second can be logged as 999 ms.
                step->timedOut = step->tripMs >= EXCHANGE_DEVICE_WAIT_MS - 1;
            }
            continue;
        }
        if (!ended && (kind == LOG_LINE_EXCHANGE_SENT || kind == LOG_LINE_EXCHANGE_RECEIVED)) {
            // The process ended while this exchange waited: nothing to replay.
            return haveStep;
        }
        if (logLineIsSetup(kind)) {
            continue;
        }
        if (kind == LOG_LINE_NOT_THE_BLOCKS || kind == LOG_LINE_EXCHANGE_SENT ||
            kind == LOG_LINE_EXCHANGE_RECEIVED || !haveStep) {
            problem_ = "line " + std::to_string(number) + " is not a line of the block's log: \"" +
                       cli::printable(line, NAMED_BYTES) + "\"";
            return false;
        }
        switch (kind) {
        case LOG_LINE_INPUT_DROPPED:
            step->overlongBytes += parsed.bytes;
            break;
        case LOG_LINE_INPUT_DROPPED_LATE_REPLY:
            step->lateBytes += parsed.bytes;
            step->lateMs = parsed.lateMs;
            break;
        case LOG_LINE_INPUT_DROPPED_UNASKED:
            step->unaskedBytes += parsed.bytes;
            break;
        case LOG_LINE_INPUT_DROPPED_ECHO:
            step->echoBytes += parsed.bytes;
            break;
        case LOG_LINE_PORT_LOST:
            step->portLost = true;
            break;
        case LOG_LINE_READING_NOT_TAKEN_ANOTHER_LINE:
            step->notTakenAnotherLine = true;
            break;
        case LOG_LINE_READING_NOT_TAKEN_TOO_SOON:
        case LOG_LINE_READING_NOT_TAKEN_LATE:
            step->notTakenTooSoon = true;
            break;
        default:
            // Resynchronising, a streaming device: what made them is not in
            // the log, and the reading logged is replayed.
            break;
        }
    }
}

bool ReplayLog::check(const std::string &path, ReplayStart *start, std::string *error)
{
    ReplayLog log;
    if (!log.open(path, error)) {
        return false;
    }
    // The start: only its outcome for the greeting shows in the log.
    ReplayStep step;
    *start = ReplayStart{};
    while (log.next(&step)) {
        start->exchanges++;
    }
    // The loop ends alike for a refused line, a read error and the log's end, so these are told
    // apart first; only then does a zero count mean a log without exchanges.
    if (!log.problem_.empty()) {
        *error = path + " is not a block's log to replay: " + log.problem_;
        return false;
    }
    if (std::ferror(log.file_)) {
        *error = "cannot read the log " + path + ": " + std::strerror(errno);
        return false;
    }
    if (start->exchanges == 0) {
        *error = path + " holds no exchange to replay";
        return false;
    }
    // A second pass over the head, because next() skips setup lines without reporting them. It
    // stops at the first exchange, so a silent device logged later does not change
    // greetingAnswered.
    std::rewind(log.file_);
    std::string line;
    bool ended = false;
    while (log.readLine(&line, &ended)) {
        LogLine parsed{};
        if (line.size() <= LINE_LIMIT &&
            parseLogLine(line.data(), line.size(), &parsed) == LOG_LINE_EXCHANGE) {
            break;
        }
        if (parsed.kind == LOG_LINE_SETUP_DEVICE_SILENT) {
            start->greetingAnswered = false;
        }
    }
    return true;
}

}  // namespace vgyro
