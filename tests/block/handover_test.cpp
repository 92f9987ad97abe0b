// The initialisation request with the host's own record: the name test, the
// methods installed, the declaration the block makes in the record, and the
// parameter check.

#include <cstring>

#include "block_test_support.h"

using namespace blocktest;
using host::Array;
using host::HandoverRecord;

namespace {

// clang-format off
const std::vector<std::string> BLOCK_SLOTS = {
    "mdlInitializeSizes",      "mdlSetInputPortDataType", "mdlSetOutputPortDataType",
    "mdlInitializeSampleTimes", "mdlSetWorkWidths",       "mdlInitializeConditions",
    "mdlStart",                "mdlCheckParameters",      "mdlGetTimeOfNextVarHit",
    "mdlOutputs",              "mdlUpdate",               "mdlZeroCrossings",
    "mdlTerminate",            "mdlSetDefaultPortDataTypes",
};
// clang-format on

std::vector<std::string> sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

class Handover : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(realModule().ok()) << realModule().error(); }

    host::CallOutcome initialise(HandoverRecord &record)
    {
        return host::initialise(realModule().mexFunction(), record);
    }

    Array port_ = host::makeInt8(99);
};

TEST_F(Handover, InstallsTheFourteenMethodsAndDeclaresTheBlock)
{
    HandoverRecord block("gyrotap", {port_.get()});
    host::CallOutcome outcome = initialise(block);
    ASSERT_FALSE(outcome.raised) << outcome.error.text;
    EXPECT_EQ(block.errorStatus(), nullptr);

    EXPECT_EQ(sorted(block.installedSlots()), sorted(BLOCK_SLOTS));
    EXPECT_EQ(block.sizesWord(19), 8480229);
    EXPECT_EQ(static_cast<uint32_t>(block.sizesWord(23)), 0x20082002u);
    // As the scratch record's column, but for the flag word: only a port
    // count the module itself takes sets bit value 2 there.
    std::vector<double> column = columnWithInt8Parameter();
    column[31] = 0x80000;
    EXPECT_EQ(columnOf(outcome), column);

    // The module announces itself (280), then the block reports its version (299).
    const std::vector<host::GenericRequest> &requests = block.genericRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].code, 280);
    EXPECT_EQ(requests[0].value, 1);
    EXPECT_TRUE(requests[0].nullRef);
    EXPECT_EQ(requests[1].code, 299);
    EXPECT_EQ(requests[1].value, 0);
    EXPECT_EQ(requests[1].texts, std::vector<std::string>{"9.2"});

    for (int k = 0; k < 3; ++k) {
        const ssInputPortInfo &in = block.inputPort(k);
        EXPECT_EQ(in.width, 1);
        EXPECT_EQ(in.dataTypeId, SS_DOUBLE);
        EXPECT_EQ(in.complexSignal, COMPLEX_NO);
        EXPECT_EQ(in.directFeedThrough, 1);
        EXPECT_EQ(in.requiredContiguous, 1);
    }
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(block.outputPort(k).width, 1);
        EXPECT_EQ(block.outputPort(k).dataTypeId, SS_DOUBLE);
        EXPECT_EQ(block.outputPort(k).complexSignal, COMPLEX_NO);
    }
    EXPECT_EQ(ssGetArrayLayoutForCodeGen(block.record()), 1);
    EXPECT_EQ(ssGetSimStateCompliance(block.record()), 1);
}

