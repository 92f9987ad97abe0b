// The command-line sizes query and the argument errors of the
// initialisation request, through mexFunction of the loaded module.

#include <cmath>
#include <functional>
#include <limits>

#include "block_test_support.h"

using namespace blocktest;
using host::Array;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// Each test sends its requests to mexFunction of the real module; SetUp stops a test whose module
// did not load, before a call could go through it. The two member arrays last for the whole test,
// so the raw pointers handed to the module stay valid during a call.
class SizesQuery : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(realModule().ok()) << realModule().error(); }

    // Makes the call with the usual four arguments, of which a test replaces just the one it is
    // about. A null `flag` or `second` selects the default: query(1) passes empty, empty, empty,
    // 0. The caller keeps ownership of what it passes and must hold it until the call returns.
    host::CallOutcome query(int nlhs, const std::vector<const mxArray *> &extra = {},
                            const mxArray *flag = nullptr, const mxArray *second = nullptr)
    {
        std::vector<const mxArray *> rhs = {empty_.get(), second != nullptr ? second : empty_.get(),
                                            empty_.get(), flag != nullptr ? flag : zero_.get()};
        // Block parameters follow the flag, so the first one is the fifth argument: query(1, {p})
        // makes five in all.
        rhs.insert(rhs.end(), extra.begin(), extra.end());
        return host::callMexFunction(realModule().mexFunction(), nlhs, rhs);
    }

    Array empty_ = host::makeEmpty();
    Array zero_ = host::makeDouble(0.0);
};

TEST_F(SizesQuery, FourArgumentsGiveTheColumnWithoutParameter)
{
    // A command without an assignment has nlhs 0 and still takes one result, so both counts must
    // give the same column.
    for (int nlhs : {0, 1}) {
        host::CallOutcome outcome = query(nlhs);
        ASSERT_FALSE(outcome.raised) << outcome.error.text;
        EXPECT_EQ(columnOf(outcome), columnWithoutParameter()) << "nlhs " << nlhs;
    }
}

TEST_F(SizesQuery, Int8ParameterDeclaresTheBlock)
{
    // The elements' values and their number must not change the column. -128, the lowest int8, is
    // accepted like the others, since a port number's range is no matter for this query.
    for (const std::vector<int8_t> &elements :
         {std::vector<int8_t>{3}, std::vector<int8_t>{5, 6, 7}, std::vector<int8_t>{-128}}) {
        Array param = host::makeInt8Vector(elements);
        host::CallOutcome outcome = query(1, {param.get()});
        ASSERT_FALSE(outcome.raised) << outcome.error.text;
        EXPECT_EQ(columnOf(outcome), columnWithInt8Parameter());
    }
}

// A parameter that fails the check is not raised: the column shows only
// the expected parameter count, as without a parameter.
TEST_F(SizesQuery, FailingParameterOrWrongCountGivesTheColumnWithoutParameter)
{
    // The entries fail for different reasons: the double, logical, sparse, char and uint8 arrays
    // have the wrong class, the 1x0 array has the right class but no element, and the complex one
    // has the right class but an imaginary part.
    std::vector<Array> failing;
    failing.push_back(host::makeDouble(3));
    failing.push_back(host::makeLogical(true));
    failing.push_back(host::makeEmpty(mxINT8_CLASS, 1, 0));
    failing.push_back(host::makeComplex(mxINT8_CLASS, 3, 0));
    failing.push_back(host::makeSparse(3));
    failing.push_back(host::makeChar("a"));
    failing.push_back(host::makeNumeric(mxUINT8_CLASS, 3));
    for (const Array &param : failing) {
        host::CallOutcome outcome = query(1, {param.get()});
        ASSERT_FALSE(outcome.raised) << outcome.error.text;
        EXPECT_EQ(columnOf(outcome), columnWithoutParameter()) << mxGetClassID(param.get());
    }

    // Both are valid as a single parameter, so only their count can be what turns the column back
    // to the one without a parameter.
    Array a = host::makeInt8(3);
    Array b = host::makeInt8(4);
    host::CallOutcome two = query(1, {a.get(), b.get()});
    ASSERT_FALSE(two.raised);
    EXPECT_EQ(columnOf(two), columnWithoutParameter());
}

