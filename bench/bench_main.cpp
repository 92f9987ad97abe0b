// The cost of the block's work at a step, measured against what the work
// cannot do without.
//
//   HoldStep         a step whose time has not advanced: linkOutputs repeats
//                    the held outputs (no system call: faults.hold_syscalls)
//   BlockExchange    a step whose time has advanced: one whole exchange
//                    through linkOutputs over a pseudo-terminal, with the
//                    debug log, against a device that answers at once
//   FloorExchange    the same exchange as a bare loop making only the calls
//                    an exchange must: open the log for appending, write the
//                    request, read the time of day, write and flush the
//                    first piece, read the reply as it comes (the descriptor
//                    blocking, so no call is spent on waiting, and no wait
//                    has a bound), read the time again, decode, write the
//                    rest, close
//   ByteFloorExchange   the floor as it stands for a link that reads one
//                    byte per read(), as the link once did

//   PyserialExchange the exchange a user would otherwise write with pyserial
//                    (write the request, readline()), as a child process
//   BlockOverFloor, BlockOverByteFloor
//                    the block's cost over each floor's, the two alternating
//                    in chunks so that the load of the machine falls on both
//
// All against the one device in the one run. Each exchange benchmark
// reports wall and CPU microseconds per exchange (CPU of the exchanging
// thread or process only; the device's thread is not counted) and the wall
// time as a fraction of the exchange's time on the wire at 115200 baud. A
// summary of the ratios follows the table.
//
//   gyrotap_bench [benchmark options]
//   gyrotap_bench --calls block|floor|bytefloor N
//                    N exchanges and nothing else, for counting calls with
//                    strace -c

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "gyro_counts.h"
#include "instant_device.h"
#include "link.h"
#include "link_steps.h"
#include "temp_dir.h"

