/*
 * Picks the user for a test's children and, when there is one, makes copies of the built programs
 * for path and env to refer to; otherwise paths stay as built and env is empty.
 */
#include "other_user.h"

#include <unistd.h>

namespace test_support {

uid_t unprivilegedUser()
{
    return geteuid() == 0 ? (uid_t)65534 : (uid_t)-1;
}

ProgramsFor::ProgramsFor(uid_t user, const std::vector<std::string> &built)
{
    if (user != (uid_t)-1) {
        copies_ = std::make_unique<ReachableCopies>(built);
    }
}

std::string ProgramsFor::path(const std::string &built) const
{
    return copies_ != nullptr ? copies_->path(built) : built;
}

std::vector<std::string> ProgramsFor::env() const
{
    if (copies_ == nullptr) {
        return {};
    }
    return {"LD_LIBRARY_PATH=" + copies_->libraryPath()};
}

}  // namespace test_support