TEST_F(Handover, GenericCallsNeedTheHostFilledSlotAndTheGenericCall)
{
    HandoverRecord::Options noSlot;
    noSlot.hostFilledSlot = false;
    HandoverRecord withoutSlot("gyrotap", {port_.get()}, noSlot);
    ASSERT_FALSE(initialise(withoutSlot).raised);
    ASSERT_EQ(withoutSlot.genericRequests().size(), 1u);
    EXPECT_EQ(withoutSlot.genericRequests()[0].code, 299);

    HandoverRecord::Options noCall;
    noCall.genericCall = false;
    HandoverRecord withoutCall("gyrotap", {port_.get()}, noCall);
    host::CallOutcome outcome = initialise(withoutCall);
    ASSERT_FALSE(outcome.raised);
    EXPECT_TRUE(withoutCall.genericRequests().empty());
    EXPECT_EQ(static_cast<uint32_t>(withoutCall.sizesWord(23)), 0x20082002u);

    // Without the generic call, mdlSetWorkWidths has nothing to do.
    host::CallOutcome widths =
        host::callRunTimeRequest(realModule().mexFunction(), withoutCall.record(), 111);
    EXPECT_FALSE(widths.raised);
    EXPECT_EQ(withoutCall.errorStatus(), nullptr);
    EXPECT_TRUE(withoutCall.genericRequests().empty());
}

TEST_F(Handover, NameMismatchRaisesAndWritesNothing)
{
    for (const char *name : {"gyrotapx", "gyrota", "Gyrotap", ""}) {
        HandoverRecord block(name, {port_.get()});
        host::CallOutcome outcome = initialise(block);
        ASSERT_TRUE(outcome.raised) << name;
        EXPECT_EQ(outcome.error.identifier, "Simulink:SFunctions:SimStructSFunctionNameMismatch");
        ASSERT_EQ(outcome.error.arguments.size(), 3u);
        EXPECT_EQ(outcome.error.arguments[1].text, "gyrotap");
        EXPECT_EQ(outcome.error.arguments[2].text, name);
        EXPECT_EQ(outcome.outputs[0], nullptr);
        EXPECT_TRUE(block.installedSlots().empty());
        EXPECT_EQ(block.sizes(), (std::array<int32_t, SS_SIZES_WORD_COUNT>{}));
        EXPECT_TRUE(block.genericRequests().empty());
    }
}

TEST_F(Handover, NameMismatchInstallsNothingWhenTheHostsErrorReturns)
{
    HandoverRecord block("gyrotapx", {port_.get()});
    host::setErrorReturns(true);
    host::CallOutcome outcome = initialise(block);
    host::setErrorReturns(false);
    EXPECT_TRUE(outcome.raised);
    EXPECT_TRUE(block.installedSlots().empty());
    EXPECT_EQ(block.sizesWord(19), 0);
}

// The host's "error" ends the call where it is raised, as the real host's
// does: nothing the module does after it runs. A module that went on after
// a raise would pass against a host whose error returned, and fail in the
// real one.
bool ranPastTheRaise = false;

void raisesThenGoesOn(int, mxArray *[], int, const mxArray *[])
{
    mxArray *text = mxCreateString("stop here");
    mexCallMATLABWithObject(0, nullptr, 1, &text, "error");
    ranPastTheRaise = true;
}

TEST(HostError, NeverReturnsToTheModuleUnlessAskedTo)
{
    ranPastTheRaise = false;
    host::CallOutcome outcome = host::callMexFunction(&raisesThenGoesOn, 0, {});
    EXPECT_TRUE(outcome.raised);
    EXPECT_EQ(outcome.error.text, "stop here");
    EXPECT_FALSE(ranPastTheRaise) << "the host's error returned to the module";

    host::setErrorReturns(true);
    outcome = host::callMexFunction(&raisesThenGoesOn, 0, {});
    host::setErrorReturns(false);
    EXPECT_TRUE(outcome.raised);
    EXPECT_TRUE(ranPastTheRaise) << "the error that returns did not return";
}

void hostsOwnMethod(SimStruct *)
{
}

// The host may keep methods of its own in slots the block has no method
// for: the block writes its own slots and no other.
TEST_F(Handover, SlotsTheBlockLacksKeepWhatTheHostPutThere)
{
    HandoverRecord block("gyrotap", {port_.get()});
    ssAnyMethod sentinel = reinterpret_cast<ssAnyMethod>(&hostsOwnMethod);
    std::vector<std::string> others;
    for (const std::string &name : block.slotNames()) {
        if (std::find(BLOCK_SLOTS.begin(), BLOCK_SLOTS.end(), name) == BLOCK_SLOTS.end()) {
            ASSERT_TRUE(block.setSlot(name, sentinel)) << name;
            others.push_back(name);
        }
    }
    ASSERT_GE(others.size(), 10u) << "the record has too few slots to show it";

    ASSERT_FALSE(initialise(block).raised);
    for (const std::string &name : others) {
        EXPECT_EQ(block.slot(name), sentinel) << name << " was overwritten";
    }
    for (const std::string &name : BLOCK_SLOTS) {
        EXPECT_NE(block.slot(name), nullptr) << name;
        EXPECT_NE(block.slot(name), sentinel) << name;
    }
}

