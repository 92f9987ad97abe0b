// One whole run through the entry, as the host drives it, against a scripted
// device on a pseudo-terminal: the block reaches the link, the device sees
// the greeting and the command values, and the decoded replies reach the
// block's output ports. Uses the module built with the test clock, so the
// start's settling pauses cost nothing.

#include <fstream>
#include <sstream>

#include "block_test_support.h"
#include "gyro_counts.h"
#include "pty_device.h"

using namespace blocktest;
using host::Array;
using host::HandoverRecord;

namespace {

struct Reply {
    int16_t rateCount;
    int32_t angleCount;
};

std::string replyLine(const Reply &r)
{
    return test_support::replyLine(r.rateCount, r.angleCount);
}

double rateOf(const Reply &r)
{
    return test_support::rateOf(r.rateCount);
}

double angleOf(const Reply &r)
{
    return test_support::angleOf(r.angleCount);
}

struct Step {
    double commandA;
    double commandB;
    double stepTime;
    int32_t requestArgument;  // sizes word 4: -2 asks for the outputs of a minor step
};

TEST(WholeRun, BlockReachesTheLinkAndTheOutputsReachThePorts)
{
    ASSERT_TRUE(fastModule().ok()) << fastModule().error();
    host::MexFunction mex = fastModule().mexFunction();
    TempDir folder;
    ASSERT_TRUE(folder.enter());
    PtyDevice device;
    ASSERT_TRUE(device.ok());
    ASSERT_FALSE(device.linkAs(folder.path(), 7).empty());

    const std::vector<Reply> replies = {{131, 5000}, {-262, 20000}, {1000, -45000}};
    size_t next = 0;
    device.startResponder([&](const std::string &line) {
        if (line == "***\r\n") {
            return std::string("GYRO VIRTUAL 1\r\n");
        }
        return next < replies.size() ? replyLine(replies[next++]) : std::string();
    });

    // The port number is the parameter's first element; the others are
    // passed along and play no part.
    Array port = host::makeInt8Vector({7, 5, 6});
    HandoverRecord block("gyrotap", {port.get()});
    host::CallOutcome init = host::initialise(mex, block);
    ASSERT_FALSE(init.raised) << init.error.text;
    for (int code : {101, 111, 117, 102}) {
        ASSERT_FALSE(host::callRunTimeRequest(mex, block.record(), code).raised);
        ASSERT_EQ(block.errorStatus(), nullptr)
            << "request " << code << ": " << host::describeErrorStatus(block.errorStatus());
    }
    EXPECT_EQ(block.discStates()[0], 0.0);

    // clang-format off
    const std::vector<Step> steps = {
        {10, 3, 0.0, 0},   // first exchange: the angle becomes the zero
        {10, 3, 0.0, -2},  // same step time: held, nothing sent
        {20, 5, 0.1, 0},
        {-1, 0, 0.2, 0},   // command value 255: the low 8 bits of -1
    };
    // clang-format on
    const std::vector<std::pair<double, double>> expected = {
        {rateOf(replies[0]), 0.0},
        {rateOf(replies[0]), 0.0},
        {rateOf(replies[1]), angleOf(replies[1]) - angleOf(replies[0])},
        {rateOf(replies[2]), angleOf(replies[2]) - angleOf(replies[0])},
    };
    for (size_t k = 0; k < steps.size(); ++k) {
        block.input(0)[0] = steps[k].commandA;
        block.input(1)[0] = steps[k].commandB;
        block.input(2)[0] = steps[k].stepTime;
        block.setRequestArgument(steps[k].requestArgument);
        ASSERT_FALSE(host::callRunTimeRequest(mex, block.record(), 104).raised);
        block.setRequestArgument(0);
        ASSERT_FALSE(host::callRunTimeRequest(mex, block.record(), 105).raised);
        EXPECT_EQ(block.output(0)[0], expected[k].first) << "step " << k;
        EXPECT_EQ(block.output(1)[0], expected[k].second) << "step " << k;
        EXPECT_EQ(block.discStates()[0], 1.0);
        EXPECT_EQ(block.errorStatus(), nullptr);
    }
    ASSERT_FALSE(host::callRunTimeRequest(mex, block.record(), 107).raised);
    EXPECT_EQ(block.errorStatus(), nullptr);

    ASSERT_TRUE(device.waitReceived(std::string("***\r\n13\r\n25\r\n255\r\n").size(), 2000));
    device.stopResponder();
    EXPECT_EQ(device.received(), "***\r\n13\r\n25\r\n255\r\n");

    // The start and each exchange were logged in the current folder.
    std::ifstream log(folder.path() + "/debug.txt");
    ASSERT_TRUE(log.good());
    std::stringstream text;
    text << log.rdbuf();
    std::string content = text.str();
    EXPECT_EQ(content.rfind("fopen; ", 0), 0u) << content;
    EXPECT_NE(content.find("fopen success "), std::string::npos) << content;
    EXPECT_NE(content.find("end init\n"), std::string::npos) << content;
    size_t exchanges = 0;
    for (size_t at = content.find(" dps, "); at != std::string::npos;
         at = content.find(" dps, ", at + 1)) {
        ++exchanges;
    }
    EXPECT_EQ(exchanges, 3u) << content;
}

// Two blocks in one model share the process's one link. When they name the
// same port they share it; when the second names another, its start is
// refused with an error status that names both ports, since its own port
// would never be opened and it would show the first block's readings.
struct TwoBlocksCase {
    const char *name;
    int8_t secondPort;
    bool refused;
};

void PrintTo(const TwoBlocksCase &c, std::ostream *os)
{
    *os << c.name;
}

class TwoBlocks : public ::testing::TestWithParam<TwoBlocksCase> {};

TEST_P(TwoBlocks, ShareOnePortOrTheSecondStartIsRefused)
{
    const TwoBlocksCase &c = GetParam();
    ASSERT_TRUE(fastModule().ok()) << fastModule().error();
    host::MexFunction mex = fastModule().mexFunction();
    TempDir folder;
    ASSERT_TRUE(folder.enter());
    PtyDevice device;
    ASSERT_TRUE(device.ok());
    ASSERT_FALSE(device.linkAs(folder.path(), 3).empty());
    device.startResponder([](const std::string &line) {
        return line == "***\r\n" ? std::string("OK\r\n") : replyLine({131, 5000});
    });

    Array first = host::makeInt8(3);
    Array second = host::makeInt8(c.secondPort);
    HandoverRecord one("gyrotap", {first.get()});
    HandoverRecord two("gyrotap", {second.get()});
    ASSERT_FALSE(host::initialise(mex, one).raised);
    ASSERT_FALSE(host::initialise(mex, two).raised);
    for (HandoverRecord *block : {&one, &two}) {
        for (int code : {101, 111}) {
            ASSERT_FALSE(host::callRunTimeRequest(mex, block->record(), code).raised);
        }
    }
    ASSERT_FALSE(host::callRunTimeRequest(mex, one.record(), 117).raised);
    EXPECT_EQ(one.errorStatus(), nullptr);
    ASSERT_FALSE(host::callRunTimeRequest(mex, two.record(), 117).raised);
    if (c.refused) {
        ASSERT_NE(two.errorStatus(), nullptr);
        EXPECT_EQ(std::string(two.errorStatus()),
                  "All gyrotap blocks in one host process share one sensor link and must name the "
                  "same port: the link is open on COM3, and this block names COM" +
                      std::to_string(c.secondPort) + ".");
    } else {
        EXPECT_EQ(two.errorStatus(), nullptr);
        for (HandoverRecord *block : {&one, &two}) {
            block->input(2)[0] = 0.0;
            ASSERT_FALSE(host::callRunTimeRequest(mex, block->record(), 104).raised);
            EXPECT_EQ(block->output(0)[0], rateOf({131, 5000}));
        }
    }
    for (HandoverRecord *block : {&one, &two}) {
        host::callRunTimeRequest(mex, block->record(), 107);
    }
    device.stopResponder();
    EXPECT_EQ(device.received().substr(0, 5), "***\r\n");
    EXPECT_EQ(device.received().find("***", 5), std::string::npos) << "the port was opened twice";
}

INSTANTIATE_TEST_SUITE_P(Table, TwoBlocks,
                         ::testing::Values(TwoBlocksCase{"samePort", 3, false},
                                           TwoBlocksCase{"anotherPort", 4, true},
                                           TwoBlocksCase{"noPortAtAll", 0, true}),
                         [](const ::testing::TestParamInfo<TwoBlocksCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
