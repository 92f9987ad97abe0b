// The probe's reasons for a setup step that failed, for the refusals no
// pseudo-terminal makes on demand (a driver that takes the open but not the
// line settings, or not the time-outs): each says which step the driver
// refused, with the system's own error; the same reasons as the log reader
// gives them for a failure it finds in a log, with no error known; and the
// advice for a device this user may not open.

#include <errno.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "other_user.h"
#include "port_info.h"
#include "port_info_posix.h"
#include "temp_dir.h"
#include "test_files.h"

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

// ---- why this user may not open a device ----------------------------------
//
// Asked of a child run as an unprivileged user (the test's own, or 65534
// when the test runs as root), for whom the permissions hold, about files
// whose owner, group and mode are those of a device that refuses it.

struct AdviceCase {
    const char *name;
    mode_t mode;
    bool ownedByTheUser;  // else root's, in the group `group`
    gid_t group;
    bool needsRoot;      // only root can make the file so
    const char *advice;  // the advice, the file's path left out where it ends
};

std::string adviceAs(uid_t user, const std::string &path)
{
    int ends[2];
    if (pipe(ends) != 0) {
        return "no pipe";
    }
    pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        if (user != (uid_t)-1 &&
            (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0)) {
            _exit(1);
        }
        std::string advice = portinfo::permissionAdvice(path);
        ssize_t wrote = write(ends[1], advice.data(), advice.size());
        _exit(wrote == (ssize_t)advice.size() ? 0 : 1);
    }
    close(ends[1]);
    std::string advice;
    char buffer[512];
    ssize_t got = 0;
    while ((got = read(ends[0], buffer, sizeof buffer)) > 0) {
        advice.append(buffer, (size_t)got);
    }
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? advice : "the child failed";
}

class PermissionAdvice : public ::testing::TestWithParam<AdviceCase> {};

TEST_P(PermissionAdvice, SaysWhatKeepsThisUserOut)
{
    const AdviceCase &c = GetParam();
    if (c.needsRoot && geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to root and another group";
    }
    uid_t user = test_support::unprivilegedUser();
    test_support::TempDir dir(true);  // open to the child's user
    ASSERT_TRUE(dir.ok());
    std::string path = dir.file("ttyACM0");
    test_support::writeFile(path, "");
    if (geteuid() == 0) {
        ASSERT_EQ(
            chown(path.c_str(), c.ownedByTheUser ? user : 0, c.ownedByTheUser ? user : c.group), 0);
    }
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    std::string advice = adviceAs(user, path);
    std::string want = c.advice;
    if (!want.empty() && want.back() == ' ') {
        want += path;  // chmod's argument: the file itself
    }
    EXPECT_EQ(advice, want);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, PermissionAdvice,
    ::testing::Values(
        AdviceCase{"ownerKeptOut", 0000, true, 0, false,
                   "permission denied: the device's mode 0000 keeps out even its owner, this user; chmod u+rw "},
        // The group may use it, but the owner is held to the owner's bits.
        AdviceCase{"ownerKeptOutThoughItsGroupMayUseIt", 0060, true, 0, false,
                   "permission denied: the device's mode 0060 keeps out even its owner, this user; chmod u+rw "},
        AdviceCase{"noGroupOfTheUserMayUseIt", 0600, false, 0, true,
                   "permission denied: the device is root:root with mode 0600, which lets no group of this user "
                   "use it; ask the machine's administrator"},
        AdviceCase{"aGroupTheUserIsNotIn", 0660, false, 20, true,
                   "permission denied: add your user to the group dialout, then log in again"}),
    [](const ::testing::TestParamInfo<AdviceCase> &info) { return info.param.name; });
// clang-format on
