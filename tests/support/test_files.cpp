#include "test_files.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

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

TempDir::~TempDir()
{
    if (!path_.empty()) {
        std::error_code ignored;
        // A test may have taken the write permission away.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
}

ReachableCopies::ReachableCopies(const std::vector<std::string> &files) : dir_(true)
{
    namespace fs = std::filesystem;
    if (dir_.path().empty()) {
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

std::vector<std::string> readLines(const std::string &path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string &path, const std::string &text)
{
    std::ofstream file(path);
    file << text;
}

}  // namespace test_support
