/*
 * Splits a log's bytes into lines, folds each line into running figures, and words those figures
 * as report lines. read() puts lines together across block borders and finish() hands over a last
 * line that has no line end; both go through line(), which sorts by the parsed kind into the
 * start, an exchange, an event after an exchange, a foreign line or a cut one. What follows an
 * exchange is tied to it only through the shared exchanges_, lastStepTime_ and portOpen_, so lines
 * must come in log order. report() changes none of this state, and knows of a cut last line only
 * after finish().
 */
#include "log_reader.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "device_protocol.h"
#include "link_steps.h"
#include "port_info.h"
#include "text.h"

namespace gcheck {

// ---- the round trips ---------------------------------------------------------------

void MillisecondHistogram::add(long ms)
{
    // The value is itself the index, so ms must not be negative. Values from DENSE_MS up go to the
    // map, which grows by distinct values and not by count.
    if (ms < DENSE_MS) {
        dense_[(size_t)ms]++;
    } else {
        sparse_[ms]++;
    }
    // The first value is taken whatever it is, so the initial 0 of maximum_ never competes with
    // real values.
    maximum_ = count_ == 0 || ms > maximum_ ? ms : maximum_;
    count_++;
}

// Walks the counts upwards until more than `rank` values have been passed. With trips of 5, 5 and
// 9 ms, ranks 0 and 1 give 5 and rank 2 gives 9.
long MillisecondHistogram::atRank(long long rank) const
{
    long long seen = 0;
    for (long ms = 0; ms < DENSE_MS; ++ms) {
        seen += dense_[(size_t)ms];
        if (seen > rank) {
            return ms;
        }
    }
    // The map's keys are sorted and all lie above the dense range, so the walk goes on in
    // ascending order.
    for (const auto &entry : sparse_) {
        seen += entry.second;
        if (seen > rank) {
            return entry.first;
        }
    }
    // Reached only when rank is not below the count; an empty histogram gives 0.
    return maximum_;
}

// Three values take rank 1; four take the mean of ranks 1 and 2, so the result can end in a half.
double MillisecondHistogram::median() const
{
    if (count_ % 2 == 1) {
        return (double)atRank(count_ / 2);
    }
    return ((double)atRank(count_ / 2 - 1) + (double)atRank(count_ / 2)) / 2.0;
}

long MillisecondHistogram::percentile(double percent) const
{
    // Rounded up to a 1-based rank, then made 0-based: the 99th percentile of 150 values is
    // ceil(148.5) = 149, thus rank 148. The check for 0 keeps an empty count from giving rank -1.
    long long rank = (long long)std::ceil(percent / 100.0 * (double)count_);
    return atRank(rank > 0 ? rank - 1 : 0);
}

namespace {

// ---- what the lines say ------------------------------------------------------------

// No line the block writes is longer: a step time of the largest double
// prints about 320 characters, twice, and a device path is short. Of a
// longer line only its head is kept, to be named.
const size_t LINE_LIMIT_BYTES = 4096;
const size_t NAMED_BYTES = 64;

// The gaps between step times are counted in microseconds, the log's
// resolution; a log whose gaps are all different (no block steps so) has
// them counted coarser once there are this many.
const size_t GAP_VALUES_LIMIT = 65536;

// What a setup line makes of the current start. `failure` is the number shown after "fopen
// failure" and stays 0 for stages that are no failure.
struct SetupLine {
    LogLineKind kind;
    LogStart::Stage stage;
    int failure;
};

// The opening and success lines are not here, because line() also has to take the device path or
// the handle from them.
const SetupLine SETUP_LINES[] = {
    {LOG_LINE_SETUP_OPEN_FAILED, LogStart::FAILED, SETUP_OPEN_FAILED},
    {LOG_LINE_SETUP_LINE_SETTINGS_REFUSED, LogStart::FAILED, SETUP_LINE_SETTINGS_REFUSED},
    {LOG_LINE_SETUP_TIMEOUTS_REFUSED, LogStart::FAILED, SETUP_TIMEOUTS_REFUSED},
    {LOG_LINE_SETUP_DEVICE_SILENT, LogStart::FAILED, SETUP_GREETING_UNANSWERED},
    {LOG_LINE_SETUP_START_SLEEP, LogStart::BOOTING, 0},
    {LOG_LINE_SETUP_END_SLEEP, LogStart::GREETING, 0},
    {LOG_LINE_SETUP_END_INIT, LogStart::SETTLED, 0},
};

// The kinds of dropped input, and how the report says each.
struct DropKind {
    LogLineKind kind;
    const char *what;
};

// A row's position is also its index in dropped_, which has five places in the class. A new kind
// needs a row here and a place there, and reordering the rows changes nothing as long as both use
// the same index.
const DropKind DROP_KINDS[] = {
    {LOG_LINE_INPUT_DROPPED, "that answered no request (a late or doubled reply, junk)"},
    {LOG_LINE_INPUT_DROPPED_LATE_REPLY, "as late replies to earlier requests"},
    {LOG_LINE_INPUT_DROPPED_UNASKED, "as lines nobody asked for"},
    {LOG_LINE_INPUT_DROPPED_ECHO, "as echoes of the request"},
    {LOG_LINE_INPUT_DROPPED_RESYNC, "while the link resynchronised"},
};

// Tied by position to notTaken_ and its three places, in the same way.
const DropKind NOT_TAKEN_KINDS[] = {
    {LOG_LINE_READING_NOT_TAKEN_ANOTHER_LINE, "another line came with it"},
    {LOG_LINE_READING_NOT_TAKEN_TOO_SOON, "it came sooner than any reply of its run"},
    {LOG_LINE_READING_NOT_TAKEN_LATE, "it came later than any reply of its run"},
};

// A LogText is a pointer and a length with no terminator, so whatever is kept beyond the current
// line has to be copied.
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
    // The step time has to be stored before the count is raised, since a count of 0 is what marks
    // the first occurrence.
    if (occurrences->count == 0) {
        occurrences->firstStepTime = stepTime;
    }
    occurrences->count++;
    occurrences->bytes += bytes;
}

// A line's head as a quoted text, with the length of the whole.
std::string named(const std::string &head, size_t size)
{
    std::string text = quoted(head.substr(0, NAMED_BYTES), NAMED_BYTES);
    // `size` is the length of the line in the log, which can be more than `head` holds: a 200-byte
    // line shows its first 64 bytes and "... (200 bytes)".
    if (size > NAMED_BYTES) {
        text += "... (" + std::to_string(size) + " bytes)";
    }
    return text;
}

}  // namespace

