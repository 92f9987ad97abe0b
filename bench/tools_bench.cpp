// What the tools cost on long runs, measured on the built programs.
//
//   LogCheckOverLineByLine
//                    `gyrotap-check log` on a generated 100 MB debug.txt,
//                    paired in each iteration with a reference pass that
//                    only reads the same file line by line (getline); the
//                    ratio (the median of the pairs') has the goal of at
//                    most 3, in flat memory (check_peak_MB)
//   LogDiffOverLineByLine
//                    `gyrotap-check log --diff` of two such logs against a
//                    getline pass over both: the goal is at most 3
//   ReplayReadyOverLineByLine
//                    `virtual-gyro --replay` of such a log (about 10^6
//                    exchanges), from its start to its ready line, against
//                    a getline pass over the log: the goal is at most 3
//   SimPlot/N        gyrotap-sim with the fast-clock module and the virtual
//                    gyro, N steps of one signal over the same 100 s of step
//                    time, with and without --plot: the peak memory of
//                    gyrotap-sim, the peak of gyrotap-sim or gnuplot
//                    (whichever is larger) and the plot phase's time as the
//                    summary says it. Goals at 10^6 steps: gyrotap-sim less
//                    than 20 MB above the run without --plot, gnuplot less
//                    than 50 MB, the plot phase less than 2 s
//
//   gyrotap_tools_bench [benchmark options]
//   (SimPlot/1000000 takes minutes: --benchmark_filter=SimPlot/1000000)

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "device_protocol.h"
#include "programs.h"
#include "temp_dir.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A debug.txt of about `bytes`: the setup, then exchanges 10 ms apart.
// With `replayable`, readings the sensor can send: counts decoded as the
// link decodes them.
void writeLog(const std::string &path, long bytes, bool replayable = false)
{
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fputs("fopen; COM5, 115200 baud\nfopen success 3\nstart sleep\nend sleep\nend init\n",
               file);
    long written = 0;
    for (long k = 0; written < bytes; ++k) {
        long sent = (k * 10) % 86400000;
        long received = (sent + 3 + k % 5) % 86400000;
        double rate = replayable ? (double)((k % 50) * 200) * COUNT_SCALE : 1.526718 * (k % 50);
        double angle = replayable ? ((double)((k * 37) % 20000000) / 1000.0) * COUNT_SCALE
                                  : -3.435115 * (k % 100);
        written += std::fprintf(
            file,
            "%f(%f)\t%02ld:%02ld:%02ld.%03ld\t\t:%02ld:%02ld:%02ld.%03ld\t\t:===> %f dps, %f deg\n",
            k * 0.01, k == 0 ? -1.0 : (k - 1) * 0.01, sent / 3600000, sent / 60000 % 60,
            sent / 1000 % 60, sent % 1000, received / 3600000, received / 60000 % 60,
            received / 1000 % 60, received % 1000, rate, angle);
    }
    std::fclose(file);
}

// Runs a program with stdout and stderr into files; its wait status, and
// the peak memory of it and its waited-for children in *peakKb.
struct Ran {
    int status = -1;
    long peakKb = 0;
    long ownPeakKb = 0;  // the program's own, as last seen while it ran
};

long highWaterKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return 0;
}

