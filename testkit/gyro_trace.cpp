/*
 * Reads a trace file in two independent ways: one turns the comma-separated rows into TraceRow
 * values and undoes the escapes in the reply, the other keeps the note lines as they are. Rows
 * without the four leading fields are dropped with no report, so a caller sees them only as a
 * lower count.
 */
#include "gyro_trace.h"

#include <cstdlib>

#include "test_files.h"

namespace test_support {

namespace {

// \r, \n, \\ and \xHH, as the trace writes what is not plain text.
std::string unescape(const std::string &text)
{
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash with nothing after it is kept as it is.
        if (text[i] != '\\' || i + 1 >= text.size()) {
            bytes.push_back(text[i]);
            continue;
        }
        char c = text[++i];
        if (c == 'r') {
            bytes.push_back('\r');
        } else if (c == 'n') {
            // Both hex digits must be there: \x0D gives byte 13, while \x0 at the end of the text
            // falls to the last branch and comes out as x0.
            bytes.push_back('\n');
        } else if (c == 'x' && i + 2 < text.size()) {
            bytes.push_back(
                static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16)));
            i += 2;
        } else {
            bytes.push_back(c);
        }
    }
    return bytes;
}

}  // namespace

std::vector<TraceRow> readTraceRows(const std::string &path)
{
    std::vector<TraceRow> rows;
    for (const std::string &line : readLines(path)) {
        if (line.empty() || line[0] == '#' || line.rfind("seq,", 0) == 0) {
            continue;
        }
        // Four fields, then the reply: the rest of the line, commas and all.
        std::vector<std::string> fields;
        size_t from = 0;
        for (int k = 0; k < 4; ++k) {
            size_t comma = line.find(',', from);
            if (comma == std::string::npos) {
                break;
            }
            fields.push_back(line.substr(from, comma - from));
            // After the fourth comma this is where the reply begins: 3,1,12,-5,a,b leaves a,b.
            from = comma + 1;
        }
        if (fields.size() != 4) {
            continue;
        }
        TraceRow row;
        row.seq = std::strtol(fields[0].c_str(), nullptr, 10);
        row.command = std::atoi(fields[1].c_str());
        // An empty field also parses as 0 below, so this flag alone tells no reading from a
        // reading of 0.
        row.hasCounts = !fields[2].empty() && !fields[3].empty();
        row.rateCount = std::strtol(fields[2].c_str(), nullptr, 10);
        row.angleCount = std::strtol(fields[3].c_str(), nullptr, 10);
        row.escaped = line.substr(from);
        row.reply = unescape(row.escaped);
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> readTraceNotes(const std::string &path)
{
    std::vector<std::string> notes;
    for (const std::string &line : readLines(path)) {
        if (!line.empty() && line[0] == '#') {
            notes.push_back(line);
        }
    }
    return notes;
}

}  // namespace test_support
