// gyrotap-sim: a host program that loads the gyrotap module and drives it
// through whole simulations as the simulation host does, against the
// virtual gyro on a pseudo-terminal or a real serial device. See --help.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "block_log.h"
#include "csv_output.h"
#include "device_protocol.h"
#include "escape.h"
#include "host_api.h"
#include "inputs.h"
#include "interruptions.h"
#include "log_texts.h"
#include "options.h"
#include "os.h"
#include "plot.h"
#include "port_info.h"
#include "progress.h"
#include "replay.h"
#include "simulation.h"
#include "virtual_gyro.h"

namespace {

using gsim::Options;
using text::counted;

#if defined(_WIN32)
const char MODULE_FILE[] = "gyrotap.mexw64";
const char GYRO_FILE[] = "virtual-gyro.exe";
#else
const char MODULE_FILE[] = "gyrotap.mexa64";
const char GYRO_FILE[] = "virtual-gyro";
#endif

#ifndef GYROTAP_SIM_DEFAULT_MODULE
#define GYROTAP_SIM_DEFAULT_MODULE ""
#endif
#ifndef GYROTAP_SIM_DEFAULT_GYRO
#define GYROTAP_SIM_DEFAULT_GYRO ""
#endif

// Exit statuses; an interruption gives 128 + the signal's number.
const int EXIT_RAN = 0;
const int EXIT_FAILED = 1;
const int EXIT_USAGE = 2;

// The virtual gyro's time per request when nothing else gives one: its own
// default, and the default step of the constant inputs.
const double DEFAULT_GYRO_DT = 0.01;

// Every line of `text` on stderr, each after the program's name.
void say(const std::string &text)
{
    for (std::size_t from = 0, end = 0; end != std::string::npos; from = end + 1) {
        end = text.find('\n', from);
        std::fprintf(stderr, "gyrotap-sim: %s\n", text.substr(from, end - from).c_str());
    }
}

// The file of this program's own installation (beside the executable, or
// for the module in ../lib/gyrotap/ as make install puts it), else the one
// built with this program.
std::string defaultPath(const char *builtPath, const char *fileName)
{
    std::error_code ignored;
    std::string folder = os::executableFolder();
    if (folder.empty()) {
        folder = ".";
    }
    for (const std::string &installed :
         {folder + "/" + fileName, folder + "/../lib/gyrotap/" + fileName}) {
        if (std::filesystem::exists(installed, ignored)) {
            return std::filesystem::path(installed).lexically_normal().string();
        }
    }
    if (builtPath[0] != '\0') {
        return builtPath;
    }
    return folder + "/" + fileName;
}

// What the module's mexfilerequiredapiversion says it is built for: the
// host's MEX interface, as major.minor of its version word (0x07000000 is
// 7.0), the one thing of it a user can match against a host.
std::string apiVersionText(const host::Module &module)
{
    if (module.apiVersion() == nullptr) {
        return "which does not say which MEX interface of the host it is built for";
    }
    unsigned int release = 0;
    unsigned int api = 0;
    module.apiVersion()(&release, &api);
    return "built for the host's MEX interface " + std::to_string(api >> 24) + "." +
           std::to_string((api >> 16) & 0xFFu);
}

// The virtual gyro's simulated time per request, and where it came from.
struct GyroTiming {
    double dt = DEFAULT_GYRO_DT;
    std::string source;
};

// The device turns the table by its time per request at every exchange,
// so that time must be the step the block's step time grows by, or the
// table turns too fast or too slowly.
bool chooseGyroTiming(const Options &options, const gsim::InputSequence &inputs, GyroTiming *timing,
                      std::string *error)
{
    if (options.haveDt || options.inputs.empty()) {
        *timing = {options.dt, options.haveDt ? "--dt" : "default"};
    } else if (double step = inputs.typicalStep(); step > 0.0) {
        *timing = {step, "the step of " + options.inputs};
    } else {
        *timing = {DEFAULT_GYRO_DT,
                   "its default: the step times of " + options.inputs + " do not grow"};
        return true;
    }
    std::vector<std::string> args = {"--dt", gsim::formatNumber(timing->dt)};
    if (!gsim::checkGyroArgs(args, error)) {
        if (timing->source != "--dt") {
            *error = "the virtual gyro cannot take " + timing->source + ", " + args[1] +
                     " s, as its time per request; give it with --dt";
        }
        return false;
    }
    return true;
}

// When an interruption ends a run whose start holds the simulation: the
// start's pauses and its wait for the greeting's answer all run out first.
const std::string &startInterruptionEnd()
{
    static const std::string text =
        "once the block's start returns, within " +
        portinfo::secondsText(SETTLE_BEFORE_GREETING_MS + SETUP_DEVICE_WAIT_MS +
                              SETTLE_AFTER_GREETING_MS) +
        " of its beginning, before any step";
    return text;
}

// What the program saw of the simulation itself. It never reads the
// block's log for it, but for the one line that tells of a failed setup.
struct Tally {
    long rows = 0;
    long nanRows = 0;  // rows whose rate or angle is NaN; the others are readings
    long runsDone = 0;
    long run = 0;          // the run under way or last made
    long startsBegun = 0;  // in that run
    long stepsDone = 0;    // in that run
    // What the summary says of the last run whose port setup failed; ""
    // when none did.
    std::string setupFailure;
    // Where the log stood before the run's first start, and whether that
    // start wrote it (when not, why).
    gsim::LogMark logBeforeStart;
    bool logWritten = true;
    std::string logUnwritten;
    // With no log and no reading: why the port cannot be set up now, if
    // it cannot.
    std::string unloggedFailure;
};

// A port as the summary names it, with the device its number resolved to
// here ("COM5 -> /dev/ttyACM0", "/dev/ttyUSB0").
std::string deviceOf(int port)
{
    char path[64];
    portFormatDevicePath(port, path, sizeof path);
    std::string device = portinfo::describeDevicePath(path);
#if !defined(_WIN32)
    // A \\.\COMn is no file a look can find.
    std::error_code ignored;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ignored))) {
        device += ", which names nothing here";
    }
