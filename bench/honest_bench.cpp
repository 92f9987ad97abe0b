// What an honest device pays for the link's care over which reply is
// whose: each device on a pseudo-terminal, the block's steps (linkOutputs,
// with its debug log) beside a plain loop on the same port and device in
// the same run, the two alternating in chunks so that whatever else the
// machine does falls on both alike.
//
// The plain loop is what a user would otherwise write, with the block's
// log: open the log, write the request, write the line's first piece, read
// the reply line as it comes (a blocking descriptor, no wait of its own),
// write the rest, close. It takes whatever line comes first; the block must
// cost no more than that for a device that answers each request, once, in
// its time.
//
// The devices: the same reading at every step (a gyro at rest), three
// values in turn, a new one each step; each at once (the raw pty), paced at
// 115200 baud and at 9600 baud (each byte after its time on the wire); and
// replies that take 1 to 30 ms, or 40 ms with every fifth 2 ms. The ratio
// reported is the median over the chunks of block time / loop time.
//
//   gyrotap_honest_bench [benchmark options]

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "gyro_counts.h"
#include "link.h"
#include "link_steps.h"
#include "pty_pair.h"
#include "temp_dir.h"

namespace {

const int PORT = 7;
const int8_t PORT_PARAM[1] = {PORT};
const int CHUNK = 40;  // steps of each kind in a chunk

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void sleepUs(long us)
{
    if (us <= 0) {
        return;
    }
    struct timespec left = {us / 1000000, (us % 1000000) * 1000};
    while (nanosleep(&left, &left) != 0) {
    }
}

// ---- the devices ----------------------------------------------------------------

enum Values { AT_REST, THREE_VALUES, CHANGING };

struct HonestDevice {
    const char *name;
    Values values;
    long usPerByte;  // 0: the whole reply at once
    long (*delayUs)(long request);
};

long atOnce(long)
{
    return 0;
}

// 1 to 30 ms, spread evenly, the same sequence in every run.
long jitter1To30(long request)
{
    return 1000 * (1 + (request * 37 + 11) % 30);
}

long bimodal40Or2(long request)
{
    return request % 5 == 0 ? 2000 : 40000;
}

// 10 bits a byte.
const long AT_115200 = 87;
const long AT_9600 = 1042;

std::string readingFor(Values values, long request)
{
    long k = values == AT_REST ? 1 : values == THREE_VALUES ? 1 + request % 3 : request;
    return test_support::replyLine(131 * (k % 200), 131000 * (k % 200));
}

// Answers each line on the master side, in order, each after its delay and
// at its pace, from a thread of its own.
class Device {
public:
    explicit Device(const HonestDevice &kind) : kind_(kind)
    {
        if (pty_.ok()) {
            thread_ = std::thread([this] { answer(); });
        }
    }
    ~Device()
    {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        if (!link_.empty()) {
            unlink(link_.c_str());
        }
    }
    bool linkAs(const std::string &folder)
    {
        link_ = folder + "/COM" + std::to_string(PORT);
        unlink(link_.c_str());
        return pty_.ok() && symlink(pty_.slavePath().c_str(), link_.c_str()) == 0;
    }

private:
    void send(const std::string &bytes)
    {
        if (kind_.usPerByte == 0) {
            (void)!write(pty_.master(), bytes.data(), bytes.size());
            return;
        }
        for (char byte : bytes) {
            sleepUs(kind_.usPerByte);
            (void)!write(pty_.master(), &byte, 1);
        }
    }
    void answer()
    {
        std::string line;
        long requests = 0;
        char chunk[256];
        while (!stop_) {
            struct pollfd watch = {pty_.master(), POLLIN, 0};
            if (poll(&watch, 1, 50) <= 0) {
                continue;
            }
            ssize_t n = read(pty_.master(), chunk, sizeof chunk);
            for (ssize_t k = 0; k < n; ++k) {
                line += chunk[k];
                if (chunk[k] != '\n') {
                    continue;
                }
                if (line == "***\r\n") {
                    send("OK\r\n");
                } else {
                    ++requests;
                    sleepUs(kind_.delayUs(requests));
                    send(readingFor(kind_.values, requests));
                }
                line.clear();
            }
        }
    }

