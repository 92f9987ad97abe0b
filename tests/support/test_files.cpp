/*
 * Reads and writes whole files through streams that close on return.
 */
#include "test_files.h"

#include <fstream>
#include <sstream>

namespace test_support {

std::vector<std::string> readLines(const std::string &path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    // A last line without a line feed is kept too.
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
    // Opening empties an existing file; the destructor flushes the text.
    std::ofstream file(path);
    file << text;
}

}  // namespace test_support
