// The probe's reasons for a setup step that failed, for the refusals no
// pseudo-terminal makes on demand (a driver that takes the open but not the
// line settings, or not the time-outs): each says which step the driver
// refused, with the system's own error.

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

}  // namespace