// The columns must stay in the order in which exchange() joins a row.
const char LogReader::CSV_HEADER[] =
    "stepTime,previousStepTime,sent,received,roundTripMs,rate,angle\n";

LogReader::LogReader(std::function<void(const std::string &row)> row, bool plot)
    : row_(std::move(row)), plot_(plot)
{
}

// Blocks may end anywhere, even inside a line. A line that lies whole in one block is parsed in
// place without a copy; only one that crosses a border goes through pending_.
void LogReader::read(const char *bytes, size_t size)
{
    size_t at = 0;
    while (at < size) {
        const char *end = (const char *)std::memchr(bytes + at, '\n', size - at);
        size_t length = end == nullptr ? size - at : (size_t)(end - (bytes + at));
        if (end != nullptr && pendingSize_ == 0) {
            line(bytes + at, length, true);  // a whole line in the block, read where it is
        } else {
            // pending_ stops growing at one byte over the limit while pendingSize_ goes on
            // counting. A 5000-byte line arriving in two halves leaves 4097 bytes here and a size
            // of 5000, so memory stays bounded however long the line is.
            size_t room = LINE_LIMIT_BYTES + 1 - pending_.size();
            pending_.append(bytes + at, length < room ? length : room);
            pendingSize_ += length;
            if (end != nullptr) {
                // Up to the limit both sizes are equal. Beyond it the true length is passed, and
                // line() must then not read `text` up to `size`.
                line(pending_.data(),
                     pendingSize_ <= LINE_LIMIT_BYTES ? pending_.size() : pendingSize_, true);
                pending_.clear();
                pendingSize_ = 0;
            }
        }
        // Steps over the line end too, which is not part of the line.
        at += length + (end != nullptr ? 1 : 0);
    }
}

void LogReader::finish()
{
    // Nothing pending means that the log was empty or ended with a line end, so no line was cut.
    if (pendingSize_ > 0) {
        line(pending_.data(), pendingSize_ <= LINE_LIMIT_BYTES ? pending_.size() : pendingSize_,
             false);
        pending_.clear();
        pendingSize_ = 0;
    }
}

