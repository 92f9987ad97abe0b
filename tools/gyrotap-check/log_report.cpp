#include "log_report.h"

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "cli.h"
#include "link_steps.h"
#include "os.h"
#include "port_info.h"
#include "escape.h"

namespace gcheck {

using text::counted;
using text::escaped;
using text::fixed;
using text::quoted;

namespace {

// ---- what the lines say ------------------------------------------------------------

// Of a line that is not the block's, its head names it.
const size_t NAMED_BYTES = 64;

// The gaps between step times are counted in microseconds, the log's
// resolution; a log whose gaps are all different (no block steps so) has
// them counted coarser once there are this many.
const size_t GAP_VALUES_LIMIT = 65536;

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

void sayCannotRead(const std::string &path, const std::string &why)
{
    std::fprintf(stderr, "gyrotap-check: cannot read %s: %s\n", escaped(path).c_str(), why.c_str());
}

// So many starts are told apart; a log of more (a start refused again and
// again) has its oldest left as they were.
const size_t STARTS_KEPT = 8;

bool sameText(LogText text, const std::string &other)
{
    return text.size == other.size() && std::memcmp(text.at, other.data(), text.size) == 0;
}

// The setup's line that leads from each stage to the next, the failures
// of the open and of the configuration apart.
struct SetupStep {
    LogLineKind kind;
    LogStart::Stage from;
    LogStart::Stage to;
};

const SetupStep SETUP_STEPS[] = {
    {LOG_LINE_SETUP_SUCCESS, LogStart::OPENING, LogStart::OPENED},
    {LOG_LINE_SETUP_OPEN_FAILED, LogStart::OPENING, LogStart::FAILED},
    {LOG_LINE_SETUP_LINE_SETTINGS_REFUSED, LogStart::OPENING, LogStart::FAILED},
    {LOG_LINE_SETUP_TIMEOUTS_REFUSED, LogStart::OPENING, LogStart::FAILED},
    {LOG_LINE_SETUP_START_SLEEP, LogStart::OPENED, LogStart::BOOTING},
    {LOG_LINE_SETUP_END_SLEEP, LogStart::BOOTING, LogStart::GREETING},
    {LOG_LINE_SETUP_END_INIT, LogStart::GREETING, LogStart::SETTLED},
    {LOG_LINE_SETUP_DEVICE_SILENT, LogStart::GREETING, LogStart::FAILED},
};

}  // namespace

LogReport::LogReport(std::function<void(const std::string &row)> row, bool plot)
    : row_(std::move(row)), plot_(plot)
{
    kept_.emplace_back();
    kept_.back().logged = false;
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
    case LOG_LINE_EXCHANGE:
        exchange(parsed);
        return;
    case LOG_LINE_EXCHANGE_SENT:
        // Its line was ended by another writer's: the rest follows on a
        // line of its own. The pieces waiting are few: one a host.
        if (pending_.size() < STARTS_KEPT) {
            pending_.push_back({textOf(parsed.stepTimeText), textOf(parsed.previousText),
                                parsed.stepTime, parsed.previous, parsed.sent, line.number});
            return;
        }
        break;
    case LOG_LINE_EXCHANGE_REST:
        if (!pending_.empty()) {
            exchangeRest(parsed);
            return;
        }
        break;
    default:
        if (logLineIsSetup(parsed.kind) && (starts_ > 0 || parsed.kind == LOG_LINE_SETUP_OPENING)) {
            setupLine(parsed, line);
            return;
        }
        bool afterExchange = form != nullptr && form->role != LOG_ROLE_EXCHANGE &&
                             form->role != LOG_ROLE_EXCHANGE_REST && form->role != LOG_ROLE_SETUP &&
                             form->role != LOG_ROLE_SETUP_FAILURE;
        if (afterExchange && all_.exchanges > 0) {
            this->afterExchange(parsed);
            return;
        }
        break;
    }
    // Else a line that is not the block's.
    if (notTheBlocks_++ == 0) {
        firstNotTheBlocks_ = lines_;
        firstNotTheBlocksText_.assign(line.text, std::min(line.size, NAMED_BYTES + 1));
        firstNotTheBlocksSize_ = line.length;
    }
}