#endif
    return device;
}

std::string portsText(const Options &options, const std::string &device, const GyroTiming &timing)
{
    if (!options.havePort()) {
        return "port COM" + std::to_string(options.gyroPort) + ", virtual gyro on " + device +
               (options.replay.empty()
                    ? ", " + gsim::formatNumber(timing.dt) + " s of simulated time per request (" +
                          timing.source + ")"
                    : " replaying " + options.replay);
    }
    if (options.ports.size() == 1) {
        std::string all = options.instances > 1 ? " for every instance" : "";
        return "port COM" + std::to_string(options.ports[0]) + " (" + deviceOf(options.ports[0]) +
               ")" + all + ", as it is";
    }
    std::string text = "ports";
    for (std::size_t i = 0; i < options.ports.size(); ++i) {
        text += std::string(i == 0 ? " " : ", ") + "COM" + std::to_string(options.ports[i]) +
                " (instance " + std::to_string(i + 1) + ": " + deviceOf(options.ports[i]) + ")";
    }
    return text + ", as they are";
}

std::string interruptedText(int signal, const Tally &tally, long steps)
{
    std::string text = "interrupted by " + gsim::interruptionName(signal);
    if (tally.startsBegun == 0) {
        return text + " before run " + std::to_string(tally.run + 1) + " began";
    }
    text += " in run " + std::to_string(tally.run);
    if (tally.stepsDone == 0) {
        text += ", before its first step";
    } else {
        text += ", after " + std::to_string(tally.stepsDone) + " of " + counted(steps, "step");
    }
    return text + "; the started blocks were terminated";
}

// A start's log line of a failed port setup as the summary tells it, and
// the reason the same steps give: the host does not learn of it; the block
// only logs it, and its outputs carry no reading.
std::string setupFailureText(const gsim::StartRecord &record, int port)
{
    std::string text =
        "the block could not set up COM" + std::to_string(port) +
        (record.linesGone
             ? std::string(", and ") + LOG_FILE_NAME +
                   " no longer holds its lines (a start in this folder that got the port "
                   "emptied it since)"
             : ": " + std::string(LOG_FILE_NAME) + " says \"" + record.failure + "\"");
    std::string reason = portinfo::startFailureReason(
        port, record.linesGone ? SETUP_OPEN_FAILED : record.failureNumber);
    if (!reason.empty()) {
        text += ": " + reason;
    }
    std::vector<long> holders = portinfo::holdersInThisFolder(port);
    if (!holders.empty()) {
        text += "\n" + portinfo::processNames(holders) +
                " holds it from this folder: run each host in a folder of its own (another COM "
                "number here would still share this folder's " +
                LOG_FILE_NAME + ", which each start that gets a port empties)";
    }
    return text + "\nfor more: " + portinfo::probeCommandFor(port);
}