// `size` beyond the limit: a line too long to be the block's, of which
// `text` holds only the head.
void LogReader::line(const char *text, size_t size, bool whole)
{
    // Counted before anything else, so that notTheBlocks() can use it as the 1-based number of the
    // current line.
    lines_++;
    LogLine parsed;
    // This test keeps the parser within the bytes that pending_ really holds, and keeps every
    // parsed step time short enough for lastStepTime_.
    if (size <= LINE_LIMIT_BYTES) {
        parseLogLine(text, size, &parsed);  // fills in the whole record
    } else {
        parsed = LogLine{};
    }
    crLf_ = crLf_ || parsed.crLf;
    // A line without its end goes to cut() even if it parses as a complete exchange, so it adds
    // nothing to the exchange figures.
    if (!whole) {
        cut(parsed, text, size);
        return;
    }
    switch (parsed.kind) {
    case LOG_LINE_SETUP_OPENING:
        starts_++;
        // A new start replaces the one before it, with its failure and handle; only starts_
        // remembers that there were more.
        start_ = LogStart{};
        start_.devicePath = textOf(parsed.devicePath);
        portOpen_ = false;
        return;
    case LOG_LINE_SETUP_SUCCESS:
        // Without an opening line before it there is no start to update, and the line counts as
        // foreign.
        if (starts_ > 0) {
            start_.stage = LogStart::OPENED;
            start_.handle = parsed.handle;
            return;
        }
        break;
    case LOG_LINE_EXCHANGE:
        // Raised before the call, so the first exchange is number 1 and exchanges_ already
        // includes the exchange when the lines after it are read.
        exchange(parsed, ++exchanges_);
        return;
    default:
        for (const SetupLine &setup : SETUP_LINES) {
            if (setup.kind == parsed.kind && starts_ > 0) {
                start_.stage = setup.stage;
                start_.failure = setup.failure;
                // Exchanges count as having a port from the greeting on. A failed start or one
                // still in its first pause sets this to false, and exchanges logged then go to
                // noPort_.
                portOpen_ = setup.stage == LogStart::SETTLED || setup.stage == LogStart::GREETING;
                return;
            }
        }
        // Events only make sense after an exchange, whose step time they are given. An ended line
        // holding just a piece of an exchange, or a setup line with no start, falls through to the
        // foreign lines.
        if (parsed.kind != LOG_LINE_NOT_THE_BLOCKS && parsed.kind != LOG_LINE_EXCHANGE_SENT &&
            parsed.kind != LOG_LINE_EXCHANGE_RECEIVED && exchanges_ > 0 &&
            !logLineIsSetup(parsed.kind)) {
            afterExchange(parsed);
            return;
        }
        break;
    }
    notTheBlocks(text, size);
}