// A second argument that is not exactly a handover array leads to a
// scratch record, never to reading an address out of it.
TEST_F(SizesQuery, NearMissHandoverArraysBuildAScratchRecord)
{
    // Each entry departs from a 3x1 real double array with a nonzero first element and 8480229 as
    // the third. The list covers a row too few or too many, a third element that is one lower or
    // NaN, and first elements that are zero, NaN or 4294967296, which is 2^32 and one more than 32
    // unsigned bits hold.
    std::vector<Array> seconds;
    seconds.push_back(host::makeDoubleMatrix(2, 1, {1, 8480229}));
    seconds.push_back(host::makeDoubleMatrix(4, 1, {1, 0, 8480229, 0}));
    seconds.push_back(host::makeDoubleMatrix(3, 1, {1, 0, 8480228}));
    seconds.push_back(host::makeDoubleMatrix(3, 1, {1, 0, NaN}));
    seconds.push_back(host::makeEmpty(mxDOUBLE_CLASS, 3, 0));          // 3 rows, no data
    seconds.push_back(host::makeDoubleMatrix(3, 1, {0, 0, 8480229}));  // null address
    seconds.push_back(host::makeDoubleMatrix(3, 1, {NaN, 0, 8480229}));
    seconds.push_back(host::makeDoubleMatrix(3, 1, {4294967296.0, 0, 8480229}));
    // Three rows and one column, as expected, but of int8: three bytes of data where three doubles
    // would take 24, so the class has to be tested before the elements are read.
    Array int8Rows(mxCreateNumericMatrix(3, 1, mxINT8_CLASS, mxREAL));
    seconds.push_back(std::move(int8Rows));
    for (const Array &second : seconds) {
        host::CallOutcome outcome = query(1, {}, nullptr, second.get());
        ASSERT_FALSE(outcome.raised) << outcome.error.text;
        EXPECT_EQ(columnOf(outcome), columnWithoutParameter());
    }
}

// The flag is kept as a function that makes it, so each test builds its own array when it runs and
// not when the cases are registered.
struct ErrorCase {
    const char *what;
    std::function<Array()> flag;
    const char *identifier;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ErrorCase; without it a failure would print the case as raw bytes.
void PrintTo(const ErrorCase &c, std::ostream *os)
{
    *os << c.what;
}

class FourthArgument : public SizesQuery, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(FourthArgument, RaisesTheHostError)
{
    Array flag = GetParam().flag();
    host::CallOutcome outcome = query(1, {}, flag.get());
    ASSERT_TRUE(outcome.raised);
    EXPECT_EQ(outcome.error.identifier, GetParam().identifier);
    // The size is asserted first because the lines below index the list. The identifier travels
    // twice, as the error's own and as its first argument, followed by the block's name for the
    // message.
    ASSERT_EQ(outcome.error.arguments.size(), 2u);
    EXPECT_EQ(outcome.error.arguments[0].kind, host::MessageArgument::Text);
    EXPECT_EQ(outcome.error.arguments[0].text, GetParam().identifier);
    EXPECT_EQ(outcome.error.arguments[1].kind, host::MessageArgument::Text);
    EXPECT_EQ(outcome.error.arguments[1].text, BLOCK_TEXT);
    EXPECT_NE(outcome.error.text.find(BLOCK_TEXT), std::string::npos) << outcome.error.text;
    // A failed command hands nothing back.
    ASSERT_EQ(outcome.outputs.size(), 1u);
    EXPECT_EQ(outcome.outputs[0], nullptr);
}

// The two identifiers divide the bad flags. A real numeric scalar that is whole and fits an int32
// but is no known request, such as 3 or 2147483647, is an invalid flag; 1.5, 2147483648, an empty
// array or a logical is not an integer at all.
const char NOT_INTEGER[] = "Simulink:SFunctions:SimStructForthRHSArgIsNotInteger";
const char INVALID_FLAG[] = "Simulink:SFunctions:SimStructInvalidFlagPassedToSfcn";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Flags, FourthArgument,
    ::testing::Values(
        ErrorCase{"3", [] { return host::makeDouble(3); }, INVALID_FLAG},
        ErrorCase{"minus1", [] { return host::makeDouble(-1); }, INVALID_FLAG},
        ErrorCase{"int32max", [] { return host::makeDouble(2147483647.0); }, INVALID_FLAG},
        ErrorCase{"int32min", [] { return host::makeDouble(-2147483648.0); }, INVALID_FLAG},
        ErrorCase{"int32of3", [] { return host::makeNumeric(mxINT32_CLASS, 3); }, INVALID_FLAG},
        ErrorCase{"fraction", [] { return host::makeDouble(1.5); }, NOT_INTEGER},
        ErrorCase{"nan", [] { return host::makeNaN(); }, NOT_INTEGER},
        ErrorCase{"inf", [] { return host::makeDouble(Inf); }, NOT_INTEGER},
        ErrorCase{"minusInf", [] { return host::makeDouble(-Inf); }, NOT_INTEGER},
        ErrorCase{"two31", [] { return host::makeDouble(2147483648.0); }, NOT_INTEGER},
        ErrorCase{"belowInt32", [] { return host::makeDouble(-2147483649.0); }, NOT_INTEGER},
        ErrorCase{"row", [] { return host::makeDoubleMatrix(1, 2, {0, 0}); }, NOT_INTEGER},
        ErrorCase{"empty", [] { return host::makeEmpty(); }, NOT_INTEGER},
        ErrorCase{"complexZero", [] { return host::makeComplex(mxDOUBLE_CLASS, 0, 0); },
                  NOT_INTEGER},
        ErrorCase{"char", [] { return host::makeChar("a"); }, NOT_INTEGER},
        ErrorCase{"logical", [] { return host::makeLogical(true); }, NOT_INTEGER},
        ErrorCase{"singleFraction", [] { return host::makeNumeric(mxSINGLE_CLASS, 1.5); },
                  NOT_INTEGER}),
    [](const ::testing::TestParamInfo<ErrorCase> &info) { return std::string(info.param.what); });