namespace {

// (5 request bytes + 14 reply bytes) x 10 bits at 115200 baud.
const double WIRE_TIME_US = 19.0 * 10.0 / 115200.0 * 1e6;
const int PORT = 5;
const int8_t PORT_PARAM[1] = {PORT};
const int PEER_EXCHANGES = 5000;

// The rate of the device's reply to every request (rate count 131), as the
// tests read the device's counts.
const double READING_RATE = test_support::rateOf(131);

struct Bench {
    test_support::TempDir folder;  // the current folder; goes after the device and its link
    InstantDevice device;
    double state[1] = {0.0};
    double stepTime = 0.0;  // of the last exchange
};
Bench *bench = nullptr;

double threadCpuSeconds()
{
    struct timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void reportPerExchange(benchmark::State &state, double wallUs, double cpuUs)
{
    state.counters["wall_us"] = wallUs;
    state.counters["cpu_us"] = cpuUs;
    state.counters["of_wire"] = wallUs / WIRE_TIME_US;
}

// A fresh start of the link and one exchange, when the port is not open
// (the pyserial peer needs the device to itself).
bool ensureLinkOpen()
{
    if (linkPort() != PORT_NOT_OPEN) {
        return true;
    }
    linkTerminate(bench->state, PORT_PARAM, 1);
    linkStart(bench->state, PORT_PARAM, 1);
    double a = 7.0, b = 0.0, rate = NAN, angle = NAN;
    bench->stepTime = 0.0;
    linkOutputs(&a, &b, &bench->stepTime, &rate, &angle, bench->state, PORT_PARAM, 1);
    return linkPort() != PORT_NOT_OPEN && rate == READING_RATE;
}

void BM_HoldStep(benchmark::State &state)
{
    if (!ensureLinkOpen()) {
        state.SkipWithError("the link did not open");
        return;
    }
    double a = 7.0, b = 0.0, rate = NAN, angle = NAN;
    double t = bench->stepTime;  // not advanced: every call holds
    for (auto _ : state) {
        linkOutputs(&a, &b, &t, &rate, &angle, bench->state, PORT_PARAM, 1);
        benchmark::DoNotOptimize(rate);
        benchmark::DoNotOptimize(angle);
    }
    if (rate != READING_RATE) {
        state.SkipWithError("the hold lost the reading");
    }
}

void BM_BlockExchange(benchmark::State &state)
{
    if (!ensureLinkOpen()) {
        state.SkipWithError("the link did not open");
        return;
    }
    double a = 7.0, b = 0.0, rate = NAN, angle = NAN;
    bool allRead = true;
    double wall = wallSeconds();
    double cpu = threadCpuSeconds();
    for (auto _ : state) {
        bench->stepTime += 0.01;
        linkOutputs(&a, &b, &bench->stepTime, &rate, &angle, bench->state, PORT_PARAM, 1);
        allRead = allRead && rate == READING_RATE;
    }
    double n = (double)state.iterations();
    reportPerExchange(state, (wallSeconds() - wall) / n * 1e6,
                      (threadCpuSeconds() - cpu) / n * 1e6);
    if (!allRead) {
        state.SkipWithError("an exchange got no reading");
    }
}

// ---- the floor ------------------------------------------------------------------

// One exchange with nothing but what it needs; the formatting is the same
// work the block does, and the command value and the decoding are the
// link's own.
enum FloorReads {
    READ_AS_IT_COMES,  // what has arrived, in one read() each time
    READ_BYTE_BY_BYTE,
};

bool floorExchange(int fd, double stepTime, double previous, double a, double b, FloorReads reads)
{
    FILE *log = fopen("debug.txt", "at");
    char request[16];
    int length = snprintf(request, sizeof request, "%d\r\n", commandValue(a, b));
    if (write(fd, request, (size_t)length) != length) {
        return false;
    }
    struct timespec wall;
    struct tm local;
    clock_gettime(CLOCK_REALTIME, &wall);
    localtime_r(&wall.tv_sec, &local);
    char piece[1024];
    snprintf(piece, sizeof piece, "%f(%f)\t%02d:%02d:%02d.%03d\t\t:", stepTime, previous,
             local.tm_hour, local.tm_min, local.tm_sec, (int)(wall.tv_nsec / 1000000L));
    fputs(piece, log);
    fflush(log);

    char reply[257];
    int stored = 0;
    while (stored < 256 && (stored == 0 || reply[stored - 1] != '\n')) {
        size_t room = reads == READ_BYTE_BY_BYTE ? 1 : (size_t)(256 - stored);
        ssize_t n = read(fd, reply + stored, room);
        if (n <= 0) {
            return false;
        }
        stored += (int)n;
    }
    reply[stored] = '\0';
    clock_gettime(CLOCK_REALTIME, &wall);
    localtime_r(&wall.tv_sec, &local);
    snprintf(piece, sizeof piece, "%02d:%02d:%02d.%03d\t\t:", local.tm_hour, local.tm_min,
             local.tm_sec, (int)(wall.tv_nsec / 1000000L));
    fputs(piece, log);

    double rate = NAN;
    double angle = NAN;
    decodeReply(reply, stored, &rate, &angle);
    angle = wrapAngle(angle);
    fprintf(log, "===> %f dps, %f deg\n", rate, angle);
    fclose(log);
    return rate == READING_RATE;
}

// The floor reads with the descriptor blocking (the wait inside read(),
// with no bound); the link's descriptor is non-blocking and every wait of
// its own is a poll() with the exchange's deadline.
class BlockingReads {
public:
    explicit BlockingReads(int fd) : fd_(fd)
    {
        flags_ = fcntl(fd, F_GETFL);
        fcntl(fd, F_SETFL, flags_ & ~O_NONBLOCK);
        tcgetattr(fd, &settings_);
        struct termios blocking = settings_;
        blocking.c_cc[VMIN] = 1;
        blocking.c_cc[VTIME] = 0;
        tcsetattr(fd, TCSANOW, &blocking);
    }
    ~BlockingReads()
    {
        tcsetattr(fd_, TCSANOW, &settings_);
        fcntl(fd_, F_SETFL, flags_);
    }

private:
    int fd_;
    int flags_;
    struct termios settings_;
};

void floorBenchmark(benchmark::State &state, FloorReads reads)
{
    if (!ensureLinkOpen()) {
        state.SkipWithError("the link did not open");
        return;
    }
    int fd = (int)linkPort();
    BlockingReads blocking(fd);
    double t = 0.0;
    bool allRead = true;
    double wall = wallSeconds();
    double cpu = threadCpuSeconds();
    for (auto _ : state) {
        allRead = floorExchange(fd, t + 0.01, t, 7.0, 0.0, reads) && allRead;
        t += 0.01;
    }
    double n = (double)state.iterations();
    reportPerExchange(state, (wallSeconds() - wall) / n * 1e6,
                      (threadCpuSeconds() - cpu) / n * 1e6);
    if (!allRead) {
        state.SkipWithError("an exchange got no reading");
    }
}

void BM_FloorExchange(benchmark::State &state)
{
    floorBenchmark(state, READ_AS_IT_COMES);
}

void BM_ByteFloorExchange(benchmark::State &state)
{
    floorBenchmark(state, READ_BYTE_BY_BYTE);
}

// ---- the pyserial peer --------------------------------------------------------------

void BM_PyserialExchange(benchmark::State &state)
{
    const char *python = GYROTAP_BENCH_PYTHON;
    if (python[0] == '\0') {
        state.SkipWithError("no python3 with pyserial (python3-serial)");
        return;
    }
    // The peer opens the port itself; the link lets it go first.
    releaseLinkPort();
    std::string command = std::string(python) + " " + GYROTAP_BENCH_PEER + " " +
                          bench->device.slavePath() + " " + std::to_string(PEER_EXCHANGES);
    double wallUs = 0.0;
    double cpuUs = 0.0;
    for (auto _ : state) {
        FILE *peer = popen(command.c_str(), "r");
        double w = 0.0, c = 0.0;
        int got = peer != nullptr ? fscanf(peer, "%lf %lf", &w, &c) : 0;
        int status = peer != nullptr ? pclose(peer) : -1;
        if (got != 2 || status != 0) {
            state.SkipWithError("the pyserial peer failed");
            return;
        }
        state.SetIterationTime(w * 1e-6);
        wallUs += w;
        cpuUs += c;
    }
    double n = (double)state.iterations();
    reportPerExchange(state, wallUs / n, cpuUs / n);
}

// ---- block against floor, paired -----------------------------------------------

// The two alternate in chunks within one loop, so that whatever else the
// machine does falls on both alike; the ratio of each pair of chunks is
// taken, and the median of those ratios reported.
const int PAIR_CHUNK = 200;

double median(std::vector<double> values)
{
    if (values.empty()) {
        return NAN;
    }
    std::sort(values.begin(), values.end());
    size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

void pairedBenchmark(benchmark::State &state, FloorReads reads)
{
    if (!ensureLinkOpen()) {
        state.SkipWithError("the link did not open");
        return;
    }
    int fd = (int)linkPort();
    double a = 7.0, b = 0.0, rate = NAN, angle = NAN;
    bool allRead = true;
    std::vector<double> wallRatios;
    std::vector<double> cpuRatios;
    for (auto _ : state) {
        double wall = wallSeconds();
        double cpu = threadCpuSeconds();
        for (int k = 0; k < PAIR_CHUNK; ++k) {
            bench->stepTime += 0.01;
            linkOutputs(&a, &b, &bench->stepTime, &rate, &angle, bench->state, PORT_PARAM, 1);
            allRead = allRead && rate == READING_RATE;
        }
        double blockWall = wallSeconds() - wall;
        double blockCpu = threadCpuSeconds() - cpu;
        {
            BlockingReads blocking(fd);
            wall = wallSeconds();
            cpu = threadCpuSeconds();
            for (int k = 0; k < PAIR_CHUNK; ++k) {
                allRead = floorExchange(fd, 0.01 * (k + 1), 0.01 * k, a, b, reads) && allRead;
            }
            wallRatios.push_back(blockWall / (wallSeconds() - wall));
            cpuRatios.push_back(blockCpu / (threadCpuSeconds() - cpu));
        }
    }
    state.counters["wall_ratio"] = median(wallRatios);
    state.counters["cpu_ratio"] = median(cpuRatios);
    if (!allRead) {
        state.SkipWithError("an exchange got no reading");
    }
}

void BM_BlockOverFloor(benchmark::State &state)
{
    pairedBenchmark(state, READ_AS_IT_COMES);
}

void BM_BlockOverByteFloor(benchmark::State &state)
{
    pairedBenchmark(state, READ_BYTE_BY_BYTE);
}

BENCHMARK(BM_HoldStep);
BENCHMARK(BM_BlockExchange)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_FloorExchange)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ByteFloorExchange)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PyserialExchange)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1)
    ->UseManualTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_BlockOverFloor)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_BlockOverByteFloor)->Unit(benchmark::kMillisecond)->Iterations(50);

