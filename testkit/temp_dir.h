// Fresh folders for tests: one a test, private to the test's user or open
// to another user's children, and removed with everything in them.
#pragma once

#include <string>
#include <vector>

namespace test_support {

// A fresh folder under $TMPDIR (or /tmp), removed with its contents when the
// object goes. It is the test's user's alone (0700), or writable for
// everyone when `shared` (a test that runs children as another user).
// ok() is false, and path() empty, when it could not be made.
//
// enter() makes it the current folder, for tests of code that works in the
// current folder (the link writes debug.txt there and finds its COMn links
// there); the destructor then returns to the folder that was current
// before, and only then removes it. The current folder is the whole
// process's, so one TempDir at a time may be entered.
class TempDir {
public:
    explicit TempDir(bool shared = false);
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

    // Makes the folder current. False when it was not made, when the
    // current folder (to return to) cannot be found, or when it cannot be
    // entered.
    bool enter();

private:
    std::string path_;
    std::string previous_;  // the current folder before enter(); empty until then
};

// Copies of built programs and libraries in a fresh folder that every user
// can reach. A test that runs a child as another user cannot run it from
// the build tree when the clone lives in a private folder (a home folder,
// anything under a 0700 parent): the other user may not even look up the
// path. Each file keeps its name; copy files of one name into separate
// ReachableCopies. libraryPath() is for the child's LD_LIBRARY_PATH, which
// the dynamic loader searches before the unreachable run path of the
// build tree. ok() is false when a file could not be copied.
class ReachableCopies {
public:
    explicit ReachableCopies(const std::vector<std::string> &files);
    bool ok() const { return ok_; }
    // The copy of `original`, which must be one of the files given.
    std::string path(const std::string &original) const;
    const std::string &libraryPath() const { return dir_.path(); }

private:
    TempDir dir_;
    bool ok_ = false;
};

}  // namespace test_support