// clang-format on

// -0.0 is request 0; a zero of another numeric class is read by its class.
TEST_F(SizesQuery, ZeroOfAnyNumericKindIsTheSizesQuery)
{
    // The int8 zero is one byte and the single four, so reading either as an eight-byte double
    // would run past its data. -0.0 compares equal to 0.0 although its sign bit is set.
    std::vector<Array> zeros;
    zeros.push_back(host::makeDouble(-0.0));
    zeros.push_back(host::makeNumeric(mxINT8_CLASS, 0));
    zeros.push_back(host::makeNumeric(mxSINGLE_CLASS, 0));
    zeros.push_back(host::makeNumeric(mxUINT64_CLASS, 0));
    zeros.push_back(host::makeSparse(0));
    for (const Array &flag : zeros) {
        host::CallOutcome outcome = query(1, {}, flag.get());
        ASSERT_FALSE(outcome.raised) << outcome.error.text;
        EXPECT_EQ(columnOf(outcome), columnWithoutParameter());
    }
}

TEST_F(SizesQuery, FewerThanFourRightHandArguments)
{
    Array empty = host::makeEmpty();
    for (int nrhs = 0; nrhs < 4; ++nrhs) {
        // The same empty array fills every position, which is enough because the count alone
        // decides. With nlhs 2 both counts are wrong, so the identifier expected below also fixes
        // which check comes first.
        std::vector<const mxArray *> rhs(static_cast<size_t>(nrhs), empty.get());
        // Checked before the left-hand count.
        host::CallOutcome outcome = host::callMexFunction(realModule().mexFunction(), 2, rhs);
        ASSERT_TRUE(outcome.raised);
        EXPECT_EQ(outcome.error.identifier, "Simulink:SFunctions:SimStructTooFewRHSArguments");
        // This error carries a third argument, the least number of right-hand arguments, passed as
        // a number and not as text.
        ASSERT_EQ(outcome.error.arguments.size(), 3u);
        EXPECT_EQ(outcome.error.arguments[1].text, BLOCK_TEXT);
        EXPECT_EQ(outcome.error.arguments[2].kind, host::MessageArgument::Number);
        EXPECT_EQ(outcome.error.arguments[2].number, 4.0);
    }
}

