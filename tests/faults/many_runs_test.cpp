// A thousand runs in one process, the module loaded once and driven through
// the host's requests as the host drives it, against a device on a
// pseudo-terminal. Each start opens the port again; the port of the run
// before must be closed by then, so the process ends the thousand runs
// holding exactly one descriptor more than before the first: the last
// run's port, which the block keeps until the next start. The host's
// memory scope of each call must come back empty too. Run under valgrind as
// well (faults.valgrind_many_runs), which then checks for leaks.

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "gyro_counts.h"
#include "host_api.h"
#include "programs.h"
#include "pty_device.h"
#include "temp_dir.h"

namespace {

const int RUNS = 1000;
const int PORT = 5;

// fd -> what it refers to.
std::map<int, std::string> openDescriptors()
{
    std::map<int, std::string> fds;
    DIR *dir = opendir("/proc/self/fd");
    if (dir == nullptr) {
        return fds;
    }
    int own = dirfd(dir);
    while (struct dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        int fd = atoi(entry->d_name);
        if (fd == own) {
            continue;
        }
        char target[PATH_MAX] = {};
        std::string link = std::string("/proc/self/fd/") + entry->d_name;
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        fds[fd] = n > 0 ? std::string(target, static_cast<size_t>(n)) : "?";
    }
    closedir(dir);
    return fds;
}

class ManyRuns : public testing::Test {
protected:
    // The block finds COM5 and writes debug.txt in the current folder.
    void SetUp() override { ASSERT_TRUE(folder_.enter()); }

    test_support::TempDir folder_;
};

// One request, which must leave no error status and raise nothing.
void request(host::MexFunction fn, host::HandoverRecord &block, int code)
{
    block.setRequestArgument(0);
    host::CallOutcome outcome = host::callRunTimeRequest(fn, block.record(), code);
    ASSERT_FALSE(outcome.raised) << "request " << code << ": " << outcome.error.text;
    ASSERT_EQ(block.errorStatus(), nullptr) << "request " << code;
}

TEST_F(ManyRuns, AThousandRunsLeaveOnlyTheLastPortOpenAndNothingBehind)
{
    PtyDevice device;
    ASSERT_TRUE(device.ok());
    ASSERT_FALSE(device.linkAs(folder_.path(), PORT).empty());
    device.startResponder([](const std::string &line) {
        return line == "***\r\n" ? std::string("GYRO VIRTUAL 1\r\n")
                                 : std::string("00830001FFB8\r\n");
    });

    host::Module module(test_support::fastModulePath());
    ASSERT_TRUE(module.ok()) << module.error();
    host::MexFunction fn = module.mexFunction();
    host::Array param = host::makeInt8(PORT);
    host::HandoverRecord block("gyrotap", {param.get()});
    host::CallOutcome init = host::initialise(fn, block);
    ASSERT_FALSE(init.raised) << init.error.text;
    init.outputs.clear();

    std::map<int, std::string> before = openDescriptors();
    size_t arraysBefore = mxHostLiveArrayCount();
    size_t blocksBefore = mxHostLiveBlockCount();

    for (int run = 1; run <= RUNS; ++run) {
        for (int code : {101, 111, 117, 102}) {
            ASSERT_NO_FATAL_FAILURE(request(fn, block, code)) << "run " << run;
        }
        // One exchange, then a hold at the same step time.
        *block.input(0) = 7.0;
        *block.input(1) = 0.0;
        for (double t : {0.0, 0.0}) {
            *block.input(2) = t;
            ASSERT_NO_FATAL_FAILURE(request(fn, block, 104)) << "run " << run;
            ASSERT_NO_FATAL_FAILURE(request(fn, block, 105)) << "run " << run;
            ASSERT_EQ(*block.output(0), test_support::rateOf(131))
                << "run " << run << ": no reading";
            ASSERT_EQ(*block.output(1), 0.0) << "run " << run;
        }
        ASSERT_NO_FATAL_FAILURE(request(fn, block, 107)) << "run " << run;
    }

    std::map<int, std::string> after = openDescriptors();
    std::map<int, std::string> added;
    for (const auto &[fd, target] : after) {
        if (before.count(fd) == 0 || before[fd] != target) {
            added[fd] = target;
        }
    }
    ASSERT_EQ(added.size(), 1u) << "descriptors left open: " << added.size();
    EXPECT_EQ(added.begin()->second, device.slavePath());
    for (const auto &[fd, target] : before) {
        EXPECT_EQ(after.count(fd), 1u) << "descriptor " << fd << " (" << target << ") went away";
    }
    EXPECT_EQ(mxHostLiveArrayCount(), arraysBefore);
    EXPECT_EQ(mxHostLiveBlockCount(), blocksBefore);

    device.stopResponder();
    std::string received = device.received();
    size_t greetings = 0;
    for (size_t at = received.find("***\r\n"); at != std::string::npos;
         at = received.find("***\r\n", at + 1)) {
        greetings++;
    }
    EXPECT_EQ(greetings, static_cast<size_t>(RUNS));
}

}  // namespace