void printSummary(const Options &options, const Tally &tally, long steps, long runs, double seconds,
                  gsim::SimulationEnd end)
{
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.2f s", seconds);
    std::string counts = counted(steps, "step") + ", " + counted(runs, "run") + ", " +
                         counted(options.instances, "instance") + ": " +
                         counted(tally.rows, "row") + ", " +
                         counted(tally.rows - tally.nanRows, "reading") + ", " +
                         std::to_string(tally.nanRows) + " NaN, " + elapsed;
    if (end == gsim::SimulationEnd::failed) {
        counts += "; stopped in run " + std::to_string(tally.runsDone + 1);
    }
    say(counts);
    if (end == gsim::SimulationEnd::interrupted) {
        say(interruptedText(gsim::interruption(), tally, steps));
    }
    std::string probe = portinfo::probeCommandFor(options.portOf(0));
    if (!tally.setupFailure.empty()) {
        say(tally.setupFailure);
        return;
    }
    if (!tally.logWritten) {
        say(std::string("the block wrote no ") + LOG_FILE_NAME + " here" +
            (tally.logUnwritten.empty() ? std::string() : ": " + tally.logUnwritten));
    }
    if (tally.nanRows == 0) {
        return;
    }
    // Last, where a person looks first: how many, why as the log tells it,
    // and what tells more.
    std::string text = std::to_string(tally.nanRows) + " of " + counted(tally.rows, "row") + " NaN";
    gsim::NanCauses causes;
    if (tally.logWritten && gsim::countNanCauses(&causes)) {
        std::string why = gsim::nanCausesText(causes);
        if (!why.empty()) {
            text += " (" + why + ")";
        }
        text += std::string("; gyrotap-check log ") + LOG_FILE_NAME +
                " tells from which step time and why";
    } else if (!tally.unloggedFailure.empty()) {
        text += "; with no log to tell why: COM" + std::to_string(options.portOf(0)) + ": " +
                tally.unloggedFailure + "; for more: " + probe;
    } else {
        text += "; with no log to tell why, " + probe + " tells whether the device answers";
    }
    say(text);
}

// What the simulation needs, made before anything starts: the inputs of
// every run (a replay's, one sequence for each run its log holds), the
// outputs a replay compares with, and the virtual gyro's timing.
struct Preparation {
    gsim::InputSequence inputs;
    std::vector<gsim::InputSequence> replayRuns;
    std::vector<gsim::LoggedOutputs> logged;
    GyroTiming timing;

    long steps() const
    {
        long steps = replayRuns.empty() ? inputs.size() : 0;
        for (const gsim::InputSequence &run : replayRuns) {
            steps += run.size();
        }
        return steps;
    }
};

// Checks what can be checked before anything starts, so that a bad
// command line never costs a run, and reads what is to be played. Returns
// the exit status of a failure, with *error, or EXIT_RAN.
int prepare(const Options &options, Preparation *preparation, std::string *error)
{
    if (options.inputs.empty()) {
        preparation->inputs = gsim::InputSequence::constant(options.commandA, options.commandB,
                                                            options.dt, options.steps);
    } else if (!gsim::InputSequence::readCsv(options.inputs, &preparation->inputs, error)) {
        return EXIT_USAGE;
    }
    bool usage = false;
    if (!options.plot.empty() && !gsim::checkPlot(options.plot, error, &usage)) {
        return usage ? EXIT_USAGE : EXIT_FAILED;
    }
    if (!options.havePort() &&
        !chooseGyroTiming(options, preparation->inputs, &preparation->timing, error)) {
        return EXIT_USAGE;
    }
    if (!options.replay.empty() &&
        !gsim::readReplay(options, &preparation->replayRuns, &preparation->logged, error)) {
        return EXIT_USAGE;
    }
    return EXIT_RAN;
}

