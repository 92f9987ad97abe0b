#include "log_report.h"

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "device_protocol.h"
#include "link_steps.h"
#include "os.h"
#include "port_info.h"
#include "escape.h"
#include "text.h"

namespace gcheck {

namespace {

// ---- what the lines say ------------------------------------------------------------

// Of a line that is not the block's, its head names it.
const size_t NAMED_BYTES = 64;

// The gaps between step times are counted in microseconds, the log's
// resolution; a log whose gaps are all different (no block steps so) has
// them counted coarser once there are this many.
const size_t GAP_VALUES_LIMIT = 65536;

// The stage of a start that each of the setup's lines begins.
struct SetupStage {
    LogLineKind kind;
    LogStart::Stage stage;
};

const SetupStage SETUP_STAGES[] = {
    {LOG_LINE_SETUP_OPEN_FAILED, LogStart::FAILED},
    {LOG_LINE_SETUP_LINE_SETTINGS_REFUSED, LogStart::FAILED},
    {LOG_LINE_SETUP_TIMEOUTS_REFUSED, LogStart::FAILED},
    {LOG_LINE_SETUP_DEVICE_SILENT, LogStart::FAILED},
    {LOG_LINE_SETUP_START_SLEEP, LogStart::BOOTING},
    {LOG_LINE_SETUP_END_SLEEP, LogStart::GREETING},
    {LOG_LINE_SETUP_END_INIT, LogStart::SETTLED},
};

std::string textOf(LogText text)
{
    return std::string(text.at, text.size);
}

std::string stampOf(LogStamp stamp)
{
    char text[LOG_STAMP_TEXT_BYTES];
    formatLogStamp(stamp, text);
    return text;
}

void count(LogOccurrences *occurrences, long long bytes, const std::string &stepTime)
{
    if (occurrences->count == 0) {
        occurrences->firstStepTime = stepTime;
    }
    occurrences->count++;
    occurrences->bytes += bytes;
}

// A line's head as a quoted text, with the length of the whole.
std::string named(const std::string &head, size_t size)
{
    return quoted(head, NAMED_BYTES, size);
}

}  // namespace

const char LogReport::CSV_HEADER[] =
    "stepTime,previousStepTime,sent,received,roundTripMs,rate,angle\n";

LogReport::LogReport(std::function<void(const std::string &row)> row, bool plot)
    : row_(std::move(row)), plot_(plot)
{
}

void LogReport::line(const LogReadLine &line, const LogLine &parsed)
{
    lines_++;
    crLf_ = crLf_ || parsed.crLf;
    if (!line.ended) {
        cut(parsed, line);
        return;
    }
    const LogLineForm *form = logLineForm(parsed.kind);
    switch (parsed.kind) {
    case LOG_LINE_SETUP_OPENING:
        starts_++;
        start_ = LogStart{};
        start_.devicePath = textOf(parsed.devicePath);
        portOpen_ = false;
        return;
    case LOG_LINE_SETUP_SUCCESS:
        if (starts_ > 0) {
            start_.stage = LogStart::OPENED;
            start_.handle = parsed.handle;
            return;
        }
        break;
    case LOG_LINE_EXCHANGE:
        exchange(parsed, ++exchanges_);
        return;
    default:
        for (const SetupStage &setup : SETUP_STAGES) {
            if (setup.kind == parsed.kind && starts_ > 0) {
                start_.stage = setup.stage;
                start_.failure = logLineSetupFailure(parsed.kind);
                portOpen_ = setup.stage == LogStart::SETTLED || setup.stage == LogStart::GREETING;
                return;
            }
        }
        bool afterExchange = form != nullptr && form->role != LOG_ROLE_EXCHANGE &&
                             form->role != LOG_ROLE_SETUP && form->role != LOG_ROLE_SETUP_FAILURE;
        if (afterExchange && exchanges_ > 0) {
            this->afterExchange(parsed);
            return;
        }
        break;
    }
    notTheBlocks(line);
}

void LogReport::exchange(const LogLine &parsed, long number)
{
    lastStepTime_.assign(parsed.stepTimeText.at, parsed.stepTimeText.size);
    auto stepTime = [this]() { return lastStepTime_; };
    long trip = logRoundTripMs(parsed.sent, parsed.received);
    if (number == 1) {
        firstStepTime_ = stepTime();
    } else if (parsed.previous >= 0.0) {  // not the first step of a run that began again
        double gap = parsed.stepTime - lastStepTimeValue_;
        double micro = std::round(gap * 1e6);
        if (std::isfinite(micro) && std::fabs(micro) < 9e18) {
            long long us = (long long)micro;
            // Most logs never need a coarser unit: no division for them.
            long long key = gapUnit_ == 1 ? us : us / gapUnit_;
            // Most gaps are the one before them again: counted without a look-up.
            if (lastGap_ != gaps_.end() && lastGap_->first == key) {
                lastGap_->second++;
            } else {
                lastGap_ = gaps_.emplace(key, 0).first;
                lastGap_->second++;
            }
            if (gaps_.size() > GAP_VALUES_LIMIT) {
                std::map<long long, long long> coarser;
                for (const auto &entry : gaps_) {
                    coarser[entry.first / 10] += entry.second;
                }
                gaps_.swap(coarser);
                gapUnit_ *= 10;
                lastGap_ = gaps_.end();
            }
            if (us > largestGap_) {
                largestGap_ = us;
                afterLargestGap_ = stepTime();
            }
        }
    }
    lastStepTimeValue_ = parsed.stepTime;
    readings_ += parsed.reading ? 1 : 0;
    noPort_ += portOpen_ ? 0 : 1;
    if (!parsed.reading && portOpen_ && firstNaN_.empty()) {
        firstNaN_ = stepTime();
    }
    if (portOpen_) {
        roundTrip_.add(trip);
    }
    if (plot_) {
        rates_.add(parsed.stepTime, parsed.reading ? parsed.rate : NAN);
        angles_.add(parsed.stepTime, parsed.reading ? parsed.angle : NAN);
        roundTrips_.add((double)number, portOpen_ ? (double)trip : NAN);
    }
    if (row_) {
        row_(stepTime() + "," + textOf(parsed.previousText) + "," + stampOf(parsed.sent) + "," +
             stampOf(parsed.received) + "," + std::to_string(trip) + "," + textOf(parsed.rateText) +
             "," + textOf(parsed.angleText) + "\n");
    }
}

void LogReport::afterExchange(const LogLine &parsed)
{
    LogOccurrences *occurrences = &afterExchanges_[parsed.kind];
    if (occurrences->count == 0) {
        occurrences->firstLateMs = parsed.lateMs;
    }
    count(occurrences, parsed.bytes, lastStepTime_);
    if (parsed.kind == LOG_LINE_PORT_LOST) {
        if (lostAt_ == 0) {
            lostAt_ = exchanges_;
            lostStepTime_ = lastStepTime_;
        }
        portOpen_ = false;
    }
}

void LogReport::notTheBlocks(const LogReadLine &line)
{
    if (notTheBlocks_++ == 0) {
        firstNotTheBlocks_ = lines_;
        firstNotTheBlocksText_.assign(line.text, std::min(line.size, NAMED_BYTES + 1));
        firstNotTheBlocksSize_ = line.length;
    }
}

void LogReport::cut(const LogLine &parsed, const LogReadLine &line)
{
    cut_ = true;
    cutKind_ = parsed.kind;
    cutText_.assign(line.text, std::min(line.size, NAMED_BYTES + 1));
    cutSize_ = line.length;
    if (parsed.kind == LOG_LINE_EXCHANGE_SENT || parsed.kind == LOG_LINE_EXCHANGE_RECEIVED) {
        cutStepTime_ = textOf(parsed.stepTimeText);
        cutSent_ = stampOf(parsed.sent);
        cutReceived_ = stampOf(parsed.received);
    }
}

bool openLog(LogReader *reader, const std::string &path, std::string *why)
{
    LogFileRefusal refusal{};
    if (openLogReader(reader, path.c_str(), &refusal)) {
        return true;
    }
    os::FileRefusal words = os::refusalOf(refusal);
    *why = words.kind.empty() ? words.error : "it is " + words.kind + ", not a log the block wrote";
    return false;
}

int portNumberOfPath(const std::string &path)
{
    size_t com = path.rfind("COM");
    if (com != std::string::npos) {
        const char *digits = path.c_str() + com + 3;
        char *end = nullptr;
        long number = std::strtol(digits, &end, 10);
        if (end != digits && *end == '\0' && number >= -128 && number <= 127) {
            return (int)number;
        }
    }
    for (int number = -128; number <= 127; ++number) {
        char device[64];
        portFormatDevicePath(number, device, sizeof device);
        if (path == device) {
            return number;
        }
    }
    return -1000;
}

// ---- the report --------------------------------------------------------------------

namespace {

std::string probeAdvice(const std::string &path)
{
    int number = portNumberOfPath(path);
    if (number == -1000) {
        return "to learn why: gyrotap-check probe N, with the block's port number N";
    }
    return "to learn why: gyrotap-check probe " + std::to_string(number);
}

// Where a start that did not finish stopped.
std::string unfinishedStage(LogStart::Stage stage)
{
    switch (stage) {
    case LogStart::OPENING:
        return "while the port was being opened";
    case LogStart::OPENED:
    case LogStart::BOOTING:
        return "in the " + portinfo::secondsText(SETTLE_BEFORE_GREETING_MS) +
               " pause before the greeting";
    default:
        return "while it waited for the greeting's answer or let the device settle (" +
               portinfo::secondsText(SETTLE_AFTER_GREETING_MS) + ")";
    }
}

std::string stepTimeOf(const std::string &text)
{
    return "step time " + text;
}

std::string fixed(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

}  // namespace

void LogReport::reportStart(std::vector<std::string> *lines, bool *trouble) const
{
    if (starts_ == 0 && exchanges_ == 0) {
        lines->push_back("start: none in this log");
        *trouble = true;
        return;
    }
    if (starts_ == 0) {
        lines->push_back("start: none in this log; its exchanges follow a start that found the "
                         "link open already (each start that opens the port empties the log)");
        return;
    }
    if (starts_ > 1) {
        lines->push_back("starts: " + std::to_string(starts_) +
                         " (each port setup empties the log, so two writers shared this one); "
                         "the last:");
    }
    std::string text = "start: " + escaped(start_.devicePath);
    if (start_.stage == LogStart::SETTLED) {
        lines->push_back(text + " opened (fopen success " + std::to_string(start_.handle) +
                         "), the device greeted and let settle (end init)");
        return;
    }
    *trouble = true;
    if (start_.stage == LogStart::FAILED) {
        lines->push_back(text + ": fopen failure " + std::to_string(start_.failure) + ": " +
                         portinfo::setupFailureMeaning((SetupOutcome)start_.failure));
        lines->push_back("  " + probeAdvice(start_.devicePath));
        return;
    }
    lines->push_back(text + ": the start did not finish: the log ends " +
                     unfinishedStage(start_.stage) +
                     " (the process ended there, or is still in its start)");
}

void LogReport::reportExchanges(std::vector<std::string> *lines, bool *trouble) const
{
    if (exchanges_ == 0) {
        lines->push_back("exchanges: none");
        return;
    }
    std::string text = "exchanges: " + std::to_string(exchanges_);
    if (readings_ == exchanges_) {
        text += ", all readings";
    } else if (readings_ == 0) {
        text += ", all NaN";
        *trouble = true;
    } else {
        text += ": " + std::to_string(readings_) + " readings, " +
                std::to_string(exchanges_ - readings_) + " NaN";
        *trouble = true;
    }
    if (!firstNaN_.empty()) {
        text += "; a reply that was no reading first at " + stepTimeOf(firstNaN_);
    }
    if (noPort_ > 0 && lostAt_ == 0) {
        text += "; " + std::to_string(noPort_) + " with no port open";
    }
    lines->push_back(text);
    if (lostAt_ > 0) {
        lines->push_back("port lost at " + stepTimeOf(lostStepTime_) + " (exchange " +
                         std::to_string(lostAt_) +
                         "): " + logLineForm(LOG_LINE_PORT_LOST)->meaning + "; the " +
                         std::to_string(exchanges_ - lostAt_) + " exchanges after it had no port");
    }
}

void LogReport::reportAfterExchanges(std::vector<std::string> *lines, bool *trouble) const
{
    // In the order the exchange writes them, each kind as its line means it.
    for (const LogLineForm &form : LOG_LINE_FORMS) {
        const LogOccurrences &seen = afterExchanges_[form.kinds[0]];
        if (seen.count == 0) {
            continue;
        }
        std::string first = ", the first at " + stepTimeOf(seen.firstStepTime);
        if (form.role == LOG_ROLE_INPUT_DROPPED) {
            std::string text = "input dropped: " + counted((long)seen.bytes, "byte", "bytes") +
                               " at " + counted(seen.count, "exchange", "exchanges") + " " +
                               form.meaning + first;
            if (form.kinds[0] == LOG_LINE_INPUT_DROPPED_LATE_REPLY) {
                text += " (" + std::to_string(seen.firstLateMs) + " ms after its request)";
            }
            lines->push_back(text);
        } else if (form.role == LOG_ROLE_NOT_TAKEN) {
            lines->push_back("readings not taken: " + std::to_string(seen.count) + " (" +
                             form.meaning + ")" + first);
        } else if (form.kinds[0] == LOG_LINE_DEVICE_STREAMS) {
            *trouble = true;
            lines->push_back("no request sent: " + counted(seen.count, "exchange", "exchanges") +
                             " (" + form.meaning + ")" + first);
        } else if (form.kinds[0] == LOG_LINE_REPLY_WINDOW_UNKNOWN) {
            lines->push_back("reply window not known yet at " +
                             counted(seen.count, "exchange", "exchanges") + " (" + form.meaning +
                             ")" + first);
        }
    }
}

void LogReport::reportStepTimes(std::vector<std::string> *lines) const
{
    if (exchanges_ == 0) {
        return;
    }
    std::string text = "step times: " + firstStepTime_ + " to " + lastStepTime_;
    long long gaps = 0;
    for (const auto &entry : gaps_) {
        gaps += entry.second;
    }
    if (gaps > 0) {
        auto atRank = [this](long long rank) {
            long long seen = 0;
            for (const auto &entry : gaps_) {
                seen += entry.second;
                if (seen > rank) {
                    return (double)(entry.first * gapUnit_);
                }
            }
            return 0.0;
        };
        double usualUs = stats::medianOfRanks(gaps, atRank);
        double usual = usualUs / 1e6;
        text += ", " + fixed(usual) + " apart (median)";
        double largest = (double)largestGap_ / 1e6;
        if (!afterLargestGap_.empty() && largest > 1.5 * usual) {
            text +=
                ", the largest gap " + fixed(largest) + " before " + stepTimeOf(afterLargestGap_);
        }
    }
    text += "; steps whose time did not grow made no exchange and are not in the log";
    lines->push_back(text);
}

void LogReport::reportRoundTrips(std::vector<std::string> *lines) const
{
    if (roundTrip_.count() == 0) {
        return;
    }
    char text[256];
    std::snprintf(text, sizeof text,
                  "round trip: %.0f ms median, %ld ms 99th percentile, %ld ms max (from the "
                  "log's stamps, to the millisecond)",
                  roundTrip_.median(), roundTrip_.percentile(99.0), roundTrip_.maximum());
    lines->push_back(text);
}

void LogReport::reportEnd(std::vector<std::string> *lines, bool *trouble) const
{
    if (cut_) {
        *trouble = true;
        if (cutKind_ == LOG_LINE_EXCHANGE_SENT) {
            lines->push_back("the log ends inside the exchange at " + stepTimeOf(cutStepTime_) +
                             ": its request went out at " + cutSent_ +
                             " and the process ended (or is still waiting) before the reply was "
                             "read");
        } else if (cutKind_ == LOG_LINE_EXCHANGE_RECEIVED) {
            lines->push_back("the log ends inside the exchange at " + stepTimeOf(cutStepTime_) +
                             ": its request went out at " + cutSent_ + ", its reply was read at " +
                             cutReceived_ + ", and the process ended before it wrote the reading");
        } else if (cutSize_ == 0) {
            lines->push_back("the last line is cut short");
        } else {
            lines->push_back("the last line is cut short: " + named(cutText_, cutSize_));
        }
    }
    if (notTheBlocks_ > 0) {
        *trouble = true;
        lines->push_back(counted(notTheBlocks_, "line is", "lines are") +
                         " not the block's, the first line " + std::to_string(firstNotTheBlocks_) +
                         ": " + named(firstNotTheBlocksText_, firstNotTheBlocksSize_));
    }
}

std::vector<std::string> LogReport::report(const std::string &name, bool *trouble) const
{
    std::vector<std::string> lines;
    *trouble = false;
    lines.push_back(escaped(name) + ": " + counted(lines_, "line", "lines") +
                    (crLf_ ? ", CR LF line ends (written on Windows)" : ""));
    reportStart(&lines, trouble);
    reportExchanges(&lines, trouble);
    reportAfterExchanges(&lines, trouble);
    reportStepTimes(&lines);
    reportRoundTrips(&lines);
    reportEnd(&lines, trouble);
    return lines;
}

}  // namespace gcheck