// ---- the summary -------------------------------------------------------------------

// Keeps every run it prints, for the summary.
class Recorder : public benchmark::ConsoleReporter {
public:
    Recorder() : ConsoleReporter(isatty(1) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred) {
                continue;
            }
            std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
                runs_[name] = run;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    const Run *find(const std::string &name) const
    {
        auto it = runs_.find(name);
        return it == runs_.end() ? nullptr : &it->second;
    }

private:
    std::map<std::string, Run> runs_;
};

double counter(const benchmark::BenchmarkReporter::Run &run, const char *name)
{
    auto it = run.counters.find(name);
    return it == run.counters.end() ? NAN : it->second.value;
}

void printSummary(const Recorder &recorder)
{
    const auto *hold = recorder.find("BM_HoldStep");
    const auto *block = recorder.find("BM_BlockExchange");
    const auto *floor = recorder.find("BM_FloorExchange");
    const auto *byteFloor = recorder.find("BM_ByteFloorExchange");
    const auto *peer = recorder.find("BM_PyserialExchange");
    printf("\nSummary (medians; wire time of one exchange %.3f ms)\n\n", WIRE_TIME_US / 1000.0);
    if (hold != nullptr) {
        printf("hold step: %.1f ns per call\n\n",
               hold->GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(hold->time_unit) *
                   1e9);
    }
    printf("| exchange | wall us | CPU us | wall / wire time |\n|---|---|---|---|\n");
    struct Row {
        const char *label;
        const benchmark::BenchmarkReporter::Run *run;
    } rows[] = {{"block (linkOutputs)", block},
                {"floor (bare calls)", floor},
                {"byte-at-a-time floor", byteFloor},
                {"pyserial peer", peer}};
    for (const Row &row : rows) {
        if (row.run != nullptr) {
            printf("| %s | %.2f | %.2f | %.2f %% |\n", row.label, counter(*row.run, "wall_us"),
                   counter(*row.run, "cpu_us"), 100.0 * counter(*row.run, "of_wire"));
        }
    }
    const auto *paired = recorder.find("BM_BlockOverFloor");
    if (paired != nullptr) {
        printf("\nblock / floor, paired (median of %d-exchange chunks): wall %.3f, CPU %.3f\n",
               PAIR_CHUNK, counter(*paired, "wall_ratio"), counter(*paired, "cpu_ratio"));
    }
    const auto *pairedBytes = recorder.find("BM_BlockOverByteFloor");
    if (pairedBytes != nullptr) {
        double cpu = counter(*pairedBytes, "cpu_ratio");
        printf("block / byte-at-a-time floor, paired: wall %.3f, CPU %.3f: %s\n",
               counter(*pairedBytes, "wall_ratio"), cpu, cpu < 1.0 ? "below it" : "NOT below it");
    }
    if (block != nullptr && peer != nullptr) {
        printf("block / pyserial: wall %.3f, CPU %.3f\n",
               counter(*block, "wall_us") / counter(*peer, "wall_us"),
               counter(*block, "cpu_us") / counter(*peer, "cpu_us"));
    }
}

