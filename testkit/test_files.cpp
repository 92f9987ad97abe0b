/*
 * Splits text into lines and fields and moves whole files to and from strings, keeping no state;
 * file and CSV reading both go through linesOf, so they share its rule on line ends.
 */
#include "test_files.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace test_support {

std::vector<std::string> readLines(const std::string &path)
{
    return linesOf(readFile(path));
}

std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    // A closing LF adds no empty line: "a\nb\n" and "a\nb" both give two. A CR stays on its line.
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

std::string withCrLf(const std::string &text)
{
    std::string crLf;
    for (char c : text) {
        crLf += c == '\n' ? "\r\n" : std::string(1, c);
    }
    return crLf;
}

std::string lastLine(const std::string &text)
{
    std::vector<std::string> lines = linesOf(text);
    return lines.empty() ? std::string() : lines.back();
}

std::vector<std::string> fieldsOf(const std::string &line, char separator)
{
    std::vector<std::string> fields;
    // Without this test the loop would give one empty field.
    if (line.empty()) {
        return fields;
    }
    std::size_t start = 0;
    for (;;) {
        std::size_t end = line.find(separator, start);
        // On the last field `end` is npos, and substr cuts the huge count at the line's end; "a,"
        // gives "a" and "".
        fields.push_back(line.substr(start, end - start));
        if (end == std::string::npos) {
            return fields;
        }
        start = end + 1;
    }
}

std::vector<CsvRow> parseCsv(const std::string &text)
{
    std::vector<CsvRow> rows;
    for (const std::string &line : linesOf(text)) {
        rows.push_back(fieldsOf(line));
    }
    return rows;
}

double number(const std::string &field)
{
    return std::strtod(field.c_str(), nullptr);
}

std::string readFile(const std::string &path)
{
    // Binary, so that a Windows runtime leaves CR LF as it is.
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
