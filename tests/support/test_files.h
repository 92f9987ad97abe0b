// Reading and writing the files a test gives a program and the files a run
// leaves (the folder they are in: temp_dir.h).
#pragma once

#include <string>
#include <vector>

namespace test_support {

// The file's lines without their line feeds; none when it cannot be read.
std::vector<std::string> readLines(const std::string &path);
// The file's bytes; "" when it cannot be read.
std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &text);

}  // namespace test_support