// The host's flag words (sizes words 15 to 18) come back in the column as
// the unsigned values they are, bit 31 and all, and stay in the record as
// the host left them: each has bit 31 set, which a signed copy would turn
// into a negative number. The flag word (31) keeps the host's own bits too.
TEST_F(Handover, HostFlagWordsComeBackUnsignedAndUntouched)
{
    HandoverRecord::Options options;
    options.hostFlagWords = {0x80000000u, 0xFFFFFFFFu, 0x80000001u, 0xC0000000u};
    HandoverRecord block("gyrotap", {port_.get()}, options);
    block.setFlagWord(0x80000000u);
    host::CallOutcome outcome = initialise(block);
    ASSERT_FALSE(outcome.raised) << outcome.error.text;

    std::vector<double> column = columnOf(outcome);
    ASSERT_EQ(column.size(), 40u);
    for (int k = 0; k < 4; ++k) {
        uint32_t word = options.hostFlagWords[static_cast<size_t>(k)];
        EXPECT_EQ(column[static_cast<size_t>(SS_SIZE_HOST_FLAGS_FIRST + k)],
                  static_cast<double>(word))
            << "element " << SS_SIZE_HOST_FLAGS_FIRST + k;
        EXPECT_EQ(static_cast<uint32_t>(block.sizesWord(SS_SIZE_HOST_FLAGS_FIRST + k)), word);
    }
    uint32_t flags = static_cast<uint32_t>(block.sizesWord(SS_SIZE_FLAGS));
    EXPECT_EQ(flags, 0x80000000u | 0x80000u) << "the host's bit, and the block's compliance";
    // The flag word is one of the column's signed elements.
    EXPECT_EQ(column[SS_SIZE_FLAGS], static_cast<double>(static_cast<int32_t>(flags)));
}

TEST_F(Handover, RecordWithoutSecondTableGetsTheOtherThirteen)
{
    HandoverRecord::Options options;
    options.secondTable = false;
    HandoverRecord block("gyrotap", {port_.get()}, options);
    ASSERT_FALSE(initialise(block).raised);
    std::vector<std::string> expected(BLOCK_SLOTS.begin(), BLOCK_SLOTS.end() - 1);
    EXPECT_EQ(sorted(block.installedSlots()), sorted(expected));

    host::callRunTimeRequest(realModule().mexFunction(), block.record(), 132);
    ASSERT_NE(block.errorStatus(), nullptr);
    EXPECT_EQ(std::string(block.errorStatus()), unexpectedCall("mdlSetDefaultPortDataTypes"));
}