void LogReport::setupLine(const LogLine &parsed, const LogReadLine &line)
{
    if (parsed.kind == LOG_LINE_SETUP_OPENING) {
        starts_++;
        if (kept_.size() > STARTS_KEPT) {
            kept_.erase(kept_.begin() + 1);
            lastExchangeStart_ = lastExchangeStart_ > 1 ? lastExchangeStart_ - 1 : 0;
        }
        LogStart start;
        start.devicePath = textOf(parsed.devicePath);
        start.line = line.number;
        kept_.push_back(start);
        return;
    }
    for (const SetupStep &step : SETUP_STEPS) {
        if (step.kind != parsed.kind) {
            continue;
        }
        // A start that holds the port opened it before any other start in
        // the log could be refused it; of the others, the setup's lines go
        // to the latest start that is where they lead from (to the latest
        // of all in a log cut or written otherwise).
        size_t k = kept_.size() - 1;
        for (size_t j = 1; j < kept_.size(); ++j) {
            if (kept_[j].stage == step.from) {
                k = j;
                if (step.kind == LOG_LINE_SETUP_SUCCESS) {
                    break;
                }
            }
        }
        interleaved_ = interleaved_ || k + 1 != kept_.size();
        LogStart &start = kept_[k];
        start.stage = step.to;
        start.failure = logLineSetupFailure(parsed.kind);
        if (parsed.kind == LOG_LINE_SETUP_SUCCESS) {
            start.handle = parsed.handle;
        }
        return;
    }
}

void LogReport::exchangeRest(const LogLine &parsed)
{
    // The piece written last is the rest's: a host's own piece and rest are
    // written moments apart, while another's piece may wait on its device.
    PendingExchange piece = pending_.back();
    pending_.pop_back();
    LogLine whole = parsed;
    whole.kind = LOG_LINE_EXCHANGE;
    whole.stepTimeText = {piece.stepTime.data(), piece.stepTime.size()};
    whole.previousText = {piece.previous.data(), piece.previous.size()};
    whole.stepTime = piece.stepTimeValue;
    whole.previous = piece.previousValue;
    whole.sent = piece.sent;
    exchange(whole);
}

// The start an exchange is of: one whose run its previous step time
// continues, or the latest without an exchange for a run's first; a
// reading only of a start with a port; a NaN whose stamps are one (no port
// makes them so) rather of a start without one; the latest of equals.
size_t LogReport::startOfExchange(const LogLine &parsed) const
{
    // One start beside the lines before any (which hold no exchange yet):
    // the exchange is its start's whatever its score. Most logs are one
    // host's, and most of their lines exchanges.
    if (kept_.size() == 1 || (kept_.size() == 2 && kept_[0].exchanges == 0)) {
        return kept_.size() - 1;
    }
    long trip = logRoundTripMs(parsed.sent, parsed.received);
    size_t best = kept_.size() - 1;
    int bestScore = -1;
    for (size_t k = kept_.size(); k-- > 0;) {
        const LogStart &start = kept_[k];
        bool port = start.portOpen();
        if ((k == 0 && start.exchanges == 0 && kept_.size() > 1) || (parsed.reading && !port)) {
            continue;
        }
        int score = 0;
        if (start.exchanges > 0 && sameText(parsed.previousText, start.lastStepTime)) {
            score = 4;
        } else if (parsed.previous < 0.0) {
            score = start.exchanges == 0 ? 2 : 1;
        } else {
            continue;
        }
        score = score * 2 + ((trip == 0) != port ? 1 : 0);
        if (score > bestScore) {
            best = k;
            bestScore = score;
        }
    }
    return best;
}

