// Runs the built gyrotap-sim as a child process in a fresh folder, and reads
// what it leaves: its CSV, the virtual gyro's trace and the block's log.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "gyro_child.h"
#include "gyro_counts.h"
#include "gyro_trace.h"
#include "programs.h"
#include "temp_dir.h"
#include "test_files.h"

namespace sim_test {

// The built programs and modules (programs.h).
using test_support::fastModulePath;
using test_support::gyroPath;
using test_support::realModulePath;
using test_support::recordingModulePath;
using test_support::simPath;

using test_support::TempDir;

// How a run ended: status, exit code or signal, what it printed.
using SimResult = test_support::Outcome;

struct SimRun {
    SimRun(std::vector<std::string> arguments, std::string folder)
        : args(std::move(arguments)), cwd(std::move(folder))
    {
    }
    std::vector<std::string> args;
    std::string cwd;
    int timeoutMs = 30000;
    bool stderrOnTerminal = false;  // a pseudo-terminal in raw mode, else a pipe
    int terminalColumns = 0;        // the width that terminal reports (0: it reports none)
    std::string path;               // PATH for the program; empty: as it is
    // Called every 10 ms while the program runs.
    std::function<void(const test_support::Running &)> watch;
};

// Runs gyrotap-sim to its end (killed at the bound).
SimResult runSim(const SimRun &run);

// --module with the fast module, then `more`.
std::vector<std::string> fastArgs(const std::vector<std::string> &more);

// The CSV text split into lines and fields; the header is row 0
// (test_files.h).
using test_support::CsvRow;
using test_support::number;
using test_support::parseCsv;

using test_support::readTraceNotes;
using test_support::readTraceRows;
using test_support::TraceRow;

using test_support::lastLine;
using test_support::readLines;
using test_support::writeFile;

// What the device's counts stand for, and the angle wrap (gyro_counts.h).
using test_support::angleOf;
using test_support::rateOf;
using test_support::wrapAngle;

// The virtual gyro started by a test itself (for --port), in `dir`.
class Device {
public:
    bool start(const std::string &dir, const std::vector<std::string> &args);

private:
    test_support::GyroChild gyro_;  // stopped when the test ends
};

}  // namespace sim_test