void LogReader::exchange(const LogLine &parsed, long number)
{
    // Guards the unchecked memcpy below: the text is part of a line no longer than the limit, so
    // it fits as long as the buffer is not made smaller than that.
    static_assert(sizeof lastStepTime_ >= LINE_LIMIT_BYTES, "a step time as long as a line");
    lastStepTimeSize_ = parsed.stepTimeText.size;
    std::memcpy(lastStepTime_, parsed.stepTimeText.at, lastStepTimeSize_);
    // The step time's text, made only where it is wanted.
    auto stepTime = [this]() { return lastStepTime(); };
    long trip = logRoundTripMs(parsed.sent, parsed.received);
    // The first exchange has none before it to measure a gap from. Later ones with a negative
    // previous time begin a new run, and a gap across two runs would mean nothing.
    if (number == 1) {
        firstStepTime_ = stepTime();
    } else if (parsed.previous >= 0.0) {  // not the first step of a run that began again
        double gap = parsed.stepTime - lastStepTimeValue_;
        double micro = std::round(gap * 1e6);
        // Converting a double outside the range of long long is undefined, so infinite, NaN and
        // huge gaps are left out of the figures.
        if (std::isfinite(micro) && std::fabs(micro) < 9e18) {
            long long us = (long long)micro;
            // Most logs never need a coarser unit: no division for them.
            long long key = gapUnit_ == 1 ? us : us / gapUnit_;
            // Most gaps are the one before them again: counted without a look-up.
            if (lastGap_ != gaps_.end() && lastGap_->first == key) {
                lastGap_->second++;
            } else {
                // emplace() returns the existing entry when the key is already there, so a gap
                // seen earlier goes on from its old count.
                lastGap_ = gaps_.emplace(key, 0).first;
                lastGap_->second++;
            }
            if (gaps_.size() > GAP_VALUES_LIMIT) {
                std::map<long long, long long> coarser;
                // Keys that differ only in their last digit merge, with their counts added: 10001
                // and 10004 both become 1000 once the unit is 10 microseconds. The total count
                // stays the same; only the precision drops.
                for (const auto &entry : gaps_) {
                    coarser[entry.first / 10] += entry.second;
                }
                gaps_.swap(coarser);
                gapUnit_ *= 10;
                // After the swap the iterator belongs to the map about to be destroyed, so it must
                // be reset before the next exchange uses it.
                lastGap_ = gaps_.end();
            }
            // Compared in plain microseconds, so the largest gap stays exact even when the counted
            // ones are coarser. The step time kept is that of the exchange after the gap.
            if (us > largestGap_) {
                largestGap_ = us;
                afterLargestGap_ = stepTime();
            }
        }
    }
    // Updated only here, because the gap above needs the value of the exchange before.
    lastStepTimeValue_ = parsed.stepTime;
    readings_ += parsed.reading ? 1 : 0;
    noPort_ += portOpen_ ? 0 : 1;
    // Only a NaN with the port open is remembered: there a reply was possible, while without a
    // port a NaN is to be expected.
    if (!parsed.reading && portOpen_ && firstNaN_.empty()) {
        firstNaN_ = stepTime();
    }
    if (portOpen_) {
        // A trip without an open port would pull the median down or up without saying anything
        // about the device, so it is left out here and in the plot; the CSV row still shows it.
        roundTrip_.add(trip);
    }
    if (plot_) {
        // The NaN keeps the step in the series as a gap, so that the drawn line does not bridge
        // it.
        rates_.add(parsed.stepTime, parsed.reading ? parsed.rate : NAN);
        angles_.add(parsed.stepTime, parsed.reading ? parsed.angle : NAN);
        roundTrips_.add((double)number, portOpen_ ? (double)trip : NAN);
    }
    if (row_) {
        // Step times, rate and angle are passed on as the log's own text, so no digit changes
        // through parsing and printing again.
        row_(stepTime() + "," + textOf(parsed.previousText) + "," + stampOf(parsed.sent) + "," +
             stampOf(parsed.received) + "," + std::to_string(trip) + "," + textOf(parsed.rateText) +
             "," + textOf(parsed.angleText) + "\n");
    }
}

void LogReader::afterExchange(const LogLine &parsed)
{
    for (size_t k = 0; k < sizeof DROP_KINDS / sizeof DROP_KINDS[0]; ++k) {
        if (DROP_KINDS[k].kind == parsed.kind) {
            // Must come before count(), which raises the count and so ends the test for the first
            // occurrence.
            if (dropped_[k].count == 0) {
                dropped_[k].firstLateMs = parsed.lateMs;
            }
            count(&dropped_[k], parsed.bytes, lastStepTime());
            return;
        }
    }
    for (size_t k = 0; k < sizeof NOT_TAKEN_KINDS / sizeof NOT_TAKEN_KINDS[0]; ++k) {
        if (NOT_TAKEN_KINDS[k].kind == parsed.kind) {
            count(&notTaken_[k], 0, lastStepTime());
            return;
        }
    }
    if (parsed.kind == LOG_LINE_DEVICE_STREAMS) {
        count(&streams_, 0, lastStepTime());
        return;
    }
    if (parsed.kind == LOG_LINE_REPLY_WINDOW_UNKNOWN) {
        count(&windowUnknown_, 0, lastStepTime());
        return;
    }
    // LOG_LINE_PORT_LOST
    if (lostAt_ == 0) {
        // The number of the last exchange before the first loss. It cannot be 0, since line()
        // calls this only after an exchange, so 0 is free to mean "never".
        lostAt_ = exchanges_;
        lostStepTime_ = lastStepTime();
    }
    // From here on exchanges count to noPort_ and leave the round trips alone, until a later start
    // reaches its greeting.
    portOpen_ = false;
}

void LogReader::notTheBlocks(const char *text, size_t size)
{
    // Only the first foreign line is kept, with its number and head; the others are just counted,
    // so a file that is no log at all costs no more memory.
    if (notTheBlocks_++ == 0) {
        firstNotTheBlocks_ = lines_;
        size_t head = size < NAMED_BYTES + 1 ? size : NAMED_BYTES + 1;
        firstNotTheBlocksText_.assign(text, head);
        firstNotTheBlocksSize_ = size;
    }
}