// What the running simulation is watched for: its rows go out as CSV and
// are counted, drawn and compared with a replay's log; its starts and
// steps show as progress, and each run's first start is asked what it
// wrote into the block's log.
struct RunWatch final : gsim::SimulationEvents {
    RunWatch(const Options &options, const gsim::SimulationPlan &plan,
             const std::vector<gsim::LoggedOutputs> &logged)
        : options(options), plan(plan), comparison(logged), progress(os::stderrIsTerminal())
    {
        if (!options.replay.empty()) {
            points.names = "replayed logged";
        }
        os::useBinaryStdout();
        rows.add(gsim::csvHeader(columns));
        rows.flush();
    }

    void row(const gsim::Row &made) override
    {
        rows.add(gsim::csvRow(made, columns));
        ++tally.rows;
        if (std::isnan(made.rate) || std::isnan(made.angle)) {
            ++tally.nanRows;
        }
        // A replay draws its runs as one series, the replayed, beside the logged.
        if (!options.plot.empty() && made.instance == 1) {
            points.add(options.replay.empty() ? made.run : 1, made.input.stepTime, made.rate,
                       made.angle);
        }
        if (!options.replay.empty()) {
            // A replay is of one block: its rows are the log's steps in order.
            long step = tally.rows - 1;
            comparison.add(step, made.rate, made.angle);
            const gsim::LoggedOutputs *logged = comparison.loggedAt(step);
            if (!options.plot.empty() && logged != nullptr) {
                points.add(2, made.input.stepTime, logged->rate, logged->angle);
            }
        }
    }

    void startBegins(long run, long instance) override
    {
        if (run != tally.run) {
            tally.run = run;
            tally.startsBegun = 0;
            tally.stepsDone = 0;
        }
        ++tally.startsBegun;
        if (instance == 1) {
            tally.logBeforeStart = gsim::markBlockLog();
        }
        gsim::setInterruptionEnd(startInterruptionEnd().c_str());
        progress.startBegins(run, plan.runs, options.portOf(instance - 1));
    }

    // The run's first start sets up the port; an instance sharing it sets
    // up nothing, and writes nothing.
    void startEnded(long, long instance) override
    {
        gsim::setInterruptionEnd("after this step");
        progress.end();
        if (instance != 1) {
            return;
        }
        int port = options.portOf(instance - 1);
        gsim::StartRecord record = gsim::whatTheStartWrote(tally.logBeforeStart, port);
        tally.logWritten = record.written;
        tally.logUnwritten = record.whyUnwritten;
        if (record.written && !record.held) {
            tally.setupFailure = setupFailureText(record, port);
        }
    }

    void stepsBegin(long run) override
    {
        progress.stepsBegin(run, plan.runs, plan.inputsOf(run).size());
    }
    void stepDone(long, long done) override
    {
        tally.stepsDone = done;
        progress.stepDone(done);
        rows.stepEnded();
    }
    void stepsEnded(long) override { progress.end(); }
    void runEnded(long, bool completed) override
    {
        rows.flush();
        tally.runsDone += completed ? 1 : 0;
    }
    bool stopRequested() override { return gsim::interruption() != 0; }

    const Options &options;
    const gsim::SimulationPlan &plan;
    gsim::ReplayComparison comparison;
    gsim::Progress progress;
    gsim::CsvColumns columns{plan.runs > 1, options.instances > 1};
    gsim::RowWriter rows;
    gsim::PlotSeries points;
    Tally tally;
};