TEST_F(Handover, RefusedPortCountsStopTheDeclaration)
{
    HandoverRecord::Options noInputs;
    noInputs.refuseInputPorts = true;
    HandoverRecord refusedIn("gyrotap", {port_.get()}, noInputs);
    ASSERT_FALSE(initialise(refusedIn).raised);
    EXPECT_EQ(refusedIn.sizesWord(SS_SIZE_NUM_DISC_STATES), 1);  // declared before the ports
    EXPECT_EQ(refusedIn.sizesWord(SS_SIZE_NUM_OUTPUT_PORTS), 0);
    EXPECT_EQ(refusedIn.sizesWord(SS_SIZE_NUM_SAMPLE_TIMES), 0);
    EXPECT_EQ(static_cast<uint32_t>(refusedIn.sizesWord(23)), 0x2000u);
    ASSERT_EQ(refusedIn.genericRequests().size(), 1u);  // 280 only: no version report
    EXPECT_EQ(refusedIn.errorStatus(), nullptr);

    HandoverRecord::Options noOutputs;
    noOutputs.refuseOutputPorts = true;
    HandoverRecord refusedOut("gyrotap", {port_.get()}, noOutputs);
    ASSERT_FALSE(initialise(refusedOut).raised);
    EXPECT_EQ(refusedOut.inputPort(2).width, 1);
    EXPECT_EQ(refusedOut.sizesWord(SS_SIZE_NUM_SAMPLE_TIMES), 0);
    EXPECT_EQ(static_cast<uint32_t>(refusedOut.sizesWord(23)), 0x2000u);

    // The block does not write ports it was refused, even when asked to run.
    host::callRunTimeRequest(realModule().mexFunction(), refusedIn.record(), 113);
    host::callRunTimeRequest(realModule().mexFunction(), refusedOut.record(), 104);
    EXPECT_EQ(refusedIn.errorStatus(), nullptr);
    EXPECT_EQ(refusedOut.errorStatus(), nullptr);
}

// The two methods that only report are installed for a host that calls
// slots itself; each sets its text and touches nothing else.
TEST_F(Handover, InstalledDiagnosticMethodsSetOnlyTheirTexts)
{
    struct Case {
        ssMethod method;
        std::string text;
    };
    HandoverRecord block("gyrotap", {port_.get()});
    ASSERT_FALSE(initialise(block).raised);
    SimStruct *S = block.record();
    auto slot = [S](ssMethodSlot k) { return reinterpret_cast<ssMethod>(ssGetMethodSlot(S, k)); };
    for (const Case &c :
         {Case{slot(SS_SLOT_GET_TIME_OF_NEXT_VAR_HIT), diag("SimStructNoMdlGetTimeOfNextVarHit")},
          Case{slot(SS_SLOT_ZERO_CROSSINGS), diag("SimStructNoMdlZeroCrossings")}}) {
        ASSERT_NE(c.method, nullptr);
        block.clearErrorStatus();
        std::array<int32_t, SS_SIZES_WORD_COUNT> before = block.sizes();
        c.method(S);
        ASSERT_NE(block.errorStatus(), nullptr);
        EXPECT_EQ(std::string(block.errorStatus()), c.text);
        EXPECT_EQ(block.modelFlags(), 0x1u);
        EXPECT_EQ(block.sizes(), before);
        EXPECT_EQ(block.errorTextArea()[0], '\0');
    }
}

// ---- the parameter check --------------------------------------------------------

struct ParameterCase {
    const char *what;
    Array (*make)();
};

void PrintTo(const ParameterCase &c, std::ostream *os)
{
    *os << c.what;
}

class FailingParameter : public Handover, public ::testing::WithParamInterface<ParameterCase> {};

TEST_P(FailingParameter, SetsTheParameterCheckMessage)
{
    ASSERT_EQ(PARAMETER_CHECK_MESSAGE.size(), 234u);
    Array param = GetParam().make();
    HandoverRecord block("gyrotap", {param.get()});
    host::CallOutcome outcome = initialise(block);
    ASSERT_FALSE(outcome.raised) << "a failed check is not raised";
    ASSERT_NE(block.errorStatus(), nullptr);
    EXPECT_EQ(std::string(block.errorStatus()), PARAMETER_CHECK_MESSAGE);
    EXPECT_EQ(block.modelFlags() & SS_MODEL_FLAG_NO_ERROR, 0u);
    EXPECT_EQ(columnOf(outcome), columnWithoutParameter()) << "only the expected count declared";

    // The same through the host's own request, once a good value had passed.
    Array good = host::makeInt8(4);
    HandoverRecord later("gyrotap", {good.get()});
    ASSERT_FALSE(initialise(later).raised);
    ASSERT_EQ(later.errorStatus(), nullptr);
    later.setParameters({param.get()});
    host::callRunTimeRequest(realModule().mexFunction(), later.record(), 112);
    ASSERT_NE(later.errorStatus(), nullptr);
    EXPECT_EQ(std::string(later.errorStatus()), PARAMETER_CHECK_MESSAGE);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FailingParameter,
    ::testing::Values(
        ParameterCase{"double", [] { return host::makeDouble(3); }},
        ParameterCase{"logical", [] { return host::makeLogical(true); }},
        ParameterCase{"emptyInt8", [] { return host::makeEmpty(mxINT8_CLASS, 0, 0); }},
        ParameterCase{"complexInt8", [] { return host::makeComplex(mxINT8_CLASS, 3, 1); }},
        ParameterCase{"sparse", [] { return host::makeSparse(3); }},
        ParameterCase{"text", [] { return host::makeChar("3"); }},
        ParameterCase{"single", [] { return host::makeNumeric(mxSINGLE_CLASS, 3); }},
        ParameterCase{"int16", [] { return host::makeNumeric(mxINT16_CLASS, 3); }},
        ParameterCase{"uint8", [] { return host::makeNumeric(mxUINT8_CLASS, 3); }}),
    [](const ::testing::TestParamInfo<ParameterCase> &info) {
        return std::string(info.param.what);
    });