// ---- set-up -----------------------------------------------------------------------

bool setUp()
{
    if (!bench->folder.enter()) {
        perror("gyrotap_bench: work folder");
        return false;
    }
    if (!bench->device.ok() || !bench->device.linkAs(bench->folder.path(), PORT)) {
        fprintf(stderr, "gyrotap_bench: no pseudo-terminal\n");
        return false;
    }
    if (!ensureLinkOpen()) {
        fprintf(stderr, "gyrotap_bench: the link did not open its port\n");
        return false;
    }
    return true;
}

void tearDown()
{
    releaseLinkPort();
}

int countCalls(const std::string &which, long count)
{
    double a = 7.0, b = 0.0, rate = NAN, angle = NAN;
    bool ok = true;
    if (which == "block") {
        for (long k = 0; k < count; ++k) {
            bench->stepTime += 0.01;
            linkOutputs(&a, &b, &bench->stepTime, &rate, &angle, bench->state, PORT_PARAM, 1);
            ok = ok && rate == READING_RATE;
        }
    } else if (which == "floor" || which == "bytefloor") {
        FloorReads reads = which == "floor" ? READ_AS_IT_COMES : READ_BYTE_BY_BYTE;
        BlockingReads blocking((int)linkPort());
        for (long k = 0; k < count; ++k) {
            ok = floorExchange((int)linkPort(), 0.01 * (k + 1), 0.01 * k, a, b, reads) && ok;
        }
    } else {
        fprintf(stderr, "gyrotap_bench: --calls block|floor|bytefloor N\n");
        return 2;
    }
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    Bench state;
    bench = &state;
    if (!setUp()) {
        return 1;
    }
    int status = 0;
    if (argc == 4 && strcmp(argv[1], "--calls") == 0) {
        status = countCalls(argv[2], atol(argv[3]));
    } else {
        // Repetitions of the four interleaved at random, so that a drift of
        // the machine during the run falls on all of them alike.
        std::vector<char *> args(argv, argv + argc);
        char interleave[] = "--benchmark_enable_random_interleaving=true";
        args.insert(args.begin() + 1, interleave);
        int count = (int)args.size();
        benchmark::Initialize(&count, args.data());
        if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
            tearDown();
            return 2;
        }
        Recorder recorder;
        benchmark::RunSpecifiedBenchmarks(&recorder);
        printSummary(recorder);
        benchmark::Shutdown();
    }
    tearDown();
    return status;
}
