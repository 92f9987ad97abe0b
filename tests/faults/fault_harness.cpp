/*
 * Turns a run's CSV and log text into comparable values, and computes from the device's trace what
 * those values should be. modelReadings makes one entry per request, in request order, and
 * modelOutputs takes that whole sequence because its zero offset carries from one entry to the
 * next. Text that does not fit yields an empty result, a skipped row, false or NaN, so a test must
 * check sizes and return values itself.
 */
#include "fault_harness.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <algorithm>

#include "log_lines.h"

namespace faults {

// The accessors below ask path() for these same original paths, so a program given a new accessor
// must be listed here too.
ProgramsFor::ProgramsFor(uid_t user)
    : test_support::ProgramsFor(user, {simPath(), fastModulePath(), gyroPath(),
                                       test_support::libmxPath(), test_support::libmexPath()})
{
}

std::string ProgramsFor::sim() const
{
    return path(simPath());
}

std::string ProgramsFor::fastModule() const
{
    return path(fastModulePath());
}

std::string ProgramsFor::gyro() const
{
    return path(gyroPath());
}

bool Gyro::start(const std::string &dir, int port, const std::vector<std::string> &more, uid_t user,
                 const ProgramsFor *programs)
{
    Child child{{programs != nullptr ? programs->gyro() : std::string(gyroPath()), "--dir", dir,
                 "--port", std::to_string(port)}};
    child.args.insert(child.args.end(), more.begin(), more.end());
    child.user = user;
    // The environment goes with the copied programs; a gyro started from its original path keeps
    // the child's default one.
    if (programs != nullptr) {
        child.env = programs->env();
    }
    return gyro_.start(child, 5000);
}

// ---- what a run leaves --------------------------------------------------------

std::vector<SimRow> parseSimCsv(const std::string &text)
{
    std::vector<SimRow> rows;
    std::vector<test_support::CsvRow> csv = test_support::parseCsv(text);
    // The header must match in names, number and order, since the fields below are picked by
    // position.
    if (csv.empty() || csv[0] != test_support::CsvRow{"step", "commandA", "commandB", "stepTime",
                                                      "rate", "angle", "state"}) {
        return rows;
    }
    for (size_t k = 1; k < csv.size(); ++k) {
        const test_support::CsvRow &f = csv[k];
        // A malformed row is skipped, so later rows move up one index; comparing the row count
        // with the steps exposes this.
        if (f.size() != 7) {
            continue;
        }
        using test_support::number;
        rows.push_back(SimRow{number(f[3]), number(f[4]), number(f[5])});
    }
    return rows;
}

// A whole exchange line, as the link's own reader of its log takes it.
bool parseExchangeLine(const std::string &line, ExchangeLine *parsed)
{
    LogLine read;
    if (parseLogLine(line.data(), line.size(), &read) != LOG_LINE_EXCHANGE) {
        return false;
    }
    // "%f(%f)": the two step times and what holds them.
    size_t stepTimes = (size_t)(read.previousText.at + read.previousText.size + 1 - line.data());
    // The length takes in the closing parenthesis: "0.030000(0.020000)" gives 9 + 8 + 1 = 18
    // characters.
    parsed->stepTimes = line.substr(0, stepTimes);
    // The parsed texts point into the caller's line, so they are copied to outlive it.
    parsed->rate.assign(read.rateText.at, read.rateText.size);
    parsed->angle.assign(read.angleText.at, read.angleText.size);
    return true;
}

// ---- the model ------------------------------------------------------------------

bool sameNumber(double a, double b)
{
    // NaN never equals itself, hence the separate test; numbers must match exactly, without
    // tolerance.
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

namespace {

const size_t REPLY_LIMIT = 256;

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Twelve hex digits, then CR, LF, CR LF or nothing.
bool isReadingLine(const std::string &line)
{
    // Guards both the indexing and substr(12), which would throw on a shorter line.
    if (line.size() < 12) {
        return false;
    }
    for (size_t k = 0; k < 12; ++k) {
        if (!isHexDigit(line[k])) {
            return false;
        }
    }
    std::string end = line.substr(12);
    return end.empty() || end == "\r" || end == "\n" || end == "\r\n";
}

}  // namespace

std::vector<Reading> modelReadings(const DeviceModel &device, long count)
{
    std::vector<Reading> readings;
    for (long request = 1; request <= count; ++request) {
        Reading reading;
        // A request without a usable reply keeps these NaNs and still gets its entry, so index k
        // stays request k + 1.
        reading.rate = NAN;
        reading.angle = NAN;
        for (const TraceRow &reply : device.replies) {
            // There is no break after a match: if several replies carry one request number, the
            // last decides.
            if (reply.seq != request || (device.lostFrom >= 0 && request >= device.lostFrom)) {
                continue;
            }
            // With lineEndsUntil 3, requests 1 to 3 get their CR LF back and request 4 on does
            // not.
            bool ended = device.lineEndsUntil < 0 || request <= device.lineEndsUntil;
            std::string sent = reply.reply + (ended ? "\r\n" : "");
            size_t lineFeed = sent.find('\n');
            size_t length = lineFeed == std::string::npos ? sent.size() : lineFeed + 1;
            // The line ends at its first LF or at the limit: 300 digits and CR LF are 302 bytes,
            // so 256 are kept and 46 are surplus.
            reading.line = sent.substr(0, std::min(length, REPLY_LIMIT));
            reading.surplus = sent.size() - reading.line.size();
            if (reply.hasCounts && isReadingLine(reading.line)) {
                reading.rate = rateOf(reply.rateCount);
                reading.angle = wrapAngle(angleOf(reply.angleCount));
            }
        }
        readings.push_back(reading);
    }
    return readings;
}

std::vector<Expected> modelOutputs(const std::vector<Reading> &readings)
{
    std::vector<Expected> outputs;
    double offset = NAN;
    for (size_t k = 0; k < readings.size(); ++k) {
        // Angles NaN, 10, 12 set the offset to 10 at the second entry, giving differences NaN, 0,
        // 2 before wrapping.
        if (k == 0 || std::isnan(offset)) {
            offset = readings[k].angle;
        }
        outputs.push_back(Expected{readings[k].rate, wrapAngle(readings[k].angle - offset)});
    }
    return outputs;
}

std::string commandPerStepInputs(const TempDir &dir, int steps)
{
    std::string text = "commandA,commandB,stepTime\n";
    for (int k = 0; k < steps; ++k) {
        // For k = 3 this writes "4,0,0.030000"; commands start at 1, times at 0.
        text += std::to_string(k + 1) + ",0," + std::to_string(k * 0.01) + "\n";
    }
    std::string path = dir.file("inputs.csv");
    test_support::writeFile(path, text);
    return path;
}

}  // namespace faults
