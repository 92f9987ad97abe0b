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
    std::size_t from = 0;
    for (;;) {
        std::size_t end = text.find('\n', from);
        std::string line =
            text.substr(from, end == std::string::npos ? std::string::npos : end - from);
        std::fprintf(stderr, "gyrotap-sim: %s\n", line.c_str());
        if (end == std::string::npos) {
            return;
        }
        from = end + 1;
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

std::string hex32(unsigned int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// What the module's mexfilerequiredapiversion says it is made for.
std::string apiVersionText(const host::Module &module)
{
    if (module.apiVersion() == nullptr) {
        return "which does not say which host release and MEX interface it is made for";
    }
    unsigned int release = 0;
    unsigned int api = 0;
    module.apiVersion()(&release, &api);
    return "made for host release " + std::to_string(release) + " and MEX interface version " +
           hex32(api);
}

bool loadInputs(const Options &options, gsim::InputSequence *inputs, std::string *error)
{
    if (!options.inputs.empty()) {
        return gsim::InputSequence::readCsv(options.inputs, inputs, error);
    }
    *inputs = gsim::InputSequence::constant(options.commandA, options.commandB, options.dt,
                                            options.steps);
    return true;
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
    if (options.haveDt) {
        timing->dt = options.dt;
        timing->source = "--dt";
    } else if (options.inputs.empty()) {
        timing->dt = options.dt;
        timing->source = "default";
    } else if (inputs.typicalStep() > 0.0) {
        timing->dt = inputs.typicalStep();
        timing->source = "the step of " + options.inputs;
    } else {
        timing->dt = DEFAULT_GYRO_DT;
        timing->source = "its default: the step times of " + options.inputs + " do not grow";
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

gsim::GyroLaunch gyroLaunch(const Options &options, const GyroTiming &timing)
{
    gsim::GyroLaunch launch;
    launch.program =
        options.gyro.empty() ? defaultPath(GYROTAP_SIM_DEFAULT_GYRO, GYRO_FILE) : options.gyro;
    launch.port = options.gyroPort;
    launch.args = options.gyroArgs;
    launch.args.push_back("--dt");
    launch.args.push_back(gsim::formatNumber(timing.dt));
    return launch;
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
    long readings = 0;  // rows whose rate and angle are both numbers
    long nanRows = 0;   // rows whose rate or angle is NaN
    long runsDone = 0;
    long run = 0;          // the run under way or last made
    long startsBegun = 0;  // in that run
    long stepsDone = 0;    // in that run
    // The log's failure line of the last run whose port setup failed, and
    // the reason the same steps give.
    std::string setupFailure;
    int setupFailurePort = 0;
    std::string setupFailureReason;
    // Where the log stood before the run's first start, and whether that
    // start wrote it (when not, why).
    gsim::LogMark logBeforeStart;
    bool logWritten = true;
    std::string logUnwritten;
    // With no log and no reading: why the port cannot be set up now, if
    // it cannot.
    std::string unloggedFailure;
};

std::string plural(long n, const char *word)
{
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

std::string portsText(const Options &options, const std::string &device, const GyroTiming &timing)
{
    if (!options.havePort() && !options.replay.empty()) {
        return "port COM" + std::to_string(options.gyroPort) + ", virtual gyro on " + device +
               " replaying " + options.replay;
    }
    if (!options.havePort()) {
        return "port COM" + std::to_string(options.gyroPort) + ", virtual gyro on " + device +
               ", " + gsim::formatNumber(timing.dt) + " s of simulated time per request (" +
               timing.source + ")";
    }
    if (options.ports.size() == 1) {
        std::string all = options.instances > 1 ? " for every instance" : "";
        return "port COM" + std::to_string(options.ports[0]) + all + ", as it is";
    }
    std::string text = "ports";
    for (std::size_t i = 0; i < options.ports.size(); ++i) {
        text += std::string(i == 0 ? " " : ", ") + "COM" + std::to_string(options.ports[i]) +
                " (instance " + std::to_string(i + 1) + ")";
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
        text += ", after " + std::to_string(tally.stepsDone) + " of " + plural(steps, "step");
    }
    return text + "; the started blocks were terminated";
}

struct SummaryFacts {
    std::string modulePath;
    std::string api;
    std::string device;
    GyroTiming timing;
    long steps = 0;
    double seconds = 0.0;
    gsim::SimulationEnd end = gsim::SimulationEnd::completed;
};

void printSummary(const Options &options, const SummaryFacts &facts, const Tally &tally)
{
    say("module " + facts.modulePath + ", " + facts.api);
    say(portsText(options, facts.device, facts.timing));
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.2f s", facts.seconds);
    std::string counts = plural(facts.steps, "step") + ", " + plural(options.runs, "run") + ", " +
                         plural(options.instances, "instance") + ": " + plural(tally.rows, "row") +
                         ", " + plural(tally.readings, "reading") + ", " +
                         std::to_string(tally.nanRows) + " NaN, " + elapsed;
    if (facts.end == gsim::SimulationEnd::failed) {
        counts += "; stopped in run " + std::to_string(tally.runsDone + 1);
    }
    say(counts);
    if (facts.end == gsim::SimulationEnd::interrupted) {
        say(interruptedText(gsim::interruption(), tally, facts.steps));
    }
    std::string probe = portinfo::probeCommandFor(options.portOf(0));
    if (!tally.setupFailure.empty()) {
        // The host does not learn of it; the block only logs it, and its
        // outputs carry no reading.
        std::string text = "the block could not set up COM" +
                           std::to_string(tally.setupFailurePort) + ": " + LOG_FILE_NAME +
                           " says \"" + tally.setupFailure + "\"";
        if (!tally.setupFailureReason.empty()) {
            text += ": " + tally.setupFailureReason;
        }
        say(text);
        say("for more: " + portinfo::probeCommandFor(tally.setupFailurePort));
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
    std::string text = std::to_string(tally.nanRows) + " of " + plural(tally.rows, "row") + " NaN";
    gsim::NanCauses causes;
    if (tally.logWritten && gsim::countNanCauses(&causes)) {
        const std::pair<long, const char *> kinds[] = {
            {causes.lateReply, "with a late reply dropped"},
            {causes.unasked, "with unasked lines dropped"},
            {causes.echo, "with an echo dropped"},
            {causes.resync, "resynchronising"},
            {causes.notTaken, "with a reading not taken"},
            {causes.streams, "the device streaming"},
            {causes.portLost, "the port lost"},
        };
        std::string counted;
        for (const auto &kind : kinds) {
            if (kind.first > 0) {
                counted +=
                    (counted.empty() ? "" : ", ") + std::to_string(kind.first) + " " + kind.second;
            }
        }
        if (!counted.empty()) {
            text += " (exchanges: " + counted + ")";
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

// Checks what can be checked before anything starts, so that a bad
// command line never costs a run. Returns the exit status of a failure,
// or EXIT_RAN.
int checkBeforeTheRun(const Options &options, gsim::InputSequence *inputs, GyroTiming *timing)
{
    std::string error;
    if (!loadInputs(options, inputs, &error)) {
        say(error);
        return EXIT_USAGE;
    }
    bool usage = false;
    if (!options.plot.empty() && !gsim::checkPlot(options.plot, &error, &usage)) {
        say(error);
        return usage ? EXIT_USAGE : EXIT_FAILED;
    }
    if (!options.havePort() && !chooseGyroTiming(options, *inputs, timing, &error)) {
        say(error);
        return EXIT_USAGE;
    }
    return EXIT_RAN;
}

// Draws the plot and says how long it took, apart from the run's time.
bool drawPlotOf(const Options &options, const gsim::PlotSeries &points, std::string *error)
{
    auto began = std::chrono::steady_clock::now();
    std::string title = "gyrotap on COM" + std::to_string(options.portOf(0));
    if (!options.replay.empty()) {
        title += ", replayed and logged";
    }
    if (!gsim::drawPlot(options.plot, options.plotFormat, points, title, error)) {
        return false;
    }
    char took[64];
    std::snprintf(took, sizeof took, ", drawn in %.2f s",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    say("plot " + options.plot + took);
    return true;
}

int simulateAll(const Options &options)
{
    // First, before any thread: from here on only the watcher takes SIGINT
    // and SIGTERM.
    gsim::InterruptionWatch interruptions;
    auto began = std::chrono::steady_clock::now();
    gsim::InputSequence inputs;
    GyroTiming timing;
    int checked = checkBeforeTheRun(options, &inputs, &timing);
    if (checked != EXIT_RAN) {
        return checked;
    }

    std::vector<gsim::LoggedOutputs> logged;
    if (!options.replay.empty()) {
        std::string problem;
        if (!gsim::readReplay(options, &inputs, &logged, &problem)) {
            say(problem);
            return EXIT_USAGE;
        }
        say(gsim::replayCommandsText(options));
    }
    gsim::ReplayComparison comparison(std::move(logged));

    std::string modulePath = options.module.empty()
                                 ? defaultPath(GYROTAP_SIM_DEFAULT_MODULE, MODULE_FILE)
                                 : options.module;
    host::Module module(modulePath);
    if (!module.ok()) {
        say("cannot load the module: " + module.error() + " (give its path with --module)");
        return EXIT_FAILED;
    }

    std::string error;
    gsim::VirtualGyro gyro;
    if (!options.havePort() && !gyro.start(gyroLaunch(options, timing), &error)) {
        say(error);
        return EXIT_FAILED;
    }

    std::vector<host::Array> parameters;
    gsim::SimulationPlan plan;
    for (long i = 0; i < options.instances; ++i) {
        parameters.push_back(gsim::makeDialogParameter(options.paramClass, options.portOf(i)));
        plan.parameters.push_back(parameters.back().get());
    }
    plan.mexFunction = module.mexFunction();
    plan.blockName = options.blockName;
    plan.runs = options.runs;
    plan.instances = options.instances;
    plan.inputs = &inputs;

    gsim::CsvColumns columns;
    columns.run = options.runs > 1;
    columns.instance = options.instances > 1;
    os::useBinaryStdout();
    gsim::RowWriter rows;
    rows.add(gsim::csvHeader(columns));
    rows.flush();

    Tally tally;
    gsim::PlotSeries points;
    if (!options.replay.empty()) {
        points.name({"replayed", "logged"});
    }
    gsim::Progress progress(os::stderrIsTerminal());
    gsim::SimulationEvents events;
    events.row = [&](const gsim::Row &row) {
        rows.add(gsim::csvRow(row, columns));
        ++tally.rows;
        if (std::isnan(row.rate) || std::isnan(row.angle)) {
            ++tally.nanRows;
        } else {
            ++tally.readings;
        }
        if (!options.plot.empty() && row.instance == 1) {
            points.add(row.run, row.input.stepTime, row.rate, row.angle);
        }
        if (!options.replay.empty()) {
            comparison.add(row.step, row.rate, row.angle);
            const gsim::LoggedOutputs *loggedRow = comparison.loggedAt(row.step);
            if (!options.plot.empty() && loggedRow != nullptr) {
                points.add(2, row.input.stepTime, loggedRow->rate, loggedRow->angle);
            }
        }
    };
    events.startBegins = [&](long run, long instance) {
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
        progress.startBegins(run, options.runs, options.portOf(instance - 1));
    };
    events.startEnded = [&](long, long instance) {
        gsim::setInterruptionEnd("after this step");
        progress.startEnded();
        // The run's first start sets up the port; an instance sharing it
        // sets up nothing, and writes nothing.
        if (instance != 1) {
            return;
        }
        gsim::StartRecord record = gsim::whatTheStartWrote(tally.logBeforeStart);
        tally.logWritten = record.written;
        tally.logUnwritten = record.whyUnwritten;
        if (!record.failure.empty()) {
            tally.setupFailure = record.failure;
            tally.setupFailurePort = options.portOf(instance - 1);
            tally.setupFailureReason =
                portinfo::startFailureReason(tally.setupFailurePort, record.failureNumber);
        }
    };
    events.stepsBegin = [&](long run) { progress.stepsBegin(run, options.runs, inputs.size()); };
    events.stepDone = [&](long, long done) {
        tally.stepsDone = done;
        progress.stepDone(done);
        rows.stepEnded();
    };
    events.stepsEnded = [&](long) { progress.stepsEnded(); };
    events.runEnded = [&](long, bool completed) {
        rows.flush();
        if (completed) {
            ++tally.runsDone;
        }
    };
    events.stopRequested = []() { return gsim::interruption() != 0; };

    gsim::SimulationEnd end = gsim::simulate(plan, events, &error);
    rows.flush();
    if (!tally.logWritten && tally.readings == 0 && tally.rows > 0 && options.havePort()) {
        tally.unloggedFailure = portinfo::whyPortCannotBeSetUp(options.portOf(0));
    }
    std::string stopProblem = gyro.stop();
    SummaryFacts facts;
    facts.modulePath = modulePath;
    facts.api = apiVersionText(module);
    facts.device = gyro.device();
    facts.timing = timing;
    facts.steps = inputs.size();
    facts.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    facts.end = end;
    printSummary(options, facts, tally);
    if (!stopProblem.empty()) {
        say(stopProblem);
    }
    bool replayDiffers = false;
    if (!options.replay.empty() && end == gsim::SimulationEnd::completed) {
        say(comparison.verdict(options.replay));
        replayDiffers = !comparison.same();
    }
    if (end == gsim::SimulationEnd::failed) {
        // Last, where a person looks first, as the host shows it.
        say(error);
        return EXIT_FAILED;
    }
    // An interrupted run is drawn too, with the rows it has; a second
    // signal still ends the program at once, plot or not.
    if (!options.plot.empty() && !drawPlotOf(options, points, &error)) {
        say(error);
        return end == gsim::SimulationEnd::interrupted
                   ? gsim::interruptionStatus(gsim::interruption())
                   : EXIT_FAILED;
    }
    if (end == gsim::SimulationEnd::interrupted) {
        return gsim::interruptionStatus(gsim::interruption());
    }
    // The host runs on without a port; here, where a person asked for a
    // run against a device, it is a failure, and so is a replay that
    // differs from its log.
    return replayDiffers || !tally.setupFailure.empty() || !tally.unloggedFailure.empty()
               ? EXIT_FAILED
               : EXIT_RAN;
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
