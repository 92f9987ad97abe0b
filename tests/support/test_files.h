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

// The file's lines without their line feeds; none when it cannot be read.
std::vector<std::string> readLines(const std::string &path);
// The file's bytes; "" when it cannot be read.
std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &text);

}  // namespace test_support
