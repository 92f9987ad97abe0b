// Reading a debug.txt that the block wrote, as it is read: each line is
// parsed by the link's own reader of its log (log_lines.h) and only running
// figures are kept (counts, the first of each kind, the round trips as a
// histogram of whole milliseconds, the plot's reduced series), so that a
// log of any size is read in the same small memory.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "log_lines.h"
#include "plot_reduction.h"

namespace gcheck {

struct LogStart {
    enum Stage {
        OPENING,   // "fopen; <path>, 115200 baud" and nothing more yet
        OPENED,    // "fopen success <n>"
        BOOTING,   // "start sleep": the pause before the greeting
        GREETING,  // "end sleep": the greeting went out, its answer awaited
        SETTLED,   // "end init"
        FAILED,    // "fopen failure <n>"
    };
    std::string devicePath;
    Stage stage = OPENING;
    int failure = 0;
    long handle = 0;
};

// Whole milliseconds counted one by one: the median, a percentile and the
// maximum are exact, in memory that does not grow with the count.
class MillisecondHistogram {
public:
    void add(long ms);
    long long count() const { return count_; }
    double median() const;
    long percentile(double percent) const;  // nearest rank
    long maximum() const { return maximum_; }

private:
    long atRank(long long rank) const;  // 0-based

    static const long DENSE_MS = 65536;  // beyond it (rare): one entry a value
    std::vector<long long> dense_ = std::vector<long long>(DENSE_MS, 0);
    std::map<long, long long> sparse_;
    long long count_ = 0;
    long maximum_ = 0;
};

// Something that happened after exchanges: how often, the bytes it had,
// and the step time of the exchange it came after first.
struct LogOccurrences {
    long count = 0;
    long long bytes = 0;
    std::string firstStepTime;
    long firstLateMs = 0;
};

class LogReader {
public:
    // One CSV row an exchange, as the exchange is read, when `row` is given:
    // stepTime,previousStepTime,sent,received,roundTripMs,rate,angle.
    // The plot's series are kept only when `plot` is set.
    explicit LogReader(std::function<void(const std::string &row)> row = nullptr,
                       bool plot = false);

    // The log's bytes, block after block, then finish() once.
    void read(const char *bytes, size_t size);
    void finish();

    // The report, a few lines; *trouble is set when the log shows what kept
    // the block from working (a failed or unfinished start, no readings, a
    // lost port, lines that are not the block's).
    std::vector<std::string> report(const std::string &name, bool *trouble) const;

    long exchanges() const { return exchanges_; }

    // The plot's series: rate and angle over step time (NaN where a step
    // had no reading), and the round trip over the exchanges' numbers (NaN
    // where it is not a round trip of an open port).
    const plot::Reduction &rates() const { return rates_; }
    const plot::Reduction &angles() const { return angles_; }
    const plot::Reduction &roundTrips() const { return roundTrips_; }

    static const char CSV_HEADER[];

private:
    void line(const char *text, size_t size, bool whole);
    void exchange(const LogLine &parsed, long number);
    void afterExchange(const LogLine &parsed);
    void notTheBlocks(const char *text, size_t size);
    void cut(const LogLine &parsed, const char *text, size_t size);

    void reportStart(std::vector<std::string> *lines, bool *trouble) const;
    void reportExchanges(std::vector<std::string> *lines, bool *trouble) const;
    void reportAfterExchanges(std::vector<std::string> *lines, bool *trouble) const;
    void reportStepTimes(std::vector<std::string> *lines) const;
    void reportRoundTrips(std::vector<std::string> *lines) const;
    void reportEnd(std::vector<std::string> *lines, bool *trouble) const;

    std::function<void(const std::string &row)> row_;
    bool plot_ = false;

    // the line being put together from blocks
    std::string pending_;
    size_t pendingSize_ = 0;  // its whole length, of which pending_ keeps the head

    long lines_ = 0;
    bool crLf_ = false;
    long starts_ = 0;
    LogStart start_;        // the last
    bool portOpen_ = true;  // before any start in the log, as far as it tells

    long exchanges_ = 0;
    long readings_ = 0;
    long noPort_ = 0;
    std::string firstStepTime_;
    // The last exchange's step time, copied at every exchange without the
    // cost of a string's assignment; no longer than a line the reader takes.
    char lastStepTime_[4096];
    size_t lastStepTimeSize_ = 0;
    std::string lastStepTime() const { return std::string(lastStepTime_, lastStepTimeSize_); }
    double lastStepTimeValue_ = 0.0;
    std::string firstNaN_;  // the step time of the first NaN step with a port
    long lostAt_ = 0;       // the exchange after which the port was lost, 0: never
    std::string lostStepTime_;

    LogOccurrences dropped_[5];  // by kind, in DROP_KINDS' order
    LogOccurrences notTaken_[3];
    LogOccurrences streams_;
    LogOccurrences windowUnknown_;

    MillisecondHistogram roundTrip_;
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

// The COM number of a device path the log shows, -1000 when it cannot be
// told: the number a path ending in "COM<n>" names, or the one whose device
// path (on this machine, from the current folder) it is.
int portNumberOfPath(const std::string &path);

}  // namespace gcheck
