// The probe's reasons for a setup step that failed, for the refusals no
// pseudo-terminal makes on demand (a driver that takes the open but not the
// line settings, or not the time-outs): each says which step the driver
// refused, with the system's own error; and the same reasons as the log
// reader gives them for a failure it finds in a log, with no error known.

#include <errno.h>
#include <gtest/gtest.h>

#include <string>

#include "port_info.h"

namespace {

struct ReasonCase {
    const char *name;
    SetupOutcome failure;
    int systemError;
    const char *reason;
};

class SetupReason : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(SetupReason, NamesTheRefusedStep)
{
    const ReasonCase &c = GetParam();
    EXPECT_EQ(portinfo::setupFailureReason(c.failure, c.systemError, "/nonexistent/ttyACM0"),
              c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SetupReason,
    ::testing::Values(
        ReasonCase{"openFailed", SETUP_OPEN_FAILED, ENOENT, "no such device"},
        ReasonCase{"lineSettingsRefused", SETUP_LINE_SETTINGS_REFUSED, EINVAL,
                   "not a serial device: the driver refused the line settings (Invalid argument)"},
        ReasonCase{"timeoutsRefused", SETUP_TIMEOUTS_REFUSED, EIO,
                   "not a serial device: the driver refused the time-outs (Input/output error)"}),
    [](const ::testing::TestParamInfo<ReasonCase> &info) { return info.param.name; });

struct MeaningCase {
    const char *name;
    SetupOutcome failure;
    const char *meaning;
};

class SetupMeaning : public ::testing::TestWithParam<MeaningCase> {};

TEST_P(SetupMeaning, WordsTheRefusalAsTheProbeDoes)
{
    const MeaningCase &c = GetParam();
    EXPECT_EQ(portinfo::setupFailureMeaning(c.failure), c.meaning);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SetupMeaning,
    ::testing::Values(
        MeaningCase{"openFailed", SETUP_OPEN_FAILED,
                    "the port could not be opened: no such device, no permission, held by another "
                    "program, or not a serial device"},
        MeaningCase{"lineSettingsRefused", SETUP_LINE_SETTINGS_REFUSED,
                    "not a serial device: the driver refused the line settings (115200 baud, 8 "
                    "data bits, one stop bit)"},
        MeaningCase{"timeoutsRefused", SETUP_TIMEOUTS_REFUSED,
                    "not a serial device: the driver refused the time-outs"},
        MeaningCase{"greetingUnanswered", SETUP_GREETING_UNANSWERED,
                    "no answer to the greeting within 10 s: the device may not be the sensor, not "
                    "be powered or booted yet, or not talk at 115200 baud"}),
    [](const ::testing::TestParamInfo<MeaningCase> &info) { return info.param.name; });

}  // namespace