TEST_F(Handover, PassingParametersLeaveTheErrorStatusAlone)
{
    Array vector = host::makeInt8Vector({5, 6, 7});
    HandoverRecord block("gyrotap", {vector.get()});
    ASSERT_FALSE(initialise(block).raised);
    EXPECT_EQ(block.errorStatus(), nullptr);
    host::callRunTimeRequest(realModule().mexFunction(), block.record(), 112);
    EXPECT_EQ(block.errorStatus(), nullptr);

    // A status set earlier stays: the block never clears one.
    host::callRunTimeRequest(realModule().mexFunction(), block.record(), 103);
    host::callRunTimeRequest(realModule().mexFunction(), block.record(), 112);
    ASSERT_NE(block.errorStatus(), nullptr);
    EXPECT_EQ(std::string(block.errorStatus()), diag("SimStructNoMdlGetTimeOfNextVarHit"));
}

TEST_F(Handover, WrongParameterCountDeclaresOnlyTheExpectedCount)
{
    Array other = host::makeInt8(4);
    for (const std::vector<const mxArray *> &params :
         {std::vector<const mxArray *>{}, std::vector<const mxArray *>{port_.get(), other.get()}}) {
        HandoverRecord block("gyrotap", params);
        host::CallOutcome outcome = initialise(block);
        ASSERT_FALSE(outcome.raised);
        EXPECT_EQ(block.errorStatus(), nullptr);
        EXPECT_EQ(columnOf(outcome), columnWithoutParameter());
    }
}

TEST_F(Handover, WorkWidthsRegisterTheRunTimeParameter)
{
    HandoverRecord block("gyrotap", {port_.get()});
    ASSERT_FALSE(initialise(block).raised);
    host::callRunTimeRequest(realModule().mexFunction(), block.record(), 111);
    EXPECT_EQ(block.errorStatus(), nullptr);
    ASSERT_EQ(block.genericRequests().size(), 3u);
    EXPECT_EQ(block.genericRequests()[2].code, 3);
    EXPECT_EQ(block.genericRequests()[2].value, 0);
    EXPECT_EQ(block.runTimeParameterNames(), std::vector<std::string>{"P1"});
}

TEST_F(Handover, SampleTimeIsInherited)
{
    HandoverRecord block("gyrotap", {port_.get()});
    ASSERT_FALSE(initialise(block).raised);
    host::callRunTimeRequest(realModule().mexFunction(), block.record(), 101);
    EXPECT_EQ(block.errorStatus(), nullptr);
    EXPECT_EQ(block.sampleTime(0), -1.0);
    EXPECT_EQ(block.offsetTime(0), 0.0);
    EXPECT_EQ(ssGetModelReferenceSampleTimeInheritanceRule(block.record()), 1);
}

