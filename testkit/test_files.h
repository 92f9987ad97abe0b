// Reading and writing the files a test gives a program and the files a run
// leaves (the folder they are in: temp_dir.h).
#pragma once

#include <string>
#include <vector>

namespace test_support {

// The file's lines without their line feeds; none when it cannot be read.
std::vector<std::string> readLines(const std::string &path);
// A text's lines without their line feeds (a last line without one counts).
std::vector<std::string> linesOf(const std::string &text);
// The text with each LF made CR LF, as a Windows runtime writes its lines.
std::string withCrLf(const std::string &text);

// The last of them ("" when there is none): a program's verdict, say.
std::string lastLine(const std::string &text);
// A line's fields between separators: n separators give n + 1 fields, the
// empty ones among them; an empty line gives none.
std::vector<std::string> fieldsOf(const std::string &line, char separator = ',');
// A CSV text (gyrotap-sim's, the virtual gyro's trace) as the text fields
// of each line; the header is row 0.
using CsvRow = std::vector<std::string>;
std::vector<CsvRow> parseCsv(const std::string &text);
// A field's number as strtod reads it (0 when it is none).
double number(const std::string &field);
// The file's bytes; "" when it cannot be read.
std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &text);

}  // namespace test_support
