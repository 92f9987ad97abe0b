#include "temp_dir.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace test_support {

TempDir::TempDir(bool shared)
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/gyrotap-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr) {
        path_ = buffer.data();
        if (shared) {
            chmod(path_.c_str(), 0777);
        }
    }
}

bool TempDir::enter()
{
    if (path_.empty()) {
        return false;
    }
    char current[PATH_MAX];
    if (previous_.empty()) {
        if (getcwd(current, sizeof current) == nullptr) {
            return false;
        }
        previous_ = current;
    }
    return chdir(path_.c_str()) == 0;
}

TempDir::~TempDir()
{
    if (path_.empty()) {
        return;
    }
    // Out of the folder before it goes, so that the process is never left
    // in a folder that no longer exists.
    if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
        (void)!chdir("/");
    }
    std::error_code ignored;
    // A test may have taken the write permission away.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

ReachableCopies::ReachableCopies(const std::vector<std::string> &files) : dir_(true)
{
    namespace fs = std::filesystem;
    if (!dir_.ok()) {
        return;
    }
    // TempDir(true) is open to all; a copy needs to be read and run by all.
    chmod(dir_.path().c_str(), 0755);
    for (const std::string &file : files) {
        std::error_code error;
        fs::path copy = path(file);
        fs::copy_file(file, copy, fs::copy_options::overwrite_existing, error);
        if (error || chmod(copy.c_str(), 0755) != 0) {
            return;
        }
    }
    ok_ = true;
}

std::string ReachableCopies::path(const std::string &original) const
{
    return dir_.path() + "/" + std::filesystem::path(original).filename().string();
}

}  // namespace test_support