    HonestDevice kind_;
    test_support::PtyPair pty_;
    std::string link_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// ---- the two loops ---------------------------------------------------------------

double stepTime = 0.0;

bool blockSteps(int count)
{
    double a = 7.0, b = 0.0, rate = NAN, angle = NAN, state[1] = {0.0};
    bool allRead = true;
    for (int k = 0; k < count; ++k) {
        stepTime += 0.01;
        linkOutputs(&a, &b, &stepTime, &rate, &angle, state, PORT_PARAM, 1);
        allRead = allRead && !std::isnan(rate);
    }
    return allRead;
}

bool plainStep(int fd)
{
    FILE *log = fopen("debug.txt", "at");
    if (log == nullptr || write(fd, "7\r\n", 3) != 3) {
        return false;
    }
    fprintf(log, "%f(%f)\t00:00:00.000\t\t:", stepTime, stepTime);
    fflush(log);
    // The block ends a line at its CR and leaves an LF that comes after it
    // for its next read; as readline() would, an empty line is skipped.
    char reply[257];
    int stored = 0;
    while (stored < 256 && (stored == 0 || reply[stored - 1] != '\n')) {
        ssize_t n = read(fd, reply + stored, (size_t)(256 - stored));
        if (n <= 0) {
            fclose(log);
            return false;
        }
        stored += (int)n;
        while (stored > 0 && (reply[0] == '\n' || reply[0] == '\r')) {
            memmove(reply, reply + 1, (size_t)--stored);
        }
    }
    reply[stored] = '\0';
    double rate = NAN;
    double angle = NAN;
    decodeReply(reply, stored, &rate, &angle);
    fprintf(log, "00:00:00.000\t\t:===> %f dps, %f deg\n", rate, wrapAngle(angle));
    fclose(log);
    return !std::isnan(rate);
}

// The descriptor blocking for the plain loop, as it is when a user opens a
// port with no time-outs of their own.
bool plainSteps(int fd, int count)
{
    int flags = fcntl(fd, F_GETFL);
    struct termios settings;
    tcgetattr(fd, &settings);
    struct termios blocking = settings;
    blocking.c_cc[VMIN] = 1;
    blocking.c_cc[VTIME] = 0;
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    tcsetattr(fd, TCSANOW, &blocking);
    bool allRead = true;
    for (int k = 0; k < count; ++k) {
        allRead = plainStep(fd) && allRead;
    }
    tcsetattr(fd, TCSANOW, &settings);
    fcntl(fd, F_SETFL, flags);
    return allRead;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

void honestDevice(benchmark::State &state, HonestDevice kind)
{
    test_support::TempDir folder;
    Device device(kind);
    if (!folder.enter() || !device.linkAs(folder.path())) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    double discState[1] = {0.0};
    linkTerminate(discState, PORT_PARAM, 1);
    linkStart(discState, PORT_PARAM, 1);
    int fd = (int)linkPort();
    stepTime = 0.0;
    // The link's first replies, before it knows when the device answers.
    if (fd < 0 || !blockSteps(4)) {
        state.SkipWithError("the link did not read the device");
        releaseLinkPort();
        return;
    }
    std::vector<double> ratios;
    double blockWall = 0.0;
    double plainWall = 0.0;
    bool allRead = true;
    for (auto _ : state) {
        double start = wallSeconds();
        allRead = blockSteps(CHUNK) && allRead;
        double block = wallSeconds() - start;
        start = wallSeconds();
        allRead = plainSteps(fd, CHUNK) && allRead;
        double plain = wallSeconds() - start;
        ratios.push_back(block / plain);
        blockWall += block;
        plainWall += plain;
    }
    double steps = (double)state.iterations() * CHUNK;
    state.counters["block_us"] = blockWall / steps * 1e6;
    state.counters["loop_us"] = plainWall / steps * 1e6;
    state.counters["ratio"] = median(ratios);
    if (!allRead) {
        if (getenv("GYROTAP_BENCH_SHOW_LOG") != nullptr) {
            (void)!system("cat debug.txt >&2");
        }
        state.SkipWithError("a step got no reading");
    }
    linkTerminate(discState, PORT_PARAM, 1);
    releaseLinkPort();
}

const HonestDevice DEVICES[] = {
    {"at_rest_raw", AT_REST, 0, atOnce},
    {"at_rest_115200", AT_REST, AT_115200, atOnce},
    {"at_rest_9600", AT_REST, AT_9600, atOnce},
    {"three_values_raw", THREE_VALUES, 0, atOnce},
    {"three_values_115200", THREE_VALUES, AT_115200, atOnce},
    {"three_values_9600", THREE_VALUES, AT_9600, atOnce},
    {"changing_raw", CHANGING, 0, atOnce},
    {"changing_115200", CHANGING, AT_115200, atOnce},
    {"changing_9600", CHANGING, AT_9600, atOnce},
    {"jitter_1_to_30_ms", CHANGING, 0, jitter1To30},
    {"bimodal_40_or_2_ms", AT_REST, 0, bimodal40Or2},
};

}  // namespace

int main(int argc, char **argv)
{
    for (const HonestDevice &kind : DEVICES) {
        benchmark::RegisterBenchmark((std::string("BM_HonestDevice/") + kind.name).c_str(),
                                     honestDevice, kind)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(7);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
