// Running a test's children as another user, where permissions hold.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace test_support {

// The user a test runs its children as when a permission must hold: 65534
// ("nobody") when the test runs as root, for whom permissions do not hold;
// -1 (the test's own user) otherwise.
uid_t unprivilegedUser();

// Built programs, modules and libraries where `user` can run them: the build
// tree's own for the test's own user (-1), copies in a folder open to all
// for another user, who may not reach a clone in a private folder.
class ProgramsFor {
public:
    ProgramsFor(uid_t user, const std::vector<std::string> &built);
    bool ok() const { return copies_ == nullptr || copies_->ok(); }
    // The one to run of `built`, which must be one of those given.
    std::string path(const std::string &built) const;
    // What a child run as that user needs in its environment to load the
    // copies' libraries.
    std::vector<std::string> env() const;

private:
    std::unique_ptr<ReachableCopies> copies_;
};

}  // namespace test_support
