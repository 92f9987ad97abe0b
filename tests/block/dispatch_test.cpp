// Run-time requests: every code from 0 to 151 and the special values against
// the block's outcome table, the unexpected-call text, and how requests for
// methods the block lacks are routed to what the host put in the slots.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <set>

#include "block_test_support.h"

using namespace blocktest;
using host::Array;
using host::HandoverRecord;

namespace {

enum class Kind { Served, Fixed, Unexpected };

struct Expected {
    Kind kind;
    std::string detail;  // Fixed: the diagnostic's id; Unexpected: the method's name
};

// Looks the code up in three tables that share no code, and treats a code found in none of them as
// an invalid flag: 101 is served, 103 has its own fixed id, 115 names mdlSetInputPortWidth, and 0,
// 109 or 2147483647 fall through to the last line.
Expected expectedFor(int code)
{
    static const std::set<int> served = {101, 102, 104, 105, 107, 111, 112, 113, 114, 117, 132};
    static const std::map<int, std::string> fixed = {
        {103, "SimStructNoMdlGetTimeOfNextVarHit"},
        {108, "SimStructNoMdlZeroCrossings"},
        {144, "SimStructUnexpectedGetSimState"},
        {145, "SimStructUnexpectedSetSimState"},
    };
    // These codes count as unexpected for a block whose host slots are still as initialisation
    // left them. The Routing cases fill the slots, and then the same codes reach the host's method
    // instead.
    static const std::map<int, std::string> unexpected = {
        {115, "mdlSetInputPortWidth"},
        {116, "mdlSetOutputPortWidth"},
        {120, "mdlSetInputPortComplexSignal"},
        {121, "mdlSetOutputPortComplexSignal"},
        {122, "mdlSetInputPortSampleTime"},
        {123, "mdlSetOutputPortSampleTime"},
        {126, "mdlSetInputPortDimensionInfo"},
        {127, "mdlSetOutputPortDimensionInfo"},
        {128, "mdlSetInputPortFrameData"},
        {131, "mdlSetDefaultPortDimensionInfo"},
        {133, "mdlSetDefaultPortComplexSignals"},
        {142, "mdlInitializePropagationPass"},
        {149, "mdlSetInputPortSymbolicDimensions"},
        {150, "mdlSetOutputPortSymbolicDimensions"},
    };
    if (served.count(code) != 0) {
        return {Kind::Served, ""};
    }
    if (fixed.count(code) != 0) {
        return {Kind::Fixed, fixed.at(code)};
    }
    if (unexpected.count(code) != 0) {
        return {Kind::Unexpected, unexpected.at(code)};
    }
    return {Kind::Fixed, "SimStructInvalidFlagInSimulinkC"};
}

bool allZero(const char *bytes, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

// An initialised block in a folder of its own, for the files a start or an
// exchange writes.
class RunTime : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running. The folder is entered before the
    // block is used because a start writes debug.txt into the current folder.
    void SetUp() override
    {
        ASSERT_TRUE(realModule().ok()) << realModule().error();
        ASSERT_TRUE(folder_.enter());
        host::CallOutcome init = host::initialise(mex(), block_);
        ASSERT_FALSE(init.raised) << init.error.text;
        ASSERT_EQ(block_.errorStatus(), nullptr);
    }

    host::MexFunction mex() { return realModule().mexFunction(); }

    // Checks the error status, the model flags, the error text area and, for the two failing
    // kinds, that the sizes vector equals the copy taken before the request. EXPECT_EQ on two char
    // pointers compares addresses, which is what the checks against area need; the texts
    // themselves are compared through std::string.
    void expectOutcome(const Expected &expected, const std::array<int32_t, 40> &sizesBefore)
    {
        const char *status = block_.errorStatus();
        char *area = block_.errorTextArea();
        switch (expected.kind) {
        case Kind::Served:
            EXPECT_EQ(status, nullptr) << status;
            EXPECT_NE(block_.modelFlags() & SS_MODEL_FLAG_NO_ERROR, 0u);
            EXPECT_TRUE(allZero(area, SS_ERROR_TEXT_BYTES));
            break;
        case Kind::Fixed:
            ASSERT_NE(status, nullptr);
            EXPECT_EQ(std::string(status), diag(expected.detail));
            EXPECT_NE(status, area) << "a fixed text is referred to, not copied";
            EXPECT_TRUE(allZero(area, SS_ERROR_TEXT_BYTES));
            EXPECT_EQ(block_.modelFlags(), 0x1u) << "only the no-error flag is cleared";
            EXPECT_EQ(block_.sizes(), sizesBefore);
            break;
        case Kind::Unexpected:
            ASSERT_EQ(status, area) << "the error status refers to the error text area";
            EXPECT_EQ(std::string(status), unexpectedCall(expected.detail));
            EXPECT_EQ(block_.modelFlags(), 0x1u);
            EXPECT_EQ(block_.sizes(), sizesBefore);
            break;
        }
    }

    TempDir folder_;
    Array port_ = host::makeInt8(99);  // names no device: a start fails at once
    // Built from port_.get(), so port_ has to stay declared above it: members are constructed in
    // order of declaration and destroyed in reverse, which also lets the record go before the
    // array it was given.
    HandoverRecord block_{"gyrotap", {port_.get()}};
};

class RunTimeCode : public RunTime, public ::testing::WithParamInterface<int> {};

TEST_P(RunTimeCode, EndsAsTheOutcomeTableSays)
{
    std::array<int32_t, 40> before = block_.sizes();
    host::CallOutcome outcome = host::callRunTimeRequest(mex(), block_.record(), GetParam());
    EXPECT_FALSE(outcome.raised) << "run-time requests never raise";
    expectOutcome(expectedFor(GetParam()), before);
}

INSTANTIATE_TEST_SUITE_P(Codes, RunTimeCode, ::testing::Range(0, 152));

struct SpecialCode {
    const char *what;
    // A function and not an Array, so that the array is made inside the running test and not while
    // the parameter list is built.
    std::function<Array()> code;
    int as;  // the code it must be answered as
};

void PrintTo(const SpecialCode &c, std::ostream *os)
{
    *os << c.what;
}

class SpecialRunTimeCode : public RunTime, public ::testing::WithParamInterface<SpecialCode> {};

// The fraction of a request code is dropped, not rounded. 150.99 shows the difference: as 150 it
// names mdlSetOutputPortSymbolicDimensions, while rounded to 151 it would be an invalid flag. The
// case's whole number goes through expectedFor, so the outcome has to match that of a plain
// integer request.
TEST_P(SpecialRunTimeCode, IsAnsweredAsItsTruncation)
{
    Array code = GetParam().code();
    std::array<int32_t, 40> before = block_.sizes();
    host::CallOutcome outcome = host::callRunTimeRequest(mex(), block_.record(), code.get());
    EXPECT_FALSE(outcome.raised);
    expectOutcome(expectedFor(GetParam().as), before);
}

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();
// expectedFor finds 0 in none of its tables and gives the invalid-flag text, so 0 can stand for
// values that are no usable code.
const int NOT_A_CODE = 0;  // answered as an unknown code

// two31 and belowInt32 lie one past either end of the int32 range, where converting a double to
// int is undefined in C++; int32max still fits but is in no table, so it ends with the same text.
// The char case holds 'h', which is 104 in ASCII: read as a number it would be served, so the
// class of the argument counts as well as its value.
INSTANTIATE_TEST_SUITE_P(
    Values, SpecialRunTimeCode,
    ::testing::Values(
        SpecialCode{"nan", [] { return host::makeDouble(NaN); }, NOT_A_CODE},
        SpecialCode{"inf", [] { return host::makeDouble(Inf); }, NOT_A_CODE},
        SpecialCode{"minusInf", [] { return host::makeDouble(-Inf); }, NOT_A_CODE},
        SpecialCode{"two31", [] { return host::makeDouble(2147483648.0); }, NOT_A_CODE},
        SpecialCode{"belowInt32", [] { return host::makeDouble(-2147483649.0); }, NOT_A_CODE},
        SpecialCode{"int32max", [] { return host::makeDouble(2147483647.0); }, 2147483647},
        SpecialCode{"outputs104_7", [] { return host::makeDouble(104.7); }, 104},
        SpecialCode{"sampleTimes101_9", [] { return host::makeDouble(101.9); }, 101},
        SpecialCode{"symbolic150_99", [] { return host::makeDouble(150.99); }, 150},
        SpecialCode{"minusZero", [] { return host::makeDouble(-0.0); }, 0},
        SpecialCode{"complex104", [] { return host::makeComplex(mxDOUBLE_CLASS, 104, 1); }, 104},
        SpecialCode{"int8of104", [] { return host::makeNumeric(mxINT8_CLASS, 104); }, 104},
        SpecialCode{"singleOf103", [] { return host::makeNumeric(mxSINGLE_CLASS, 103); }, 103},
        SpecialCode{"char", [] { return host::makeChar("h"); }, NOT_A_CODE},
        SpecialCode{"logical", [] { return host::makeLogical(true); }, NOT_A_CODE},
        SpecialCode{"empty", [] { return host::makeEmpty(); }, NOT_A_CODE}),
    [](const ::testing::TestParamInfo<SpecialCode> &info) { return std::string(info.param.what); });

// The longest method name in the table has 34 characters and the text around it 141, which gives
// the 175 asserted below. With the terminating zero the request may write bytes 0 to 175, and each
// byte from 176 to the end of the area must still hold the fill value.
TEST_F(RunTime, UnexpectedCallTextForTheLongestNameStaysInItsBytes)
{
    char *area = block_.errorTextArea();
    std::memset(area, 0x5A, SS_ERROR_TEXT_BYTES);
    host::callRunTimeRequest(mex(), block_.record(), 150);
    std::string expected = unexpectedCall("mdlSetOutputPortSymbolicDimensions");
    ASSERT_EQ(expected.size(), 175u);
    ASSERT_EQ(block_.errorStatus(), area);
    EXPECT_EQ(std::memcmp(area, expected.c_str(), expected.size() + 1), 0);
    for (size_t i = expected.size() + 1; i < SS_ERROR_TEXT_BYTES; ++i) {
        ASSERT_EQ(area[i], 0x5A) << "byte " << i << " was written";
    }
}

// The start value 5.0 differs from both results, so neither check passes by the state being left
// alone: request 102 takes it to 0.0, and request 105 then takes that to 1.0.
TEST_F(RunTime, ConditionsAndUpdateSetTheDiscreteState)
{
    block_.discStates()[0] = 5.0;
    host::callRunTimeRequest(mex(), block_.record(), 102);
    EXPECT_EQ(block_.discStates()[0], 0.0);
    host::callRunTimeRequest(mex(), block_.record(), 105);
    EXPECT_EQ(block_.discStates()[0], 1.0);
    EXPECT_EQ(block_.errorStatus(), nullptr);
}

// Fewer than four right-hand arguments carry no request code: the request
// is an unknown one, and nothing past the arguments given is read (the
// sanitizer build sees a read past them).
TEST_F(RunTime, RequestWithoutItsCodeArgumentIsAnUnknownRequest)
{
    Array t = host::makeEmpty();
    Array x = host::makeEmpty();
    Array u = host::makeEmpty();
    for (size_t count = 0; count <= 3; ++count) {
        SCOPED_TRACE(count);
        // The same record serves all four rounds; without this, a round that reported nothing
        // would pass on the status of the round before.
        block_.clearErrorStatus();
        std::vector<const mxArray *> rhs = {t.get(), x.get(), u.get()};
        rhs.resize(count);
        host::CallOutcome outcome = host::callRunTimeRequestWith(mex(), block_.record(), rhs);
        EXPECT_FALSE(outcome.raised);
        ASSERT_NE(block_.errorStatus(), nullptr);
        EXPECT_EQ(std::string(block_.errorStatus()), diag("SimStructInvalidFlagInSimulinkC"));
    }
}

TEST_F(RunTime, RequestWithoutARecordDoesNothing)
{
    host::CallOutcome outcome = host::callRunTimeRequest(mex(), nullptr, 104);
    EXPECT_FALSE(outcome.raised);
}

// ---- routing to the host's own methods -------------------------------------------

struct ProbeCall {
    int probe;
    SimStruct *S;
    // Also takes valueProbe's single argument, so a check of that probe reads it here.
    int port;
    int value;
    const ssDimsInfo *dims;
    double sampleTime;
    double offsetTime;
};

// A global list, because a slot holds a bare function pointer and a probe has no other way to
// report to the test. It outlives a single case, so it has to be cleared before the request.
std::vector<ProbeCall> probeCalls;

// Each Id gives a separate function with its own number in probeCalls, which tells a test which
// slot was called. Arguments that a probe's signature lacks are recorded as 0 or null.
template <int Id>
void portValueProbe(SimStruct *S, int port, int value)
{
    probeCalls.push_back({Id, S, port, value, nullptr, 0, 0});
}

template <int Id>
void portDimsProbe(SimStruct *S, int port, const ssDimsInfo *dims)
{
    probeCalls.push_back({Id, S, port, 0, dims, 0, 0});
}

template <int Id>
void portTimeProbe(SimStruct *S, int port, double sampleTime, double offsetTime)
{
    probeCalls.push_back({Id, S, port, 0, nullptr, sampleTime, offsetTime});
}

template <int Id>
void plainProbe(SimStruct *S)
{
    probeCalls.push_back({Id, S, 0, 0, nullptr, 0, 0});
}

template <int Id>
void valueProbe(SimStruct *S, int value)
{
    probeCalls.push_back({Id, S, value, 0, nullptr, 0, 0});
}

// Slots share one function pointer type, so each probe loses its signature here. C++ allows the
// cast, but a call is defined only after a cast back to the real type, so a probe must have the
// signature the dispatch uses for its slot.
template <typename F>
ssAnyMethod any(F f)
{
    return reinterpret_cast<ssAnyMethod>(f);
}

// ---- the block's own methods ------------------------------------------------------

// The requests the block serves with its own methods run them whatever the
// host put into the slot, and those that need the slot set report the
// method once it is empty. The probe put into the slot must never run.
int ownProbeCalls = 0;

void ownPlainProbe(SimStruct *)
{
    ++ownProbeCalls;
}

void ownTaskProbe(SimStruct *, int)
{
    ++ownProbeCalls;
}

using Observe = void (*)(HandoverRecord &, host::MexFunction);
using Ran = bool (*)(HandoverRecord &, host::MexFunction);

void noPreparation(HandoverRecord &, host::MexFunction)
{
}

void outputsAt(HandoverRecord &b, host::MexFunction mex, double stepTime)
{
    b.input(2)[0] = stepTime;
    host::callRunTimeRequest(mex, b.record(), 104);
}

bool sampleTimeSet(HandoverRecord &b, host::MexFunction)
{
    return b.sampleTime(0) == -1.0;
}

void stateAtFive(HandoverRecord &b, host::MexFunction)
{
    b.discStates()[0] = 5.0;
}

bool stateCleared(HandoverRecord &b, host::MexFunction)
{
    return b.discStates()[0] == 0.0;
}

void stateAtZero(HandoverRecord &b, host::MexFunction)
{
    b.discStates()[0] = 0.0;
}

bool stateUpdated(HandoverRecord &b, host::MexFunction)
{
    return b.discStates()[0] == 1.0;
}

// No port is open, so an exchange gives NaN where the host left 0.
void stepTimeGrown(HandoverRecord &b, host::MexFunction)
{
    b.input(2)[0] = 5.0;
}

bool outputsExchanged(HandoverRecord &b, host::MexFunction)
{
    return std::isnan(b.output(0)[0]);
}

// The end of a run puts the held outputs back to 0: an exchange first holds
// NaN, and then a step time that has not grown shows what is held.
void exchangeHeld(HandoverRecord &b, host::MexFunction mex)
{
    outputsAt(b, mex, 5.0);
}

bool runEnded(HandoverRecord &b, host::MexFunction mex)
{
    // The exchange in exchangeHeld went with step time 5.0, so -5.0 has not grown and nothing new
    // is exchanged. Had the run not ended, the held NaN would come out and the comparison with 0.0
    // would be false.
    outputsAt(b, mex, -5.0);
    return b.output(0)[0] == 0.0;
}

// A start, even one that finds no device, begins the debug log.
void noLog(HandoverRecord &, host::MexFunction)
{
    // A log left by an earlier start in the same folder would make logBegun true by itself. When
    // there is no file, remove just fails, and the result is ignored.
    std::remove("debug.txt");
}

bool logBegun(HandoverRecord &, host::MexFunction)
{
    return std::ifstream("debug.txt").good();
}

struct OwnCase {
    const char *what;
    int code;
    const char *slot;
    bool probeInSlot;        // else the slot is emptied
    const char *unexpected;  // reported when the request is not served
    Observe prepare;         // makes a state in which the method shows that it ran
    // True when the effect of the block's method can be seen. It may send a request of its own, as
    // runEnded does, so the test looks at the error status first.
    Ran ran;
};

void PrintTo(const OwnCase &c, std::ostream *os)
{
    *os << c.what;
}

// realModule() is one static module for the whole process, so link state it holds can last from
// one test to the next. Request 107 at both ends keeps an exchange in one case from showing up as
// held outputs in another.
class OwnMethod : public RunTime, public ::testing::WithParamInterface<OwnCase> {
protected:
    // Each case starts and leaves a fresh link state, with the block's own
    // terminate method.
    void SetUp() override
    {
        RunTime::SetUp();
        terminate_ = ssGetMethodSlot(block_.record(), SS_SLOT_TERMINATE);
        ASSERT_NE(terminate_, nullptr);
        host::callRunTimeRequest(mex(), block_.record(), 107);
    }
    void TearDown() override
    {
        // The test may have left a probe or nothing in the slot; the saved method goes back first,
        // so that the closing request finds the slot as the block set it.
        block_.setSlot("mdlTerminate", terminate_);
        host::callRunTimeRequest(mex(), block_.record(), 107);
    }

