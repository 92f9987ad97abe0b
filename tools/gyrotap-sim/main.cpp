// gyrotap-sim: a host program that loads the gyrotap module and drives it
// through whole simulations as the simulation host does, against the
// virtual gyro on a pseudo-terminal or a real serial device. See --help.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "csv_output.h"
#include "host_api.h"
#include "inputs.h"
#include "options.h"
#include "platform.h"
#include "plot.h"
#include "simulation.h"
#include "start_progress.h"
#include "virtual_gyro.h"

namespace {

using gsim::Options;

#if defined(_WIN32)
const char kModuleFile[] = "gyrotap.mexw64";
const char kGyroFile[] = "virtual-gyro.exe";
#else
const char kModuleFile[] = "gyrotap.mexa64";
const char kGyroFile[] = "virtual-gyro";
#endif

#ifndef GYROTAP_SIM_DEFAULT_MODULE
#define GYROTAP_SIM_DEFAULT_MODULE ""
#endif
#ifndef GYROTAP_SIM_DEFAULT_GYRO
#define GYROTAP_SIM_DEFAULT_GYRO ""
#endif

const char kLogName[] = "debug.txt";
const char kExchangeMark[] = "===>";  // in every exchange line of the block's log

// Exit statuses.
const int EXIT_RAN = 0;
const int EXIT_FAILED = 1;
const int EXIT_USAGE = 2;

// Every line of `text` on stderr, each after the program's name.
void say(const std::string &text)
{
    std::size_t from = 0;
    for (;;) {
        std::size_t end = text.find('\n', from);
        std::string line = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
        std::fprintf(stderr, "gyrotap-sim: %s\n", line.c_str());
        if (end == std::string::npos) {
            return;
        }
        from = end + 1;
    }
}

// The program built with this one, else the one beside the executable.
std::string defaultPath(const char *builtPath, const char *fileName)
{
    std::error_code ignored;
    if (builtPath[0] != '\0' && std::filesystem::exists(builtPath, ignored)) {
        return builtPath;
    }
    std::string folder = gsim::executableFolder();
    std::string beside = (folder.empty() ? std::string(".") : folder) + "/" + fileName;
    if (std::filesystem::exists(beside, ignored) || builtPath[0] == '\0') {
        return beside;
    }
    return builtPath;
}

const char kSetupFailureMark[] = "fopen failure";

// What the block's log tells of a run. The setup empties the log at each
// start, so after a run it holds that run's start and exchanges.
struct LogReading {
    bool found = false;
    long exchanges = 0;
    std::string setupFailure;  // the setup's failure line, if any
};

LogReading readBlockLog()
{
    LogReading reading;
    std::ifstream log(kLogName);
    if (!log) {
        return reading;
    }
    reading.found = true;
    std::string line;
    while (std::getline(log, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.find(kExchangeMark) != std::string::npos) {
            ++reading.exchanges;
        } else if (line.rfind(kSetupFailureMark, 0) == 0) {
            reading.setupFailure = line;
        }
    }
    return reading;
}

std::string hex32(unsigned int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::string apiVersionText(const host::Module &module)
{
    if (module.apiVersion() == nullptr) {
        return "not exported";
    }
    unsigned int release = 0;
    unsigned int api = 0;
    module.apiVersion()(&release, &api);
    return std::to_string(release) + ", " + hex32(api);
}

bool loadInputs(const Options &options, gsim::InputSequence *inputs, std::string *error)
{
    if (!options.inputs.empty()) {
        return gsim::InputSequence::readCsv(options.inputs, inputs, error);
    }
    *inputs = gsim::InputSequence::constant(options.commandA, options.commandB, options.dt, options.steps);
    return true;
}

gsim::GyroLaunch gyroLaunch(const Options &options)
{
    gsim::GyroLaunch launch;
    launch.program = options.gyro.empty() ? defaultPath(GYROTAP_SIM_DEFAULT_GYRO, kGyroFile) : options.gyro;
    launch.port = options.gyroPort;
    launch.args = options.gyroArgs;
    // The device's simulated time per request follows the steps' time.
    if (options.haveDt) {
        launch.args.push_back("--dt");
        launch.args.push_back(gsim::formatNumber(options.dt));
    }
    return launch;
}

struct Tally {
    long rows = 0;
    long exchanges = 0;
    bool exchangesKnown = true;
    long runsDone = 0;
    std::string setupFailure;  // of the last run whose port setup failed
};

std::string plural(long n, const char *word)
{
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

void printSummary(const std::string &modulePath, const std::string &api, int port,
                  const std::string &device, long steps, const Options &options, const Tally &tally,
                  double seconds)
{
    say("module " + modulePath + " (required API " + api + ")");
    std::string how = device.empty() ? std::string("as it is") : "virtual gyro on " + device;
    say("port COM" + std::to_string(port) + ", " + how);
    std::string exchanges = tally.exchangesKnown ? std::to_string(tally.exchanges) : std::string("?");
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.2f s", seconds);
    std::string counts = plural(steps, "step") + ", " + plural(options.runs, "run") + ", " +
                         plural(options.instances, "instance") + ", " + exchanges +
                         " exchanges logged in " + kLogName + ", " + elapsed;
    if (tally.runsDone < options.runs) {
        counts += "; stopped in run " + std::to_string(tally.runsDone + 1);
    }
    say(counts);
    if (!tally.setupFailure.empty()) {
        // The host does not learn of it; the block only logs it, and its
        // outputs carry no reading.
        say("the block could not set up COM" + std::to_string(port) + ": " + kLogName + " says \"" +
            tally.setupFailure + "\"");
    }
}

int simulateAll(const Options &options)
{
    auto began = std::chrono::steady_clock::now();
    gsim::InputSequence inputs;
    std::string error;
    if (!loadInputs(options, &inputs, &error)) {
        say(error);
        return EXIT_USAGE;
    }

    std::string modulePath = options.module.empty() ? defaultPath(GYROTAP_SIM_DEFAULT_MODULE, kModuleFile) : options.module;
    host::Module module(modulePath);
    if (!module.ok()) {
        say("cannot load the module: " + module.error() + " (give its path with --module)");
        return EXIT_FAILED;
    }
    std::string api = apiVersionText(module);

    int port = options.havePort ? options.port : options.gyroPort;
    gsim::VirtualGyro gyro;
    if (!options.havePort && !gyro.start(gyroLaunch(options), &error)) {
        say(error);
        return EXIT_FAILED;
    }

    host::Array parameter = gsim::makeDialogParameter(options.paramClass, port);
    gsim::SimulationPlan plan;
    plan.mexFunction = module.mexFunction();
    plan.blockName = options.blockName;
    plan.parameter = parameter.get();
    plan.runs = options.runs;
    plan.instances = options.instances;
    plan.inputs = &inputs;

    gsim::CsvColumns columns;
    columns.run = options.runs > 1;
    columns.instance = options.instances > 1;
    gsim::useBinaryStdout();
    std::printf("%s\n", gsim::csvHeader(columns).c_str());

    Tally tally;
    std::vector<gsim::PlotPoint> points;
    gsim::StartProgress progress(port, gsim::stderrIsTerminal());
    gsim::SimulationEvents events;
    events.row = [&](const gsim::Row &row) {
        std::printf("%s\n", gsim::csvRow(row, columns).c_str());
        ++tally.rows;
        if (!options.plot.empty() && row.instance == 1) {
            points.push_back({row.run, row.input.stepTime, row.rate, row.angle});
        }
    };
    events.startBegins = [&](long, long) { progress.begin(); };
    events.startEnded = [&]() { progress.end(); };
    events.runEnded = [&](long, bool completed) {
        std::fflush(stdout);
        LogReading log = readBlockLog();
        tally.exchangesKnown = tally.exchangesKnown && log.found;
        tally.exchanges += log.exchanges;
        if (!log.setupFailure.empty()) {
            tally.setupFailure = log.setupFailure;
        }
        if (completed) {
            ++tally.runsDone;
        }
    };

    bool ran = gsim::simulate(plan, events, &error);
    std::fflush(stdout);
    std::string stopProblem = gyro.stop();
    std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - began;
    printSummary(modulePath, api, port, gyro.device(), inputs.size(), options, tally, seconds.count());
    if (!stopProblem.empty()) {
        say(stopProblem);
    }
    if (!ran) {
        // Last, where a person looks first, as the host shows it.
        say(error);
        return EXIT_FAILED;
    }

    if (!options.plot.empty()) {
        std::string title = "gyrotap on COM" + std::to_string(port);
        if (!gsim::drawPlot(options.plot, points, options.runs, title, &error)) {
            say(error);
            return EXIT_FAILED;
        }
        say("plot " + options.plot);
    }
    return EXIT_RAN;
}

}  // namespace

int main(int argc, char **argv)
{
    Options options;
    std::string message;
    switch (gsim::parseOptions(argc, argv, &options, &message)) {
    case gsim::ParseResult::help:
        std::fputs(gsim::usageText(), stdout);
        return EXIT_RAN;
    case gsim::ParseResult::error:
        std::fprintf(stderr, "gyrotap-sim: %s\nTry 'gyrotap-sim --help'.\n", message.c_str());
        return EXIT_USAGE;
    case gsim::ParseResult::run:
        break;
    }
    return simulateAll(options);
}