// `watch`: the program's own peak is read from /proc every 5 ms while it
// runs; each reading takes the program's memory lock, so a run whose time
// is measured goes unwatched.
Ran runProgram(const std::vector<std::string> &args, const std::string &cwd, const std::string &out,
               const std::string &err, bool watch = true)
{
    std::vector<char *> argv;
    for (const std::string &arg : args) {
        argv.push_back(const_cast<char *>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string here = get_current_dir_name();
    if (chdir(cwd.c_str()) != 0) {
        std::perror(cwd.c_str());
        std::exit(1);
    }
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (chdir(here.c_str()) != 0 || spawned != 0) {
        std::fprintf(stderr, "cannot run %s\n", argv[0]);
        std::exit(1);
    }
    Ran ran;
    std::atomic<bool> ended{false};
    std::thread watcher([&]() {
        while (watch && !ended) {
            long seen = highWaterKb(pid);
            ran.ownPeakKb = seen > ran.ownPeakKb ? seen : ran.ownPeakKb;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    rusage usage{};
    while (wait4(pid, &ran.status, 0, &usage) < 0) {
    }
    ended = true;
    watcher.join();
    ran.peakKb = usage.ru_maxrss;
    return ran;
}

// A getline pass over the files, in seconds: what reading them line by
// line costs at the least.
double getlinePass(const std::vector<std::string> &paths)
{
    auto start = Clock::now();
    long lines = 0;
    for (const std::string &path : paths) {
        FILE *file = std::fopen(path.c_str(), "rb");
        char *line = nullptr;
        size_t capacity = 0;
        while (getline(&line, &capacity, file) >= 0) {
            ++lines;
        }
        std::free(line);
        std::fclose(file);
    }
    benchmark::DoNotOptimize(lines);
    return secondsSince(start);
}

// Each iteration a reference pass over `paths` and then the tool's run,
// timed by `run` (false: it failed); the ratio is the median of the pairs'
// (a machine busy with other work slows one pass or the other, and a mean
// of few runs follows it).
template <class Run>
void measureOverGetline(benchmark::State &state, const std::vector<std::string> &paths, Run run)
{
    double tool = 0.0;
    double reference = 0.0;
    std::vector<double> ratios;
    for (auto _ : state) {
        double referenceSeconds = getlinePass(paths);
        reference += referenceSeconds;
        double toolSeconds = 0.0;
        if (!run(&toolSeconds)) {
            return;
        }
        tool += toolSeconds;
        ratios.push_back(toolSeconds / referenceSeconds);
    }
    double n = (double)state.iterations();
    state.counters["tool_s"] = tool / n;
    state.counters["reference_s"] = reference / n;
    std::sort(ratios.begin(), ratios.end());
    size_t middle = ratios.size() / 2;
    state.counters["ratio"] =
        ratios.size() % 2 == 1 ? ratios[middle] : (ratios[middle - 1] + ratios[middle]) / 2;
    state.counters["ratio_of_means"] = tool / reference;
}

// gyrotap-check with `args` in `dir`, timed into *seconds, its peak memory
// kept in *peakKb if the highest yet. False, and the benchmark skipped
// with `failed`, when it did not end with status 0.
bool timeCheck(benchmark::State &state, const test_support::TempDir &dir,
               const std::vector<std::string> &args, const char *failed, double *seconds,
               long *peakKb)
{
    std::vector<std::string> argv = {test_support::checkPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto start = Clock::now();
    Ran ran = runProgram(argv, dir.path(), dir.file("report.txt"), dir.file("err.txt"), false);
    *seconds = secondsSince(start);
    *peakKb = ran.peakKb > *peakKb ? ran.peakKb : *peakKb;
    if (!WIFEXITED(ran.status) || WEXITSTATUS(ran.status) != 0) {
        state.SkipWithError(failed);
        return false;
    }
    return true;
}

void LogCheckOverLineByLine(benchmark::State &state)
{
    test_support::TempDir dir;
    std::string log = dir.file("debug.txt");
    writeLog(log, 100L * 1000 * 1000);
    long peakKb = 0;
    measureOverGetline(state, {log}, [&](double *seconds) {
        return timeCheck(state, dir, {"log", "debug.txt"},
                         "gyrotap-check log did not end with status 0", seconds, &peakKb);
    });
    state.counters["check_peak_MB"] = peakKb / 1024.0;
}
BENCHMARK(LogCheckOverLineByLine)->Unit(benchmark::kMillisecond)->Iterations(11)->UseRealTime();

void LogDiffOverLineByLine(benchmark::State &state)
{
    test_support::TempDir dir;
    writeLog(dir.file("a.txt"), 100L * 1000 * 1000);
    writeLog(dir.file("b.txt"), 100L * 1000 * 1000);
    long peakKb = 0;
    measureOverGetline(state, {dir.file("a.txt"), dir.file("b.txt")}, [&](double *seconds) {
        return timeCheck(state, dir, {"log", "--diff", "a.txt", "b.txt"},
                         "gyrotap-check log --diff did not end with status 0", seconds, &peakKb);
    });
    state.counters["diff_peak_MB"] = peakKb / 1024.0;
}
BENCHMARK(LogDiffOverLineByLine)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime();

// The virtual gyro started on a replay, timed to its ready line, then
// stopped. False when it did not say it was ready.
bool timeReplayReady(const std::string &folder, const std::string &log, double *seconds)
{
    int out[2];
    if (pipe(out) != 0) {
        return false;
    }
    std::vector<std::string> args = {
        test_support::gyroPath(), "--dir", folder, "--port", "7", "--replay", log};
    std::vector<char *> argv;
    for (const std::string &arg : args) {
        argv.push_back(const_cast<char *>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    auto start = Clock::now();
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string said;
    char bytes[256];
    while (spawned == 0 && said.find('\n') == std::string::npos) {
        ssize_t got = read(out[0], bytes, sizeof bytes);
        if (got <= 0) {
            break;
        }
        said.append(bytes, (size_t)got);
    }
    *seconds = secondsSince(start);
    close(out[0]);
    if (spawned != 0) {
        return false;
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return said.rfind("ready ", 0) == 0;
}

void ReplayReadyOverLineByLine(benchmark::State &state)
{
    test_support::TempDir dir;
    std::string log = dir.file("recorded.txt");
    writeLog(log, 100L * 1000 * 1000, true);
    measureOverGetline(state, {log}, [&](double *seconds) {
        if (!timeReplayReady(dir.path(), log, seconds)) {
            state.SkipWithError("virtual-gyro --replay did not say it was ready");
            return false;
        }
        return true;
    });
}
BENCHMARK(ReplayReadyOverLineByLine)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime();

// The plot phase's seconds as the summary says them, -1 when it does not.
double plotSeconds(const std::string &errPath)
{
    std::ifstream err(errPath);
    std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    std::smatch found;
    if (std::regex_search(text, found, std::regex("drawn in ([0-9.]+) s"))) {
        return std::atof(found[1].str().c_str());
    }
    return -1.0;
}

void SimPlot(benchmark::State &state)
{
    long steps = state.range(0);
    char dt[32];
    std::snprintf(dt, sizeof dt, "%.9g", 100.0 / (double)steps);
    for (auto _ : state) {
        test_support::TempDir plain;
        test_support::TempDir plotted;
        std::vector<std::string> args = {test_support::simPath(),
                                         "--module",
                                         test_support::fastModulePath(),
                                         "--a",
                                         "50",
                                         "--dt",
                                         dt,
                                         "--steps",
                                         std::to_string(steps)};
        Ran without = runProgram(args, plain.path(), "/dev/null", plain.file("err.txt"));
        args.push_back("--plot");
        args.push_back("plot.png");
        Ran with = runProgram(args, plotted.path(), "/dev/null", plotted.file("err.txt"));
        if (!WIFEXITED(with.status) || WEXITSTATUS(with.status) != 0) {
            state.SkipWithError("gyrotap-sim --plot did not end with status 0");
            return;
        }
        state.counters["sim_MB"] = without.ownPeakKb / 1024.0;
        state.counters["sim_plot_MB"] = with.ownPeakKb / 1024.0;
        state.counters["sim_or_gnuplot_MB"] = with.peakKb / 1024.0;
        state.counters["plot_s"] = plotSeconds(plotted.file("err.txt"));
        // Kept for a look: the picture of this many steps.
        std::string kept = std::string("/tmp/gyrotap_plot_") + std::to_string(steps) + ".png";
        std::rename(plotted.file("plot.png").c_str(), kept.c_str());
    }
}
BENCHMARK(SimPlot)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
