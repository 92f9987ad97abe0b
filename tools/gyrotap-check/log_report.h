// The report of a debug.txt that the block wrote, made as the log is read
// by the link's own reader (log_reader.h): of each line only running
// figures are kept (counts, the first of each kind, the round trips as a
// histogram of whole milliseconds, the plot's reduced series), so that a
// log of any size is reported in the same small memory.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "device_protocol.h"
#include "log_reader.h"
#include "plot_reduction.h"
#include "statistics.h"

namespace gcheck {

// One start of the log and the exchanges that are its: hosts in one
// folder share one debug.txt, and a start that could not open the port
// adds its lines to the log of the host that holds it, while that host
// goes on writing. Which lines are whose the log's order and chains of
// step times tell: each exchange names the step time of the one before it
// in its run.
struct LogStart {
    enum Stage {
        OPENING,   // "fopen; <path>, 115200 baud" and nothing more yet
        OPENED,    // "fopen success <n>"
        BOOTING,   // "start sleep": the pause before the greeting
        GREETING,  // "end sleep": the greeting went out, its answer awaited
        SETTLED,   // "end init"
        FAILED,    // "fopen failure <n>"
    };
    bool logged = true;  // false: the exchanges before any start in the log
    std::string devicePath;
    Stage stage = OPENING;
    int failure = 0;
    long handle = 0;
    long line = 0;  // of its "fopen;" line
    bool portLost = false;

    long exchanges = 0;
    long readings = 0;
    long noPort = 0;
    std::string firstStepTime;
    std::string lastStepTime;
    double lastStepTimeValue = 0.0;
    std::string firstNaN;  // the step time of its first NaN step with a port

    // Whether its exchanges had a port: after a start that settled (or
    // whose greeting went out), until the port is lost; the exchanges
    // before any start as far as the log tells.
    bool portOpen() const
    {
        return !portLost && (!logged || stage == SETTLED || stage == GREETING);
    }
};

// The first piece of an exchange line that another writer's line ended:
// its rest comes on a line of its own.
struct PendingExchange {
    std::string stepTime;
    std::string previous;
    double stepTimeValue = 0.0;
    double previousValue = 0.0;
    LogStamp sent{};
    long line = 0;
};

// Something that happened after exchanges: how often, the bytes it had,
// and the step time of the exchange it came after first.
struct LogOccurrences {
    long count = 0;
    long long bytes = 0;
    std::string firstStepTime;
    long firstLateMs = 0;
};

class LogReport {
public:
    // One CSV row an exchange (CSV_HEADER's columns), as the exchange is
    // read, when `row` is given. The plot's series are kept only when `plot`
    // is set.
    explicit LogReport(std::function<void(const std::string &row)> row = nullptr,
                       bool plot = false);

    // Each line of the log as its reader gives it, in order.
    void line(const LogReadLine &line, const LogLine &parsed);

    // The report, a few lines; *trouble is set when the log shows what kept
    // the block from working (a failed or unfinished start, no readings, a
    // lost port, lines that are not the block's).
    std::vector<std::string> report(const std::string &name, bool *trouble) const;

    long exchanges() const { return all_.exchanges; }

    // The plot's series: rate and angle over step time (NaN where a step
    // had no reading), and the round trip over the exchanges' numbers (NaN
    // where it is not a round trip of an open port).
    const plot::Reduction &rates() const { return rates_; }
    const plot::Reduction &angles() const { return angles_; }
    const plot::Reduction &roundTrips() const { return roundTrips_; }

    static constexpr char CSV_HEADER[] =
        "stepTime,previousStepTime,sent,received,roundTripMs,rate,angle\n";

private:
    void setupLine(const LogLine &parsed, const LogReadLine &line);
    void exchangeRest(const LogLine &parsed);
    size_t startOfExchange(const LogLine &parsed) const;
    void exchange(const LogLine &parsed);
    void afterExchange(const LogLine &parsed);
    void cut(const LogLine &parsed, const LogReadLine &line);

    const LogStart &mainStart() const;
    void reportHosts(std::vector<std::string> *lines, bool *trouble) const;
    void reportStart(std::vector<std::string> *lines, bool *trouble) const;
    void reportExchanges(std::vector<std::string> *lines, bool *trouble) const;
    void reportAfterExchanges(std::vector<std::string> *lines, bool *trouble) const;
    void reportStepTimes(std::vector<std::string> *lines) const;
    void reportRoundTrips(std::vector<std::string> *lines) const;
    void reportEnd(std::vector<std::string> *lines, bool *trouble) const;

    std::function<void(const std::string &row)> row_;
    bool plot_ = false;

    long lines_ = 0;
    bool crLf_ = false;
    long starts_ = 0;
    // The starts still told apart, the latest last; the first stands for
    // the exchanges before any start.
    std::vector<LogStart> kept_;
    size_t lastExchangeStart_ = 0;
    // Lines of an earlier start came after a later start's: hosts wrote
    // the log at once.
    bool interleaved_ = false;
    std::vector<PendingExchange> pending_;

    LogStart all_;     // the counts of every exchange of the log, whoever's
    long lostAt_ = 0;  // the exchange after which the port was lost, 0: never
    std::string lostStepTime_;

    // What the lines after exchanges tell, by their kind of line.
    LogOccurrences afterExchanges_[LOG_LINE_KIND_COUNT];

    // An open port's round trip lasts the exchange's wait at most: counted
    // to twice that (what a busy machine may add), one entry a value beyond.
    stats::Histogram roundTrip_{2 * EXCHANGE_DEVICE_WAIT_MS + 1};
    std::map<long long, long long> gaps_;  // step-time gaps in units of gapUnit_
    std::map<long long, long long>::iterator lastGap_ = gaps_.end();
    long long gapUnit_ = 1;     // in microseconds
    long long largestGap_ = 0;  // in microseconds
    std::string afterLargestGap_;

    long notTheBlocks_ = 0;
    long firstNotTheBlocks_ = 0;
    std::string firstNotTheBlocksText_;
    size_t firstNotTheBlocksSize_ = 0;

    bool cut_ = false;
    LogLineKind cutKind_ = LOG_LINE_NOT_THE_BLOCKS;
    std::string cutText_;
    size_t cutSize_ = 0;
    std::string cutStepTime_, cutSent_, cutReceived_;

    plot::Reduction rates_, angles_, roundTrips_;
};

// Opens the log at `path` for the report, or says on stderr why it cannot
// be read: "it is a FIFO, not a log the block wrote", or the system's error.
bool openLog(LogReader *reader, const std::string &path);

// Whether the reading of the log at `path` ended in a failed read, which
// it then says on stderr.
bool logReadFailed(const LogReader &reader, const std::string &path);

}  // namespace gcheck