TEST_F(SizesQuery, MoreThanOneLeftHandArgument)
{
    // On its own 1.5 would raise the not-an-integer error, so the left-hand identifier below
    // proves the order of the two checks.
    Array flag = host::makeDouble(1.5);  // checked after the left-hand count
    for (int nlhs : {2, 3}) {
        host::CallOutcome outcome = query(nlhs, {}, flag.get());
        ASSERT_TRUE(outcome.raised);
        EXPECT_EQ(outcome.error.identifier, "Simulink:SFunctions:SimStructTooManyLHSArguments");
        ASSERT_EQ(outcome.error.arguments.size(), 2u);
        EXPECT_EQ(outcome.error.arguments[1].text, BLOCK_TEXT);
        for (const Array &out : outcome.outputs) {
            EXPECT_EQ(out, nullptr);
        }
    }
}

// The host releases what the module took during a call, on success and
// after an error alike, so that a long session leaks nothing.
TEST_F(SizesQuery, CallsLeaveNoMemoryBehind)
{
    // Both arrays are made before the counts are taken, so that they belong to the baseline
    // together with the fixture's own two.
    Array param = host::makeInt8(3);
    Array flag = host::makeDouble(3);
    size_t arrays = mxHostLiveArrayCount();
    size_t blocks = mxHostLiveBlockCount();
    // Both outcomes are local to the loop body and release their arrays at the end of a round. The
    // baseline plus one therefore holds in round 100 as in round 1, and a single array lost per
    // call would show in the second round at the latest.
    for (int i = 0; i < 100; ++i) {
        host::CallOutcome ok = query(1, {param.get()});
        ASSERT_FALSE(ok.raised);
        EXPECT_EQ(mxHostLiveArrayCount(), arrays + 1);  // the column, handed back
        host::CallOutcome failed = query(1, {}, flag.get());
        ASSERT_TRUE(failed.raised);
    }
    // Blocks are compared only here, when no outcome is left that could still own some.
    EXPECT_EQ(mxHostLiveArrayCount(), arrays);
    EXPECT_EQ(mxHostLiveBlockCount(), blocks);
}

// On a host whose "error" returned, the request still stops at the failed
// test: nothing is handed back and nothing runs on the bad arguments.
TEST_F(SizesQuery, StopsAtTheFailedTestWhenTheHostsErrorReturns)
{
    // The setting outlasts this call, so it is put back before the first expectation. No ASSERT
    // may stand in between: it would leave the test early, and later tests would run with an error
    // that returns.
    host::setErrorReturns(true);
    Array flag = host::makeDouble(3);
    host::CallOutcome badFlag = query(1, {}, flag.get());
    Array empty = host::makeEmpty();
    // With two arguments there is no fourth to read, so a request that went on after the error
    // would index past the list.
    host::CallOutcome tooFew =
        host::callMexFunction(realModule().mexFunction(), 1, {empty.get(), empty.get()});
    host::setErrorReturns(false);

    EXPECT_TRUE(badFlag.raised);
    EXPECT_EQ(badFlag.error.identifier, INVALID_FLAG);
    EXPECT_EQ(badFlag.outputs[0], nullptr);
    EXPECT_TRUE(tooFew.raised);
    EXPECT_EQ(tooFew.outputs[0], nullptr);
}

TEST(ApiVersion, WritesTheTwoNumbersAndNothingElse)
{
    ASSERT_TRUE(realModule().ok());
    ASSERT_NE(realModule().apiVersion(), nullptr);
    // The function gets the two middle words, and the outer two are guards: a write wider than an
    // unsigned int, or beside its target, would change their pattern.
    unsigned int words[4] = {0xA5A5A5A5u, 0xA5A5A5A5u, 0xA5A5A5A5u, 0xA5A5A5A5u};
    realModule().apiVersion()(&words[1], &words[2]);
    EXPECT_EQ(words[0], 0xA5A5A5A5u);
    EXPECT_EQ(words[1], 131467u);
    EXPECT_EQ(words[2], 117440512u);
    EXPECT_EQ(words[3], 0xA5A5A5A5u);
}

}  // namespace