// After the simulation: the summary, a replay's verdict, the plot, and the
// exit status.
int finish(const Options &options, const RunWatch &watch, gsim::SimulationEnd end,
           const std::string &stopProblem, std::string error)
{
    const Tally &tally = watch.tally;
    if (!stopProblem.empty()) {
        say(stopProblem);
    }
    if (end == gsim::SimulationEnd::failed) {
        // Last, where a person looks first, as the host shows it.
        say(error);
        return EXIT_FAILED;
    }
    int interrupted = end == gsim::SimulationEnd::interrupted
                          ? gsim::interruptionStatus(gsim::interruption())
                          : EXIT_RAN;
    // An interrupted run is drawn too, with the rows it has; a second
    // signal still ends the program at once, plot or not. The time it took
    // is said apart from the run's.
    bool plotFailed = false;
    if (!options.plot.empty()) {
        auto began = std::chrono::steady_clock::now();
        std::string title = "gyrotap on COM" + std::to_string(options.portOf(0)) +
                            (options.replay.empty() ? "" : ", replayed and logged");
        plotFailed = !gsim::drawPlot(options.plot, watch.points, title, &error);
        char took[64];
        std::snprintf(
            took, sizeof took, ", drawn in %.2f s",
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        say(plotFailed ? error : "plot " + options.plot + took);
    }
    // A replay's verdict last, after the plot's line: the line a person
    // and a script read.
    bool replayDiffers = false;
    if (!options.replay.empty() && end == gsim::SimulationEnd::completed) {
        say(watch.comparison.verdict(options.replay));
        replayDiffers = !watch.comparison.same();
    }
    if (interrupted != EXIT_RAN) {
        return interrupted;
    }
    // The host runs on without a port; here, where a person asked for a
    // run against a device, it is a failure, and so is a replay that
    // differs from its log.
    return plotFailed || replayDiffers || !tally.setupFailure.empty() ||
                   !tally.unloggedFailure.empty()
               ? EXIT_FAILED
               : EXIT_RAN;
}

int simulateAll(const Options &options)
{
    // First, before any thread: from here on only the watcher takes SIGINT
    // and SIGTERM.
    gsim::InterruptionWatch interruptions;
    auto began = std::chrono::steady_clock::now();
    Preparation preparation;
    std::string error;
    int prepared = prepare(options, &preparation, &error);
    if (prepared != EXIT_RAN) {
        say(error);
        return prepared;
    }
    if (!options.replay.empty()) {
        say(gsim::replayCommandsText(options));
    }

    std::string modulePath = options.module.empty()
                                 ? defaultPath(GYROTAP_SIM_DEFAULT_MODULE, MODULE_FILE)
                                 : options.module;
    host::Module module(modulePath);
    if (!module.ok()) {
        say("cannot load the module: " + module.error() + " (give its path with --module)");
        return EXIT_FAILED;
    }
    gsim::VirtualGyro gyro;
    std::vector<std::string> gyroArgs = options.gyroArgs;
    gyroArgs.insert(gyroArgs.end(), {"--dt", gsim::formatNumber(preparation.timing.dt)});
    if (!options.havePort() &&
        !gyro.start(options.gyro.empty() ? defaultPath(GYROTAP_SIM_DEFAULT_GYRO, GYRO_FILE)
                                         : options.gyro,
                    options.gyroPort, gyroArgs, &error)) {
        say(error);
        return EXIT_FAILED;
    }

    // The host's side of the run: the loaded module, the blocks' dialog
    // parameters and the plan of requests.
    std::vector<host::Array> parameters;
    gsim::SimulationPlan plan;
    for (long i = 0; i < options.instances; ++i) {
        parameters.push_back(gsim::makeDialogParameter(options.paramClass, options.portOf(i)));
        plan.parameters.push_back(parameters.back().get());
    }
    plan.mexFunction = module.mexFunction();
    plan.blockName = options.blockName;
    plan.runs = preparation.replayRuns.empty() ? options.runs : (long)preparation.replayRuns.size();
    plan.inputs = &preparation.inputs;
    plan.runInputs = preparation.replayRuns.empty() ? nullptr : &preparation.replayRuns;
    RunWatch watch(options, plan, preparation.logged);
    gsim::SimulationEnd end = gsim::simulate(plan, watch, &error);
    watch.rows.flush();
    Tally &tally = watch.tally;
    if (!tally.logWritten && tally.nanRows == tally.rows && tally.rows > 0 && options.havePort()) {
        tally.unloggedFailure = portinfo::whyPortCannotBeSetUp(options.portOf(0));
    }
    std::string stopProblem = gyro.stop();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    say("module " + modulePath + ", " + apiVersionText(module));
    say(portsText(options, gyro.device(), preparation.timing));
    printSummary(options, tally, preparation.steps(), plan.runs, seconds, end);
    return finish(options, watch, end, stopProblem, error);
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
    case gsim::ParseResult::version:
        std::fputs(cli::versionText("gyrotap-sim").c_str(), stdout);
        return EXIT_RAN;
    case gsim::ParseResult::error:
        std::fprintf(stderr, "gyrotap-sim: %s\nTry 'gyrotap-sim --help'.\n", message.c_str());
        return EXIT_USAGE;
    case gsim::ParseResult::run:
        break;
    }
    return simulateAll(options);
}
