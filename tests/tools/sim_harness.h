// Runs the built gyrotap-sim as a child process in a fresh folder, and reads
// what it leaves: its CSV, the virtual gyro's trace and the block's log.
#pragma once

#include <string>
#include <utility>
#include <sys/types.h>
#include <vector>

namespace sim_test {

// The built programs and modules.
const char *simPath();
const char *fastModulePath();  // the module whose start sleeps cost nothing
const char *realModulePath();
const char *gyroPath();

// A fresh folder under $TMPDIR (or /tmp), removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct SimResult {
    int status = -1;  // as waitpid reports it
    bool timedOut = false;
    std::string out;
    std::string err;
    double seconds = 0.0;
    // The exit status, or -1 when it did not exit normally.
    int exitCode() const;
};

struct SimRun {
    SimRun(std::vector<std::string> arguments, std::string folder)
        : args(std::move(arguments)), cwd(std::move(folder))
    {
    }
    std::vector<std::string> args;
    std::string cwd;
    int timeoutMs = 30000;
    bool stderrOnTerminal = false;  // a pseudo-terminal in raw mode, else a pipe
    std::string path;               // PATH for the program; empty: as it is
};

// Runs gyrotap-sim to its end (killed at the bound).
SimResult runSim(const SimRun &run);

// --module with the fast module, then `more`.
std::vector<std::string> fastArgs(const std::vector<std::string> &more);

// One row of the CSV, as text fields.
using CsvRow = std::vector<std::string>;
// The CSV text split into lines and fields; the header is row 0.
std::vector<CsvRow> parseCsv(const std::string &text);
double number(const std::string &field);

struct TraceRow {
    long seq = 0;
    int command = 0;
    int rateCount = 0;
    long long angleCount = 0;
};
// The rows of a virtual-gyro trace (the # lines skipped) and its # lines.
std::vector<TraceRow> readTraceRows(const std::string &path);
std::vector<std::string> readTraceNotes(const std::string &path);

std::vector<std::string> readLines(const std::string &path);
void writeFile(const std::string &path, const std::string &text);

// The block's decoding of the device's counts, and its angle wrap.
double rateOf(int rateCount);
double angleOf(long long angleCount);
double wrapAngle(double angle);

// The virtual gyro started by a test itself (for --port), in `dir`.
class Device {
public:
    Device() = default;
    ~Device();
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;
    bool start(const std::string &dir, const std::vector<std::string> &args);
    void stop();

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

}  // namespace sim_test
