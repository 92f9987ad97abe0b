#include "log_reader.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device_protocol.h"
#include "link_internal.h"
#include "log_texts.h"
#include "text.h"

namespace gcheck {

namespace {

const double DAY_MS = 24.0 * 3600.0 * 1000.0;

// ---- the link's formats as the grammar -------------------------------------------

// Reads `line` from *pos as `format` prints it: every literal character must
// be there as it is, and each conversion takes the text up to the next
// literal (or the end), which must be digits for a %d and at least as many
// as its width. The conversions' texts go to *fields. False when the line
// does not have the format's shape.
bool scanFormat(const char *format, const std::string &line, size_t *pos,
                std::vector<std::string> *fields)
{
    size_t at = *pos;
    for (const char *f = format; *f != '\0';) {
        if (*f != '%') {
            if (at >= line.size() || line[at] != *f) {
                return false;
            }
            ++at;
            ++f;
            continue;
        }
        ++f;
        int width = 0;
        while (*f >= '0' && *f <= '9') {
            width = width * 10 + (*f - '0');
            ++f;
        }
        char conversion = *f++;
        char next = *f;  // the literal that ends this field, '\0' for the end
        size_t end = next == '\0' ? line.size() : line.find(next, at);
        if (end == std::string::npos || end == at) {
            return false;
        }
        std::string field = line.substr(at, end - at);
        if (conversion == 'd') {
            size_t digits = field[0] == '-' ? 1 : 0;
            if ((int)field.size() < width || digits == field.size() ||
                field.find_first_not_of("0123456789", digits) != std::string::npos) {
                return false;
            }
        }
        fields->push_back(field);
        at = end;
    }
    *pos = at;
    return true;
}

// A format with its final line feed left out: lines are read without it.
std::string withoutLineFeed(const char *format)
{
    std::string text = format;
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

bool scanLine(const char *format, const std::string &line, std::vector<std::string> *fields)
{
    size_t pos = 0;
    std::string whole = withoutLineFeed(format);
    return scanFormat(whole.c_str(), line, &pos, fields) && pos == line.size();
}

// A number as the log prints it with %f; NaN for "nan", "-nan" and the
// forms older Windows runtimes print ("1.#QNAN0", "-1.#IND00").
double numberOf(const std::string &text, bool *isNumber)
{
    *isNumber = false;
    if (text.find('#') != std::string::npos) {
        return NAN;
    }
    char *end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0') {
        return NAN;
    }
    *isNumber = !std::isnan(value) && !std::isinf(value);
    return value;
}

double stampMs(const std::vector<std::string> &fields, size_t first)
{
    return ((std::atof(fields[first].c_str()) * 60.0 + std::atof(fields[first + 1].c_str())) * 60.0 +
            std::atof(fields[first + 2].c_str())) * 1000.0 +
           std::atof(fields[first + 3].c_str());
}

std::string stampText(const std::vector<std::string> &fields, size_t first)
{
    return fields[first] + ":" + fields[first + 1] + ":" + fields[first + 2] + "." + fields[first + 3];
}

// Piece 1 of an exchange line: step time, previous step time, request stamp.
bool scanRequestPiece(const std::string &line, size_t *pos, LogExchange *exchange,
                      std::vector<std::string> *fields)
{
    if (!scanFormat(LOG_EXCHANGE_SENT, line, pos, fields)) {
        return false;
    }
    bool ignored = false;
    exchange->stepTimeText = (*fields)[0];
    exchange->previousText = (*fields)[1];
    exchange->stepTime = numberOf((*fields)[0], &ignored);
    exchange->previous = numberOf((*fields)[1], &ignored);
    exchange->sentText = stampText(*fields, 2);
    return true;
}

bool scanExchange(const std::string &line, LogExchange *exchange)
{
    std::vector<std::string> fields;
    size_t pos = 0;
    if (!scanRequestPiece(line, &pos, exchange, &fields) ||
        !scanFormat(LOG_EXCHANGE_RECEIVED, line, &pos, &fields)) {
        return false;
    }
    std::string decoded = withoutLineFeed(LOG_EXCHANGE_DECODED);
    if (!scanFormat(decoded.c_str(), line, &pos, &fields) || pos != line.size()) {
        return false;
    }
    exchange->receivedText = stampText(fields, 6);
    double took = stampMs(fields, 6) - stampMs(fields, 2);
    exchange->roundTripMs = took < 0 ? took + DAY_MS : took;  // the reply came after midnight
    exchange->rateText = fields[10];
    exchange->angleText = fields[11];
    bool rateIsNumber = false;
    bool angleIsNumber = false;
    numberOf(fields[10], &rateIsNumber);
    numberOf(fields[11], &angleIsNumber);
    exchange->reading = rateIsNumber && angleIsNumber;
    return true;
}

// The text of a setup line with one %s, split around it.
void splitOpeningLine(std::string *before, std::string *after)
{
    char text[128];
    std::snprintf(text, sizeof text, LOG_SETUP_OPENING, "\x01", LINK_BAUD_RATE);
    std::string line = withoutLineFeed(text);
    size_t mark = line.find('\x01');
    *before = line.substr(0, mark);
    *after = line.substr(mark + 1);
}

bool scanOpening(const std::string &line, std::string *path)
{
    std::string before, after;
    splitOpeningLine(&before, &after);
    if (line.size() <= before.size() + after.size() || line.compare(0, before.size(), before) != 0 ||
        line.compare(line.size() - after.size(), after.size(), after) != 0) {
        return false;
    }
    *path = line.substr(before.size(), line.size() - before.size() - after.size());
    return true;
}

struct SetupLine {
    const char *text;
    LogStart::Stage stage;
    int failure;
};

const SetupLine SETUP_LINES[] = {
    {LOG_SETUP_OPEN_FAILED, LogStart::FAILED, SETUP_OPEN_FAILED},
    {LOG_SETUP_LINE_SETTINGS_REFUSED, LogStart::FAILED, SETUP_LINE_SETTINGS_REFUSED},
    {LOG_SETUP_TIMEOUTS_REFUSED, LogStart::FAILED, SETUP_TIMEOUTS_REFUSED},
    {LOG_SETUP_DEVICE_SILENT, LogStart::FAILED, SETUP_GREETING_UNANSWERED},
    {LOG_SETUP_START_SLEEP, LogStart::BOOTING, 0},
    {LOG_SETUP_END_SLEEP, LogStart::GREETING, 0},
    {LOG_SETUP_END_INIT, LogStart::SETTLED, 0},
};

}  // namespace

ParsedLog parseLog(const std::string &content)
{
    ParsedLog log;
    bool portOpen = true;  // before any start in the log, as far as it tells
    size_t begin = 0;
    while (begin < content.size()) {
        size_t end = content.find('\n', begin);
        bool whole = end != std::string::npos;
        std::string line = content.substr(begin, whole ? end - begin : std::string::npos);
        begin = whole ? end + 1 : content.size();
        log.lines++;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
            log.crLf = true;
        }
        if (!whole) {
            log.cut = true;
            log.cutText = line;
            std::vector<std::string> fields;
            size_t pos = 0;
            log.cutExchangeStart.line = log.lines;
            log.cutExchange = scanRequestPiece(line, &pos, &log.cutExchangeStart, &fields) &&
                              pos == line.size();
            break;
        }

        std::string path;
        LogExchange exchange;
        std::vector<std::string> fields;
        if (scanOpening(line, &path)) {
            LogStart start;
            start.line = log.lines;
            start.devicePath = path;
            log.starts.push_back(start);
            portOpen = false;
            continue;
        }
        if (scanExchange(line, &exchange)) {
            exchange.line = log.lines;
            exchange.portOpen = portOpen;
            log.exchanges.push_back(exchange);
            continue;
        }
        bool known = false;
        if (!log.starts.empty() && scanLine(LOG_SETUP_SUCCESS, line, &fields)) {
            log.starts.back().stage = LogStart::OPENED;
            log.starts.back().handle = fields[0];
            known = true;
        }
        for (const SetupLine &setup : SETUP_LINES) {
            if (!known && !log.starts.empty() && line == withoutLineFeed(setup.text)) {
                log.starts.back().stage = setup.stage;
                log.starts.back().failure = setup.failure;
                portOpen = setup.stage == LogStart::SETTLED || setup.stage == LogStart::GREETING;
                known = true;
            }
        }
        for (const char *dropped : {LOG_INPUT_DROPPED, LOG_INPUT_DROPPED_UNASKED,
                                    LOG_INPUT_DROPPED_ECHO, LOG_INPUT_DROPPED_RESYNC,
                                    LOG_INPUT_DROPPED_LATE_REPLY}) {
            if (!known && !log.exchanges.empty() && scanLine(dropped, line, &fields)) {
                log.exchanges.back().dropped += std::atol(fields[0].c_str());
                known = true;
            }
        }
        for (const char *after : {LOG_READING_NOT_TAKEN_ANOTHER_LINE,
                                  LOG_READING_NOT_TAKEN_TOO_SOON, LOG_DEVICE_STREAMS}) {
            if (!known && !log.exchanges.empty() && line == withoutLineFeed(after)) {
                known = true;
            }
        }
        if (!known && !log.exchanges.empty() && line == withoutLineFeed(LOG_PORT_LOST)) {
            log.exchanges.back().portLost = true;
            portOpen = false;
            known = true;
        }
        if (!known) {
            if (log.strangeLines.empty()) {
                log.firstStrangeLine = line;
            }
            log.strangeLines.push_back(log.lines);
        }
    }
    return log;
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

namespace {

std::string probeAdvice(const std::string &path)
{
    int number = portNumberOfPath(path);
    if (number == -1000) {
        return "to learn why: gyrotap-check probe N, with the block's port number N";
    }
    return "to learn why: gyrotap-check probe " + std::to_string(number);
}

const char *failureMeaning(int failure)
{
    switch (failure) {
    case SETUP_OPEN_FAILED:
        return "the port could not be opened: no such device, no permission, held by another "
               "program, or not a serial device";
    case SETUP_LINE_SETTINGS_REFUSED:
        return "the driver refused the line settings (115200 baud, 8 data bits, one stop bit): "
               "the device is not a serial port that takes them";
    case SETUP_TIMEOUTS_REFUSED:
        return "the driver refused the port's time-outs: the device is not a serial port that "
               "takes them";
    default:
        return "the device did not answer the greeting within 10 s: it may not be the sensor, "
               "not be powered or booted yet, or not talk at 115200 baud";
    }
}

// Where a start that did not finish stopped.
const char *unfinishedStage(LogStart::Stage stage)
{
    switch (stage) {
    case LogStart::OPENING:
        return "while the port was being opened";
    case LogStart::OPENED:
    case LogStart::BOOTING:
        return "in the 2 s pause before the greeting";
    default:
        return "while it waited for the greeting's answer or let the device settle (8 s)";
    }
}

void reportStart(const ParsedLog &log, std::vector<std::string> *lines, bool *trouble)
{
    if (log.starts.empty() && log.exchanges.empty()) {
        lines->push_back("start: none in this log");
        *trouble = true;
        return;
    }
    if (log.starts.empty()) {
        lines->push_back("start: none in this log; its exchanges follow a start that found the "
                         "link open already (each start that opens the port empties the log)");
        return;
    }
    if (log.starts.size() > 1) {
        lines->push_back("starts: " + std::to_string(log.starts.size()) +
                         " (each port setup empties the log, so two writers shared this one); "
                         "the last:");
    }
    const LogStart &start = log.starts.back();
    std::string text = "start: " + start.devicePath;
    if (start.stage == LogStart::SETTLED) {
        lines->push_back(text + " opened (fopen success " + start.handle +
                         "), the device greeted and let settle (end init)");
        return;
    }
    *trouble = true;
    if (start.stage == LogStart::FAILED) {
        lines->push_back(text + ": fopen failure " + std::to_string(start.failure) + ": " +
                         failureMeaning(start.failure));
        lines->push_back("  " + probeAdvice(start.devicePath));
        return;
    }
    lines->push_back(text + ": the start did not finish: the log ends " +
                     unfinishedStage(start.stage) + " (the process ended there, or is still in its "
                     "start)");
}

std::string stepTimeOf(const LogExchange &exchange)
{
    return "step time " + exchange.stepTimeText;
}

void reportExchanges(const ParsedLog &log, std::vector<std::string> *lines, bool *trouble)
{
    const std::vector<LogExchange> &exchanges = log.exchanges;
    long count = (long)exchanges.size();
    if (count == 0) {
        lines->push_back("exchanges: none");
        return;
    }
    long readings = 0;
    long noPort = 0;
    long droppedAt = 0;
    long droppedBytes = 0;
    const LogExchange *firstNaN = nullptr;
    const LogExchange *firstDropped = nullptr;
    const LogExchange *lost = nullptr;
    for (const LogExchange &exchange : exchanges) {
        readings += exchange.reading ? 1 : 0;
        noPort += exchange.portOpen ? 0 : 1;
        if (!exchange.reading && exchange.portOpen && firstNaN == nullptr) {
            firstNaN = &exchange;
        }
        if (exchange.dropped > 0) {
            droppedAt++;
            droppedBytes += exchange.dropped;
            if (firstDropped == nullptr) {
                firstDropped = &exchange;
            }
        }
        if (exchange.portLost && lost == nullptr) {
            lost = &exchange;
        }
    }
    std::string text = "exchanges: " + std::to_string(count);
    if (readings == count) {
        text += ", all readings";
    } else if (readings == 0) {
        text += ", all NaN";
        *trouble = true;
    } else {
        text += ": " + std::to_string(readings) + " readings, " + std::to_string(count - readings) +
                " NaN";
        *trouble = true;
    }
    if (firstNaN != nullptr) {
        text += "; a reply that was no reading first at " + stepTimeOf(*firstNaN);
    }
    if (noPort > 0 && lost == nullptr) {
        text += "; " + std::to_string(noPort) + " with no port open";
    }
    lines->push_back(text);
    if (lost != nullptr) {
        long after = 0;
        for (const LogExchange &exchange : exchanges) {
            after += exchange.line > lost->line ? 1 : 0;
        }
        lines->push_back("port lost at " + stepTimeOf(*lost) + " (exchange " +
                         std::to_string(lost - exchanges.data() + 1) +
                         "): the device went away, and the link closed the port; the " +
                         std::to_string(after) + " exchanges after it had no port");
    }
    if (droppedAt > 0) {
        lines->push_back("input dropped: " + counted(droppedBytes, "byte", "bytes") + " at " +
                         counted(droppedAt, "exchange", "exchanges") +
                         " that answered no request (a late or doubled reply, junk), the first "
                         "at " + stepTimeOf(*firstDropped));
    }
}

void reportStepTimes(const ParsedLog &log, std::vector<std::string> *lines)
{
    const std::vector<LogExchange> &exchanges = log.exchanges;
    if (exchanges.empty()) {
        return;
    }
    std::string text = "step times: " + exchanges.front().stepTimeText + " to " +
                       exchanges.back().stepTimeText;
    std::vector<double> gaps;
    double largest = 0.0;
    const LogExchange *afterLargest = nullptr;
    for (size_t k = 1; k < exchanges.size(); ++k) {
        if (exchanges[k].previous < 0.0) {
            continue;  // the step clock began again
        }
        double gap = exchanges[k].stepTime - exchanges[k - 1].stepTime;
        gaps.push_back(gap);
        if (gap > largest) {
            largest = gap;
            afterLargest = &exchanges[k];
        }
    }
    if (!gaps.empty()) {
        double usual = median(gaps);
        char step[64];
        std::snprintf(step, sizeof step, "%f", usual);
        text += ", " + std::string(step) + " apart (median)";
        if (afterLargest != nullptr && largest > 1.5 * usual) {
            std::snprintf(step, sizeof step, "%f", largest);
            text += ", the largest gap " + std::string(step) + " before " + stepTimeOf(*afterLargest);
        }
    }
    text += "; steps whose time did not grow made no exchange and are not in the log";
    lines->push_back(text);
}

void reportRoundTrips(const ParsedLog &log, std::vector<std::string> *lines)
{
    std::vector<double> trips;
    for (const LogExchange &exchange : log.exchanges) {
        if (exchange.portOpen) {
            trips.push_back(exchange.roundTripMs);
        }
    }
    if (trips.empty()) {
        return;
    }
    char text[256];
    std::snprintf(text, sizeof text,
                  "round trip: %.0f ms median, %.0f ms 99th percentile, %.0f ms max (from the "
                  "log's stamps, to the millisecond)",
                  median(trips), percentile(trips, 99.0), maximum(trips));
    lines->push_back(text);
}

}  // namespace

std::vector<std::string> reportLog(const ParsedLog &log, const std::string &name, bool *trouble)
{
    std::vector<std::string> lines;
    *trouble = false;
    lines.push_back(name + ": " + counted(log.lines, "line", "lines") +
                    (log.crLf ? ", CR LF line ends (written on Windows)" : ""));
    reportStart(log, &lines, trouble);
    reportExchanges(log, &lines, trouble);
    reportStepTimes(log, &lines);
    reportRoundTrips(log, &lines);
    if (log.cut) {
        *trouble = true;
        if (log.cutExchange) {
            lines.push_back("the log ends inside the exchange at " +
                            stepTimeOf(log.cutExchangeStart) + ": its request went out at " +
                            log.cutExchangeStart.sentText +
                            " and the process ended (or is still waiting) before the reply was "
                            "read");
        } else if (log.cutText.empty()) {
            lines.push_back("the last line is cut short");
        } else {
            lines.push_back("the last line is cut short: " + quoted(log.cutText));
        }
    }
    if (!log.strangeLines.empty()) {
        *trouble = true;
        lines.push_back(counted((long)log.strangeLines.size(), "line is", "lines are") +
                        " not the block's, the first line " +
                        std::to_string(log.strangeLines.front()) + ": " +
                        quoted(log.firstStrangeLine));
    }
    return lines;
}

std::string exchangesCsv(const ParsedLog &log)
{
    std::string csv = "stepTime,previousStepTime,sent,received,roundTripMs,rate,angle\n";
    for (const LogExchange &exchange : log.exchanges) {
        char trip[32];
        std::snprintf(trip, sizeof trip, "%.0f", exchange.roundTripMs);
        csv += exchange.stepTimeText + "," + exchange.previousText + "," + exchange.sentText + "," +
               exchange.receivedText + "," + trip + "," + exchange.rateText + "," +
               exchange.angleText + "\n";
    }
    return csv;
}

}  // namespace gcheck
