// The files of tests that run whole programs: a fresh folder per test, and
// reading and writing what a run takes and leaves there.
#pragma once

#include <string>
#include <vector>

namespace test_support {

// A fresh folder under $TMPDIR (or /tmp), removed with its contents; made
// writable for everyone when `shared` (a test that runs children as
// another user). path() is empty when it could not be made.
class TempDir {
public:
    explicit TempDir(bool shared = false);
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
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

// The file's lines without their line feeds; none when it cannot be read.
std::vector<std::string> readLines(const std::string &path);
// The file's bytes; "" when it cannot be read.
std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &text);

}  // namespace test_support