void LogReport::exchange(const LogLine &parsed)
{
    long number = all_.exchanges + 1;
    size_t k = startOfExchange(parsed);
    interleaved_ = interleaved_ || k + 1 != kept_.size();
    lastExchangeStart_ = k;
    LogStart &start = kept_[k];
    bool portOpen = start.portOpen();
    // Copied only where it is kept: a long log's lines are most of them
    // exchanges, and a copy between costs each of them.
    const LogText stepTime = parsed.stepTimeText;
    long trip = logRoundTripMs(parsed.sent, parsed.received);
    if (start.exchanges > 0 && parsed.previous >= 0.0) {
        // not the first step of a run that began again
        double gap = parsed.stepTime - start.lastStepTimeValue;
        double micro = std::round(gap * 1e6);
        if (std::isfinite(micro) && std::fabs(micro) < 9e18) {
            long long us = (long long)micro;
            // Most logs never need a coarser unit: no division for them.
            long long key = gapUnit_ == 1 ? us : us / gapUnit_;
            // Most gaps are the one before them again: counted without a look-up.
            if (lastGap_ == gaps_.end() || lastGap_->first != key) {
                lastGap_ = gaps_.emplace(key, 0).first;
            }
            lastGap_->second++;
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
                afterLargestGap_ = textOf(stepTime);
            }
        }
    }
    // Counted for its start, and for the whole log.
    for (LogStart *counts : {&start, &all_}) {
        if (counts->exchanges == 0) {
            counts->firstStepTime = textOf(stepTime);
        }
        counts->exchanges++;
        counts->lastStepTime.assign(stepTime.at, stepTime.size);
        counts->lastStepTimeValue = parsed.stepTime;
        counts->readings += parsed.reading ? 1 : 0;
        counts->noPort += portOpen ? 0 : 1;
        if (!parsed.reading && portOpen && counts->firstNaN.empty()) {
            counts->firstNaN = textOf(stepTime);
        }
    }
    if (portOpen) {
        roundTrip_.add(trip);
    }
    if (plot_) {
        rates_.add(parsed.stepTime, parsed.reading ? parsed.rate : NAN);
        angles_.add(parsed.stepTime, parsed.reading ? parsed.angle : NAN);
        roundTrips_.add((double)number, portOpen ? (double)trip : NAN);
    }
    if (row_) {
        row_(textOf(stepTime) + "," + textOf(parsed.previousText) + "," + stampOf(parsed.sent) +
             "," + stampOf(parsed.received) + "," + std::to_string(trip) + "," +
             textOf(parsed.rateText) + "," + textOf(parsed.angleText) + "\n");
    }
}

