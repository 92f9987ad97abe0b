// The virtual gyro's trace, as the tests read it: one row per command reply
// (seq,command,rateCount,angleCount,reply), notes on the lines that start
// with '#'.
#pragma once

#include <string>
#include <vector>

namespace test_support {

struct TraceRow {
    long seq = 0;            // the request's number, from 1
    int command = 0;         // the command value
    bool hasCounts = false;  // false for a reply with no reading in it (garbage)
    long rateCount = 0;
    long angleCount = 0;
    std::string escaped;  // the reply as the trace writes it, less a final CR LF
    std::string reply;    // the same bytes, unescaped
};

// The reply rows of the trace at `path`; none when it cannot be read.
std::vector<TraceRow> readTraceRows(const std::string &path);
// Its notes, the lines that start with '#', each whole.
std::vector<std::string> readTraceNotes(const std::string &path);

}  // namespace test_support