// The data-type methods follow the host for port 0 only, whatever port the
// host names.
TEST_F(Handover, DataTypeMethodsChangeOnlyPortZero)
{
    HandoverRecord block("gyrotap", {port_.get()});
    ASSERT_FALSE(initialise(block).raised);
    SimStruct *S = block.record();
    host::MexFunction mex = realModule().mexFunction();

    block.setRequestArgument(2);
    block.setPortRequest(5, nullptr, 0.0, 0.0);
    host::callRunTimeRequest(mex, S, 113);
    block.setRequestArgument(1);
    block.setPortRequest(9, nullptr, 0.0, 0.0);
    host::callRunTimeRequest(mex, S, 114);
    EXPECT_EQ(block.errorStatus(), nullptr);
    EXPECT_EQ(block.inputPort(0).dataTypeId, 5);
    EXPECT_EQ(block.inputPort(1).dataTypeId, SS_DOUBLE);
    EXPECT_EQ(block.inputPort(2).dataTypeId, SS_DOUBLE);
    EXPECT_EQ(block.outputPort(0).dataTypeId, 9);
    EXPECT_EQ(block.outputPort(1).dataTypeId, SS_DOUBLE);

    // The defaults put port 0 back to double and leave the others as the
    // host set them.
    S->inputPorts[1].dataTypeId = 7;
    S->inputPorts[2].dataTypeId = 7;
    S->outputPorts[1].dataTypeId = 7;
    host::callRunTimeRequest(mex, S, 132);
    EXPECT_EQ(block.errorStatus(), nullptr);
    EXPECT_EQ(block.inputPort(0).dataTypeId, SS_DOUBLE);
    EXPECT_EQ(block.inputPort(1).dataTypeId, 7);
    EXPECT_EQ(block.inputPort(2).dataTypeId, 7);
    EXPECT_EQ(block.outputPort(0).dataTypeId, SS_DOUBLE);
    EXPECT_EQ(block.outputPort(1).dataTypeId, 7);
}

// The block declares no work, modes or zero crossings, so its own calls leave
// these words 0; the counts must still land where the host reads them, or a
// block that declared any would be misread.
TEST(RecordLayout, CountsLandAtTheHostsSizesWords)
{
    Array port = host::makeInt8(99);
    HandoverRecord block("gyrotap", {port.get()});
    SimStruct *S = block.record();
    ssSetNumIWork(S, 3);
    ssSetNumRWork(S, 5);
    ssSetNumPWork(S, 7);
    ssSetNumNonsampledZCs(S, 11);
    ssSetNumModes(S, 13);
    EXPECT_EQ(block.sizesWord(8), 3);
    EXPECT_EQ(block.sizesWord(9), 5);
    EXPECT_EQ(block.sizesWord(10), 7);
    EXPECT_EQ(block.sizesWord(20), 11);
    EXPECT_EQ(block.sizesWord(22), 13);
    // The words between them stay the host's.
    for (int k : {11, 12, 21})
        EXPECT_EQ(block.sizesWord(k), 0) << "word " << k;
}

// The simulation-state compliance takes bits 19 to 22 of the flag word: the
// widest value fits, and the bits around it are left as they were.
TEST(RecordLayout, SimulationStateIsFourBitsOfTheFlagWord)
{
    Array port = host::makeInt8(99);
    HandoverRecord block("gyrotap", {port.get()});
    SimStruct *S = block.record();
    block.setFlagWord(0xFF87FFFFu);
    ssSetSimStateCompliance(S, 15);
    EXPECT_EQ(static_cast<uint32_t>(block.sizesWord(31)), 0xFFFFFFFFu);
    EXPECT_EQ(ssGetSimStateCompliance(S), 15);
    ssSetSimStateCompliance(S, 9);
    EXPECT_EQ(static_cast<uint32_t>(block.sizesWord(31)), 0xFFCFFFFFu);
    EXPECT_EQ(ssGetSimStateCompliance(S), 9);
    ssSetSimStateCompliance(S, 0);
    EXPECT_EQ(static_cast<uint32_t>(block.sizesWord(31)), 0xFF87FFFFu);
    ssSetSimStateCompliance(S, 0x10);  // wider than the field: nothing spills over
    EXPECT_EQ(static_cast<uint32_t>(block.sizesWord(31)), 0xFF87FFFFu);
}

}  // namespace