    ssAnyMethod terminate_ = nullptr;
};

// Six requests are each tried with a probe in the slot and with the slot empty. When it is empty,
// 102, 105 and 117 report the method's name and leave their effect undone, while 101, 104 and 107
// run regardless. In conditionsEmpty the state is set to 5.0, request 102 reports
// mdlInitializeConditions, and stateCleared must then find 5.0 and give false.
TEST_P(OwnMethod, RunsWhateverTheSlotHoldsOrReportsTheEmptySlot)
{
    const OwnCase &c = GetParam();
    // Comes before the slot is changed, because exchangeHeld sends a request that has to work as
    // usual.
    c.prepare(block_, mex());
    ASSERT_EQ(block_.errorStatus(), nullptr);
    bool task = c.code == 104 || c.code == 105;
    ssAnyMethod probe = task ? any(&ownTaskProbe) : any(&ownPlainProbe);
    ASSERT_TRUE(block_.setSlot(c.slot, c.probeInSlot ? probe : nullptr));
    ownProbeCalls = 0;

    host::CallOutcome outcome = host::callRunTimeRequest(mex(), block_.record(), c.code);
    EXPECT_FALSE(outcome.raised);
    EXPECT_EQ(ownProbeCalls, 0) << "the slot's method was run";
    if (c.unexpected == nullptr) {
        EXPECT_EQ(block_.errorStatus(), nullptr) << block_.errorStatus();
        EXPECT_TRUE(c.ran(block_, mex())) << "the block's method did not run";
        return;
    }
    ASSERT_NE(block_.errorStatus(), nullptr);
    EXPECT_EQ(std::string(block_.errorStatus()), unexpectedCall(c.unexpected));
    block_.clearErrorStatus();
    EXPECT_FALSE(c.ran(block_, mex())) << "the block's method ran";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Requests, OwnMethod,
    ::testing::Values(
        OwnCase{"sampleTimesProbe", 101, "mdlInitializeSampleTimes", true, nullptr, noPreparation,
                sampleTimeSet},
        OwnCase{"sampleTimesEmpty", 101, "mdlInitializeSampleTimes", false, nullptr,
                noPreparation, sampleTimeSet},
        OwnCase{"conditionsProbe", 102, "mdlInitializeConditions", true, nullptr, stateAtFive,
                stateCleared},
        OwnCase{"conditionsEmpty", 102, "mdlInitializeConditions", false,
                "mdlInitializeConditions", stateAtFive, stateCleared},
        OwnCase{"outputsProbe", 104, "mdlOutputs", true, nullptr, stepTimeGrown,
                outputsExchanged},
        OwnCase{"outputsEmpty", 104, "mdlOutputs", false, nullptr, stepTimeGrown,
                outputsExchanged},
        OwnCase{"updateProbe", 105, "mdlUpdate", true, nullptr, stateAtZero, stateUpdated},
        OwnCase{"updateEmpty", 105, "mdlUpdate", false, "mdlUpdate", stateAtZero, stateUpdated},
        OwnCase{"terminateProbe", 107, "mdlTerminate", true, nullptr, exchangeHeld, runEnded},
        OwnCase{"terminateEmpty", 107, "mdlTerminate", false, nullptr, exchangeHeld, runEnded},
        OwnCase{"startProbe", 117, "mdlStart", true, nullptr, noLog, logBegun},
        OwnCase{"startEmpty", 117, "mdlStart", false, "mdlStart", noLog, logBegun}),
    [](const ::testing::TestParamInfo<OwnCase> &info) { return std::string(info.param.what); });
// clang-format on

enum class Args { PortValue, PortDims, PortTime, Plain, Value };

struct RouteCase {
    const char *what;
    int code;
    bool dimsFlag;  // the width slots hold dimension-information methods
    // Whether the record is given this table; the next field does the same for the third. Without
    // the table the request must report its method, as frameDataWithoutSecondTable expects for 128
    // and inputSymbolicWithoutThirdTable for 149.
    bool secondTable;
    bool thirdTable;
    std::vector<std::pair<std::string, ssAnyMethod>> slots;
    int probe;  // expected to be called; 0 for none
    Args args;
    const char *unexpected;  // reported instead, when no probe is called
};

void PrintTo(const RouteCase &c, std::ostream *os)
{
    *os << c.what;
}

// Distinct values, so that a swapped pair of arguments shows. 0.5 and 0.25 are exact in binary, so
// the doubles can be compared with plain EXPECT_EQ.
const int PORT = 2;
const int VALUE = 7;
const double SAMPLE_TIME = 0.5;
const double OFFSET_TIME = 0.25;
const ssDimsInfo DIMS = {1, 1, nullptr};

class Routing : public ::testing::TestWithParam<RouteCase> {};

// Symbolic dimensions need the most to be in place. Request 149 reaches its probe with the
// dimensions flag set, a method in the width slot, a third table and a method in its symbolic
// entry. The cases take these away one at a time, the entry in the case of 150, and the request
// must then report its own method.
TEST_P(Routing, ReachesTheSlotOrReportsTheMethod)
{
    const RouteCase &c = GetParam();
    ASSERT_TRUE(realModule().ok());
    Array port = host::makeInt8(99);
    HandoverRecord::Options options;
    options.secondTable = c.secondTable;
    options.thirdTable = c.thirdTable;
    HandoverRecord block("gyrotap", {port.get()}, options);
    // Initialisation comes before the slots, the flag and the request values, so that nothing it
    // writes can replace what the case sets up.
    ASSERT_FALSE(host::initialise(realModule().mexFunction(), block).raised);
    for (const auto &slot : c.slots) {
        ASSERT_TRUE(block.setSlot(slot.first, slot.second)) << slot.first;
    }
    if (c.dimsFlag) {
        // The bit is added to the flags already in the word; writing it alone would wipe them out.
        // It says that the width slots hold methods taking an ssDimsInfo pointer.
        block.setFlagWord(static_cast<uint32_t>(block.sizesWord(SS_SIZE_FLAGS)) |
                          SS_FLAG_PORT_WIDTH_SLOTS_TAKE_DIMS);
    }
    // The same word carries the port number for port requests and the value handed to the
    // propagation pass, which is why Args::Value expects PORT too.
    block.setRequestArgument(PORT);
    block.setPortRequest(VALUE, &DIMS, SAMPLE_TIME, OFFSET_TIME);
    probeCalls.clear();

    host::CallOutcome outcome =
        host::callRunTimeRequest(realModule().mexFunction(), block.record(), c.code);
    EXPECT_FALSE(outcome.raised);

    // The text must name the method the request was for, not the slot it looked in:
    // inputDimsWhenSlotTakesWidth fills mdlSetInputPortWidth and expects
    // mdlSetInputPortDimensionInfo.
    if (c.probe == 0) {
        EXPECT_TRUE(probeCalls.empty());
        ASSERT_NE(block.errorStatus(), nullptr);
        EXPECT_EQ(std::string(block.errorStatus()), unexpectedCall(c.unexpected));
        return;
    }
    EXPECT_EQ(block.errorStatus(), nullptr);
    ASSERT_EQ(probeCalls.size(), 1u);
    const ProbeCall &call = probeCalls[0];
    EXPECT_EQ(call.probe, c.probe);
    EXPECT_EQ(call.S, block.record());
    switch (c.args) {
    case Args::PortValue:
        EXPECT_EQ(call.port, PORT);
        EXPECT_EQ(call.value, VALUE);
        break;
    case Args::PortDims:
        EXPECT_EQ(call.port, PORT);
        EXPECT_EQ(call.dims, &DIMS);
        break;
    case Args::PortTime:
        EXPECT_EQ(call.port, PORT);
        EXPECT_EQ(call.sampleTime, SAMPLE_TIME);
        EXPECT_EQ(call.offsetTime, OFFSET_TIME);
        break;
    case Args::Value:
        EXPECT_EQ(call.port, PORT) << "the propagation pass gets sizes word 4";
        break;
    case Args::Plain:
        break;
    }
}

// inWidth and inDims go into the same slot, mdlSetInputPortWidth, in different cases: the flag
// word says which signature it holds. Request 115 wants the width form and 126 the dimensions
// form. On a mismatch the request has to be reported, since a call would pass an int where a
// pointer is expected, or the reverse.
const ssAnyMethod inWidth = any(&portValueProbe<1>);
const ssAnyMethod outWidth = any(&portValueProbe<2>);
const ssAnyMethod inDims = any(&portDimsProbe<3>);
const ssAnyMethod outDims = any(&portDimsProbe<4>);

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Slots, Routing,
    ::testing::Values(
        RouteCase{"inputWidth", 115, false, true, true, {{"mdlSetInputPortWidth", inWidth}}, 1,
                  Args::PortValue, nullptr},
        RouteCase{"inputWidthWhenSlotTakesDims", 115, true, true, true,
                  {{"mdlSetInputPortWidth", inDims}}, 0, Args::Plain, "mdlSetInputPortWidth"},
        RouteCase{"outputWidth", 116, false, true, true, {{"mdlSetOutputPortWidth", outWidth}},
                  2, Args::PortValue, nullptr},
        RouteCase{"inputDims", 126, true, true, true, {{"mdlSetInputPortWidth", inDims}}, 3,
                  Args::PortDims, nullptr},
        RouteCase{"inputDimsWhenSlotTakesWidth", 126, false, true, true,
                  {{"mdlSetInputPortWidth", inWidth}}, 0, Args::Plain,
                  "mdlSetInputPortDimensionInfo"},
        RouteCase{"outputDims", 127, true, true, true, {{"mdlSetOutputPortWidth", outDims}}, 4,
                  Args::PortDims, nullptr},
        RouteCase{"inputComplex", 120, false, true, true,
                  {{"mdlSetInputPortComplexSignal", any(&portValueProbe<5>)}}, 5, Args::PortValue,
                  nullptr},
        RouteCase{"outputComplex", 121, false, true, true,
                  {{"mdlSetOutputPortComplexSignal", any(&portValueProbe<6>)}}, 6,
                  Args::PortValue, nullptr},
        RouteCase{"inputSampleTime", 122, false, true, true,
                  {{"mdlSetInputPortSampleTime", any(&portTimeProbe<7>)}}, 7, Args::PortTime,
                  nullptr},
        RouteCase{"outputSampleTime", 123, false, true, true,
                  {{"mdlSetOutputPortSampleTime", any(&portTimeProbe<8>)}}, 8, Args::PortTime,
                  nullptr},
        RouteCase{"frameData", 128, false, true, true,
                  {{"mdlSetInputPortFrameData", any(&portValueProbe<9>)}}, 9, Args::PortValue,
                  nullptr},
        RouteCase{"frameDataWithoutSecondTable", 128, false, false, false, {}, 0, Args::Plain,
                  "mdlSetInputPortFrameData"},
        RouteCase{"defaultDims", 131, false, true, true,
                  {{"mdlSetDefaultPortDimensionInfo", any(&plainProbe<10>)}}, 10, Args::Plain,
                  nullptr},
        RouteCase{"defaultComplex", 133, false, true, true,
                  {{"mdlSetDefaultPortComplexSignals", any(&plainProbe<11>)}}, 11, Args::Plain,
                  nullptr},
        RouteCase{"propagationPass", 142, false, true, true,
                  {{"mdlInitializePropagationPass", any(&valueProbe<12>)}}, 12, Args::Value,
                  nullptr},
        RouteCase{"inputSymbolic", 149, true, true, true,
                  {{"mdlSetInputPortWidth", inDims},
                   {"mdlSetInputPortSymbolicDimensions", any(&portValueProbe<13>)}},
                  13, Args::PortValue, nullptr},
        RouteCase{"outputSymbolic", 150, true, true, true,
                  {{"mdlSetOutputPortWidth", outDims},
                   {"mdlSetOutputPortSymbolicDimensions", any(&portValueProbe<14>)}},
                  14, Args::PortValue, nullptr},
        RouteCase{"inputSymbolicWithoutWidthSlot", 149, true, true, true,
                  {{"mdlSetInputPortSymbolicDimensions", any(&portValueProbe<13>)}}, 0,
                  Args::Plain, "mdlSetInputPortSymbolicDimensions"},
        RouteCase{"inputSymbolicWhenSlotTakesWidth", 149, false, true, true,
                  {{"mdlSetInputPortWidth", inWidth},
                   {"mdlSetInputPortSymbolicDimensions", any(&portValueProbe<13>)}},
                  0, Args::Plain, "mdlSetInputPortSymbolicDimensions"},
        RouteCase{"inputSymbolicWithoutThirdTable", 149, true, true, false,
                  {{"mdlSetInputPortWidth", inDims}}, 0, Args::Plain,
                  "mdlSetInputPortSymbolicDimensions"},
        RouteCase{"outputSymbolicWithoutEntry", 150, true, true, true,
                  {{"mdlSetOutputPortWidth", outDims}}, 0, Args::Plain,
                  "mdlSetOutputPortSymbolicDimensions"}),
    [](const ::testing::TestParamInfo<RouteCase> &info) { return std::string(info.param.what); });
// clang-format on

}  // namespace
