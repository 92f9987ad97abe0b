// The device's own record of what it sent: one CSV row per command reply,
// flushed before the reply's first byte goes out, so a peer that has read a
// reply can find its row. Lines starting with "#" record the other events
// (greetings, ignored lines, unanswered requests, the fault engaging).
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "turntable.h"

namespace vgyro {

class Trace {
public:
    // Creates or empties `path` and writes the header. An empty path gives a
    // trace that records nothing.
    bool open(const std::string &path, std::string *error);

    // Why a row could not be written ("" while every row was): the first
    // failure, after which the trace is not whole.
    const std::string &failure() const { return failure_; }

    // A command reply, with the counts it carries, if any.
    void reply(long seq, int command, const std::string &bytes, std::optional<Counts> counts);
    void note(const std::string &text);

    // The reply column: the bytes sent, less a final "\r\n", with "\r",
    // "\n", "\\", "," and unprintable bytes escaped (\r \n \\ \xHH).
    static std::string escape(const std::string &bytes);

private:
    void writeLine(const std::string &line);

    struct Closer {
        void operator()(std::FILE *file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
    std::string path_;
    std::string failure_;
};

}  // namespace vgyro