void LogReport::afterExchange(const LogLine &parsed)
{
    LogOccurrences *occurrences = &afterExchanges_[parsed.kind];
    if (occurrences->count == 0) {
        occurrences->firstStepTime = all_.lastStepTime;
        occurrences->firstLateMs = parsed.lateMs;
    }
    occurrences->count++;
    occurrences->bytes += parsed.bytes;
    if (parsed.kind == LOG_LINE_PORT_LOST) {
        if (lostAt_ == 0) {
            lostAt_ = all_.exchanges;
            lostStepTime_ = all_.lastStepTime;
        }
        kept_[lastExchangeStart_].portLost = true;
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

bool openLog(LogReader *reader, const std::string &path)
{
    LogFileRefusal refusal{};
    if (openLogReader(reader, path.c_str(), &refusal)) {
        return true;
    }
    os::FileRefusal words = os::refusalOf(refusal);
    sayCannotRead(path, words.kind.empty() ? words.error
                                           : "it is " + words.kind + ", not a log the block wrote");
    return false;
}

bool logReadFailed(const LogReader &reader, const std::string &path)
{
    if (reader.systemError != 0) {
        sayCannotRead(path, os::systemErrorText(reader.systemError));
    }
    return reader.systemError != 0;
}

// ---- the report --------------------------------------------------------------------

namespace {

// The probe of the COM number a device path the log shows names: the
// number a path ending in "COM<n>" names, or the one whose device path (on
// this machine, from the current folder) it is.
std::string probeAdvice(const std::string &path)
{
    size_t com = path.rfind("COM");
    long number = 0;
    bool known =
        com != std::string::npos && cli::parseLong(path.c_str() + com + 3, -128, 127, &number);
    for (int device = -128; !known && device <= 127; ++device) {
        char devicePath[64];
        portFormatDevicePath(device, devicePath, sizeof devicePath);
        known = path == devicePath;
        number = device;
    }
    if (!known) {
        return "to learn why: gyrotap-check probe N, with the block's port number N";
    }
    return "to learn why: " + portinfo::probeCommandFor((int)number);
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

}  // namespace

const LogStart &LogReport::mainStart() const
{
    if (interleaved_) {
        // Of hosts that wrote at once, the one that held the port.
        for (size_t k = kept_.size(); k-- > 1;) {
            const LogStart &start = kept_[k];
            if (start.handle != 0 ||
                (start.stage != LogStart::OPENING &&
                 (start.stage != LogStart::FAILED || start.failure == SETUP_GREETING_UNANSWERED))) {
                return start;
            }
        }
    }
    return kept_.back();
}

void LogReport::reportHosts(std::vector<std::string> *lines, bool *trouble) const
{
    const LogStart &main = mainStart();
    std::string others;
    long hosts = 1;
    long theirExchanges = 0;
    long theirNoPort = 0;
    for (const LogStart &start : kept_) {
        if (&start == &main) {
            continue;
        }
        theirExchanges += start.exchanges;
        theirNoPort += start.noPort;
        if (!start.logged) {
            continue;
        }
        hosts++;
        std::string what = start.stage != LogStart::FAILED ? "did not finish"
                           : start.failure == SETUP_OPEN_FAILED
                               ? "was refused the port (fopen failure 1)"
                               : "failed (fopen failure " + std::to_string(start.failure) + ")";
        others += (others.empty() ? "" : ", ") + std::string("the start at line ") +
                  std::to_string(start.line) + " " + what;
    }
    *trouble = true;
    std::string text = "hosts: " + std::to_string(hosts) +
                       " wrote this log at once (they ran in one folder): " + others +
                       " while the start at line " + std::to_string(main.line) + " held it";
    if (theirExchanges > 0) {
        text += std::string(hosts > 2 ? "; the other hosts' " : "; the other host's ") +
                counted(theirExchanges, "exchange") +
                (theirNoPort == theirExchanges ? " had no port open" : "");
    }
    lines->push_back(text + "; what follows is of the start at line " + std::to_string(main.line));
}

void LogReport::reportStart(std::vector<std::string> *lines, bool *trouble) const
{
    if (starts_ == 0 && all_.exchanges == 0) {
        lines->push_back("start: none in this log");
        *trouble = true;
        return;
    }
    if (starts_ == 0) {
        lines->push_back("start: none in this log; its exchanges follow a start that found the "
                         "link open already (each start that opens the port empties the log)");
        return;
    }
    if (interleaved_) {
        reportHosts(lines, trouble);
    } else if (starts_ > 1) {
        lines->push_back("starts: " + std::to_string(starts_) +
                         " (a start that cannot open the port adds its lines to the log, one that "
                         "opens it empties the log first); the last:");
    }
    const LogStart &start = mainStart();
    std::string text = "start: " + escaped(start.devicePath);
    if (start.stage == LogStart::SETTLED) {
        lines->push_back(text + " opened (fopen success " + std::to_string(start.handle) +
                         "), the device greeted and let settle (end init)");
        return;
    }
    *trouble = true;
    if (start.stage == LogStart::FAILED) {
        lines->push_back(text + ": fopen failure " + std::to_string(start.failure) + ": " +
                         portinfo::setupFailureMeaning((SetupOutcome)start.failure));
        lines->push_back("  " + probeAdvice(start.devicePath));
        return;
    }
    lines->push_back(text + ": the start did not finish: the log ends " +
                     unfinishedStage(start.stage) +
                     " (the process ended there, or is still in its start)");
}

void LogReport::reportExchanges(std::vector<std::string> *lines, bool *trouble) const
{
    // Of hosts that wrote at once, the exchanges of the one that held the
    // port; else all the log's.
    const LogStart &counts = interleaved_ ? mainStart() : all_;
    long exchanges = counts.exchanges;
    long readings = counts.readings;
    if (exchanges == 0) {
        lines->push_back("exchanges: none");
        return;
    }
    std::string text = "exchanges: " + std::to_string(exchanges);
    if (readings == exchanges) {
        text += ", all readings";
    } else if (readings == 0) {
        text += ", all NaN";
        *trouble = true;
    } else {
        text += ": " + std::to_string(readings) + " readings, " +
                std::to_string(exchanges - readings) + " NaN";
        *trouble = true;
    }
    if (!counts.firstNaN.empty()) {
        text += "; a reply that was no reading first at " + stepTimeOf(counts.firstNaN);
    }
    if (counts.noPort > 0 && lostAt_ == 0) {
        text += "; " + std::to_string(counts.noPort) + " with no port open";
    }
    lines->push_back(text);
    if (lostAt_ > 0) {
        lines->push_back(
            "port lost at " + stepTimeOf(lostStepTime_) + " (exchange " + std::to_string(lostAt_) +
            "): " + logLineForm(LOG_LINE_PORT_LOST)->meaning + "; the " +
            std::to_string(all_.exchanges - lostAt_) + " exchanges after it had no port");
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
            std::string text = "input dropped: " + counted((long)seen.bytes, "byte") + " at " +
                               counted(seen.count, "exchange") + " " + form.meaning + first;
            if (form.kinds[0] == LOG_LINE_INPUT_DROPPED_LATE_REPLY) {
                text += " (" + std::to_string(seen.firstLateMs) + " ms after its request)";
            }
            lines->push_back(text);
        } else if (form.role == LOG_ROLE_NOT_TAKEN) {
            lines->push_back("readings not taken: " + std::to_string(seen.count) + " (" +
                             form.meaning + ")" + first);
        } else if (form.kinds[0] == LOG_LINE_DEVICE_STREAMS) {
            *trouble = true;
            lines->push_back("no request sent: " + counted(seen.count, "exchange") + " (" +
                             form.meaning + ")" + first);
        } else if (form.kinds[0] == LOG_LINE_REPLY_WINDOW_UNKNOWN) {
            lines->push_back("reply window not known yet at " + counted(seen.count, "exchange") +
                             " (" + form.meaning + ")" + first);
        }
    }
}

void LogReport::reportStepTimes(std::vector<std::string> *lines) const
{
    if (all_.exchanges == 0) {
        return;
    }
    const LogStart &counts = interleaved_ ? mainStart() : all_;
    std::string text = "step times: " + counts.firstStepTime + " to " + counts.lastStepTime;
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
        double usual = stats::medianOfRanks(gaps, atRank) / 1e6;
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
    if (!pending_.empty()) {
        // A first piece whose line another writer ended, and no rest came.
        const PendingExchange &piece = pending_.front();
        *trouble = true;
        lines->push_back("the exchange at " + stepTimeOf(piece.stepTime) + " (line " +
                         std::to_string(piece.line) +
                         ") has only its first piece: its request went out at " +
                         stampOf(piece.sent) +
                         " and its process ended (or is still waiting) before the reply was read");
    }
    if (cut_) {
        *trouble = true;
        std::string inside = "the log ends inside the exchange at " + stepTimeOf(cutStepTime_) +
                             ": its request went out at " + cutSent_;
        if (cutKind_ == LOG_LINE_EXCHANGE_SENT) {
            lines->push_back(inside + " and the process ended (or is still waiting) before the "
                                      "reply was read");
        } else if (cutKind_ == LOG_LINE_EXCHANGE_RECEIVED) {
            lines->push_back(inside + ", its reply was read at " + cutReceived_ +
                             ", and the process ended before it wrote the reading");
        } else if (cutSize_ == 0) {
            lines->push_back("the last line is cut short");
        } else {
            lines->push_back("the last line is cut short: " +
                             quoted(cutText_, NAMED_BYTES, cutSize_));
        }
    }
    if (notTheBlocks_ > 0) {
        *trouble = true;
        lines->push_back(counted(notTheBlocks_, "line is", "lines are") +
                         " not the block's, the first line " + std::to_string(firstNotTheBlocks_) +
                         ": " +
                         quoted(firstNotTheBlocksText_, NAMED_BYTES, firstNotTheBlocksSize_));
    }
}

std::vector<std::string> LogReport::report(const std::string &name, bool *trouble) const
{
    std::vector<std::string> lines;
    *trouble = false;
    lines.push_back(escaped(name) + ": " + counted(lines_, "line") +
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