void LogReader::cut(const LogLine &parsed, const char *text, size_t size)
{
    cut_ = true;
    cutKind_ = parsed.kind;
    size_t head = size < NAMED_BYTES + 1 ? size : NAMED_BYTES + 1;
    cutText_.assign(text, head);
    cutSize_ = size;
    // Only these two kinds are described by step time and stamps in reportEnd(). The received
    // stamp is used there only for the second kind, whose reply had been read.
    if (parsed.kind == LOG_LINE_EXCHANGE_SENT || parsed.kind == LOG_LINE_EXCHANGE_RECEIVED) {
        cutStepTime_ = textOf(parsed.stepTimeText);
        cutSent_ = stampOf(parsed.sent);
        cutReceived_ = stampOf(parsed.received);
    }
}

int portNumberOfPath(const std::string &path)
{
    // The last "COM" is taken, so one earlier in the path, as in a folder's name, does not matter.
    size_t com = path.rfind("COM");
    if (com != std::string::npos) {
        const char *digits = path.c_str() + com + 3;
        char *end = nullptr;
        long number = std::strtol(digits, &end, 10);
        // Digits must follow and reach the end of the path: "COM7" gives 7, while "COM" and
        // "COM7x" go on to the search below. The range check also turns away numbers too large for
        // strtol, which it returns as its limits.
        if (end != digits && *end == '\0' && number >= -128 && number <= 127) {
            return (int)number;
        }
    }
    // Other paths are recognised by making the device path of each possible number and comparing,
    // so the result depends on what portFormatDevicePath() gives on this machine.
    for (int number = -128; number <= 127; ++number) {
        char device[64];
        portFormatDevicePath(number, device, sizeof device);
        if (path == device) {
            return number;
        }
    }
    // Lies outside -128 to 127, so it cannot be mistaken for a port number; -1 could be.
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

// A pause of the setup, as the report names it: "2 s".
std::string pause(int ms)
{
    // Whole seconds by integer division: 2000 gives "2 s", and a part of a second would be
    // dropped.
    return std::to_string(ms / 1000) + " s";
}

// Where a start that did not finish stopped.
std::string unfinishedStage(LogStart::Stage stage)
{
    // reportStart() deals with settled and failed starts before it calls this, so the default is
    // left with the greeting stage.
    switch (stage) {
    case LogStart::OPENING:
        return "while the port was being opened";
    case LogStart::OPENED:
    case LogStart::BOOTING:
        return "in the " + pause(SETTLE_BEFORE_GREETING_MS) + " pause before the greeting";
    default:
        return "while it waited for the greeting's answer or let the device settle (" +
               pause(SETTLE_AFTER_GREETING_MS) + ")";
    }
}

std::string stepTimeOf(const std::string &text)
{
    return "step time " + text;
}

// "%f" prints six decimals, which is the microsecond resolution in which the gaps are counted.
std::string fixed(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

}  // namespace

void LogReader::reportStart(std::vector<std::string> *lines, bool *trouble) const
{
    if (starts_ == 0 && exchanges_ == 0) {
        lines->push_back("start: none in this log");
        *trouble = true;
        return;
    }
    // Exchanges without a start are not marked as trouble. portOpen_ begins as true for this case,
    // so their round trips are counted.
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

void LogReader::reportExchanges(std::vector<std::string> *lines, bool *trouble) const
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
    // Step times are never empty text here unless no such NaN was seen, which makes the empty
    // string the mark for "none".
    if (!firstNaN_.empty()) {
        text += "; a reply that was no reading first at " + stepTimeOf(firstNaN_);
    }
    // After a loss the line below already accounts for exchanges without a port, so the count is
    // given only when no port was lost.
    if (noPort_ > 0 && lostAt_ == 0) {
        text += "; " + std::to_string(noPort_) + " with no port open";
    }
    lines->push_back(text);
    if (lostAt_ > 0) {
        lines->push_back("port lost at " + stepTimeOf(lostStepTime_) + " (exchange " +
                         std::to_string(lostAt_) +
                         "): the device went away, and the link closed the port; the " +
                         std::to_string(exchanges_ - lostAt_) + " exchanges after it had no port");
    }
}

void LogReader::reportAfterExchanges(std::vector<std::string> *lines, bool *trouble) const
{
    for (size_t k = 0; k < sizeof DROP_KINDS / sizeof DROP_KINDS[0]; ++k) {
        const LogOccurrences &drops = dropped_[k];
        if (drops.count == 0) {
            continue;
        }
        std::string text = "input dropped: " + counted((long)drops.bytes, "byte", "bytes") +
                           " at " + counted(drops.count, "exchange", "exchanges") + " " +
                           DROP_KINDS[k].what + ", the first at " + stepTimeOf(drops.firstStepTime);
        // Only this kind says how late the reply was; the figure is that of the first occurrence
        // and not an average.
        if (DROP_KINDS[k].kind == LOG_LINE_INPUT_DROPPED_LATE_REPLY) {
            text += " (" + std::to_string(drops.firstLateMs) + " ms after its request)";
        }
        lines->push_back(text);
    }
    for (size_t k = 0; k < sizeof NOT_TAKEN_KINDS / sizeof NOT_TAKEN_KINDS[0]; ++k) {
        const LogOccurrences &notTaken = notTaken_[k];
        if (notTaken.count > 0) {
            lines->push_back("readings not taken: " + std::to_string(notTaken.count) + " (" +
                             NOT_TAKEN_KINDS[k].what + "), the first at " +
                             stepTimeOf(notTaken.firstStepTime));
        }
    }
    if (windowUnknown_.count > 0) {
        lines->push_back("reply window not known yet at " +
                         counted(windowUnknown_.count, "exchange", "exchanges") +
                         " (a run's first replies, each watched until the line was quiet), the "
                         "first at " +
                         stepTimeOf(windowUnknown_.firstStepTime));
    }
    if (streams_.count > 0) {
        *trouble = true;
        lines->push_back("no request sent: " + counted(streams_.count, "exchange", "exchanges") +
                         " (the device sends unasked lines without pause), the first at " +
                         stepTimeOf(streams_.firstStepTime));
    }
}

void LogReader::reportStepTimes(std::vector<std::string> *lines) const
{
    if (exchanges_ == 0) {
        return;
    }
    std::string text = "step times: " + firstStepTime_ + " to " + lastStepTime();
    long long gaps = 0;
    for (const auto &entry : gaps_) {
        gaps += entry.second;
    }
    if (gaps > 0) {
        // The median from the counts: the middle one, or the mean of the two.
        auto atRank = [this](long long rank) {
            // The map is sorted by gap, so adding up counts reaches the wanted rank in ascending
            // order. Multiplying by gapUnit_ brings a key back to microseconds, less the digits
            // lost in coarsening.
            long long seen = 0;
            for (const auto &entry : gaps_) {
                seen += entry.second;
                if (seen > rank) {
                    return (double)(entry.first * gapUnit_);
                }
            }
            return 0.0;
        };
        double usualUs =
            gaps % 2 == 1 ? atRank(gaps / 2) : (atRank(gaps / 2 - 1) + atRank(gaps / 2)) / 2.0;
        double usual = usualUs / 1e6;
        text += ", " + fixed(usual) + " apart (median)";
        double largest = (double)largestGap_ / 1e6;
        // Small jitter is not worth a mention. Gaps of 10000, 10000, 10000 and 20000 microseconds
        // have ranks 1 and 2 at 10000, so the median is 0.01 s, and 0.02 s is reported because it
        // exceeds 0.015 s.
        if (!afterLargestGap_.empty() && largest > 1.5 * usual) {
            text +=
                ", the largest gap " + fixed(largest) + " before " + stepTimeOf(afterLargestGap_);
        }
    }
    text += "; steps whose time did not grow made no exchange and are not in the log";
    lines->push_back(text);
}

void LogReader::reportRoundTrips(std::vector<std::string> *lines) const
{
    // With no trip counted the three figures would all read 0 ms, which would look like a
    // measurement.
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

void LogReader::reportEnd(std::vector<std::string> *lines, bool *trouble) const
{
    if (cut_) {
        *trouble = true;
        // The kind tells how far the exchange got: the request alone was logged, or the reply's
        // stamp as well but no reading.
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

std::vector<std::string> LogReader::report(const std::string &name, bool *trouble) const
{
    // The flag is cleared once here and the parts only ever set it, so their order affects the
    // order of the lines but not the verdict.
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
