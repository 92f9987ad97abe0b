#include "replay_log.h"

#include <cmath>
#include <utility>

#include "device_protocol.h"
#include "escape.h"
#include "link_steps.h"
#include "os.h"

namespace vgyro {

namespace {

const std::size_t NAMED_BYTES = 60;

std::string textOf(LogText text)
{
    return std::string(text.at, text.size);
}

// Whether `value` prints with %f as the text of `millionths`: within half
// a millionth of it, which a double tells at once but right at the half,
// where printf's own rounding decides.
bool printsAs(double value, long long millionths, LogText text)
{
    double off = std::fabs(value * 1e6 - (double)millionths);
    if (std::fabs(off - 0.5) > 1e-6) {
        return off < 0.5;
    }
    return textOf(text) == text::fixed(value);
}

// The whole number nearest to `value`, halves away from zero.
long long nearest(double value)
{
    return (long long)(value < 0.0 ? value - 0.5 : value + 0.5);
}

// The counts whose decoding the log prints as `rateText` and `angleText`
// (the angle wrapped into (-180, 180] as the link wraps it), their values
// `rate` and `angle` as read. False when no count gives that text.
bool countsOfLogged(LogText rateText, double rate, LogText angleText, double angle,
                    int16_t *rateCount, int32_t *angleCount)
{
    if (!std::isfinite(rate) || !std::isfinite(angle) || std::fabs(rate) > 1e6 ||
        std::fabs(angle) > 1e6) {
        return false;
    }
    long long rateMillionths = nearest(rate * 1e6);
    long long angleMillionths = nearest(angle * 1e6);
    // Each count prints as a text of its own (a count is more than a
    // millionth apart from the next): the nearest first, then those beside it.
    const int AROUND[] = {0, -1, 1, -2, 2, -3, 3};
    bool rateFound = false;
    long long rateNear = nearest(rate / COUNT_SCALE);
    for (int k = 0; k < 5 && !rateFound; ++k) {
        long long count = rateNear + AROUND[k];
        if (count >= INT16_MIN && count <= INT16_MAX &&
            printsAs((double)count * COUNT_SCALE, rateMillionths, rateText)) {
            *rateCount = (int16_t)count;
            rateFound = true;
        }
    }
    // The log holds the decoded angle wrapped: the count may be of the
    // same direction turns away, as many as the device's count holds (a
    // table that turned on and on), the nearest turns first. Each turn's
    // counts lie on a grid of their own, so the text may be one turn's only.
    bool angleFound = false;
    const int TURNS = (int)(2147483648.0 / 1000.0 * COUNT_SCALE / 360.0) + 1;
    for (int k = 0; k <= 2 * TURNS && !angleFound; ++k) {
        double turn = 360.0 * (k % 2 == 0 ? k / 2 : -(k + 1) / 2);
        long long angleNear = nearest((angle + turn) * 1000.0 / COUNT_SCALE);
        for (int k = 0; k < 7 && !angleFound; ++k) {
            long long count = angleNear + AROUND[k];
            double decoded = ((double)count / 1000.0) * COUNT_SCALE;
            if (count >= INT32_MIN && count <= INT32_MAX &&
                printsAs(wrapAngle(decoded), angleMillionths, angleText)) {
                *angleCount = (int32_t)count;
                angleFound = true;
            }
        }
    }
    return rateFound && angleFound;
}

}  // namespace

bool ReplayLog::open(const std::string &path, std::string *error)
{
    LogFileRefusal why{};
    if (!openLogReader(reader_.get(), path.c_str(), &why)) {
        os::FileRefusal words = os::refusalOf(why);
        *error = !words.kind.empty()
                     ? path + " is not a regular file, so not a block's log to replay"
                     : "cannot read the log " + path + ": " + words.error;
        return false;
    }
    return true;
}

bool ReplayLog::readStep(ReplayStep *step, bool counting)
{
    bool haveStep = false;
    // The exchange line read ahead comes first.
    while (std::exchange(havePending_, false) || readLogLine(reader_.get(), &line_, &parsed_)) {
        LogLineKind kind = parsed_.kind;
        const LogLineForm *form = logLineForm(kind);
        if (kind == LOG_LINE_EXCHANGE) {
            if (haveStep) {
                havePending_ = true;
                return true;
            }
            exchangeSeen_ = true;
            haveStep = true;
            if (counting) {
                // The check before the replay only counts: a step made
                // anew for each of a long log's exchanges is its dearest part.
                step->reading = false;
                step->timedOut = false;
            } else {
                std::string stepTime = std::move(step->stepTime);
                *step = ReplayStep{};
                step->stepTime = std::move(stepTime);
                step->stepTime.assign(parsed_.stepTimeText.at, parsed_.stepTimeText.size);
            }
            step->line = line_.number;
            step->stepTimeValue = parsed_.stepTime;
            step->previous = parsed_.previous;
            step->rate = parsed_.rate;
            step->angle = parsed_.angle;
            step->tripMs = logRoundTripMs(parsed_.sent, parsed_.received);
            if (parsed_.reading) {
                step->reading = countsOfLogged(parsed_.rateText, parsed_.rate, parsed_.angleText,
                                               parsed_.angle, &step->rateCount, &step->angleCount);
                if (!step->reading) {
                    problem_ = "line " + std::to_string(line_.number) + ": rate " +
                               textOf(parsed_.rateText) + " and angle " +
                               textOf(parsed_.angleText) + " are no reading the sensor can send";
                    return false;
                }
            } else {
                // Each stamp is cut to the millisecond, so a wait of the
                // whole second can be logged as 999 ms.
                step->timedOut = step->tripMs >= EXCHANGE_DEVICE_WAIT_MS - 1;
            }
            continue;
        }
        if (!line_.ended &&
            (kind == LOG_LINE_EXCHANGE_SENT || kind == LOG_LINE_EXCHANGE_RECEIVED)) {
            // The process ended while this exchange waited: nothing to replay.
            return haveStep;
        }
        if (kind == LOG_LINE_SETUP_DEVICE_SILENT && !exchangeSeen_) {
            greetingAnswered_ = false;
        }
        if (logLineIsSetup(kind)) {
            continue;
        }
        if (form == nullptr || form->role == LOG_ROLE_EXCHANGE || !haveStep) {
            problem_ = "line " + std::to_string(line_.number) +
                       " is not a line of the block's log: " +
                       text::quoted(std::string(line_.text, line_.size), NAMED_BYTES, line_.length);
            return false;
        }
        if (form->role == LOG_ROLE_INPUT_DROPPED) {
            step->dropped[form->number] += parsed_.bytes;
            step->lateMs =
                kind == LOG_LINE_INPUT_DROPPED_LATE_REPLY ? parsed_.lateMs : step->lateMs;
        }
        // Resynchronising, a streaming device: what made them is not in
        // the log, and the reading logged is replayed.
        step->portLost |= kind == LOG_LINE_PORT_LOST;
        step->notTakenAnotherLine |= kind == LOG_LINE_READING_NOT_TAKEN_ANOTHER_LINE;
        step->notTakenTooSoon |=
            kind == LOG_LINE_READING_NOT_TAKEN_TOO_SOON || kind == LOG_LINE_READING_NOT_TAKEN_LATE;
    }
    return haveStep;
}

bool ReplayLog::check(const std::string &path, ReplayStart *start, std::string *error)
{
    ReplayLog log;
    if (!log.open(path, error)) {
        return false;
    }
    ReplayStep step;
    *start = ReplayStart{};
    while (log.readStep(&step, true)) {
        start->exchanges++;
    }
    if (!log.problem_.empty()) {
        *error = path + " is not a block's log to replay: " + log.problem_;
        return false;
    }
    if (log.reader_->systemError != 0) {
        *error =
            "cannot read the log " + path + ": " + os::systemErrorText(log.reader_->systemError);
        return false;
    }
    if (start->exchanges == 0) {
        *error = path + " holds no exchange to replay";
        return false;
    }
    // The start: only its outcome for the greeting shows in the log.
    start->greetingAnswered = log.greetingAnswered_;
    return true;
}

}  // namespace vgyro
