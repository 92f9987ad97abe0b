#include "trace.h"

#include <cerrno>
#include <cstring>

namespace vgyro {

namespace {

// The order of these five columns must match the fields built in reply() and replyWithoutCounts().
const char HEADER[] = "seq,command,rateCount,angleCount,reply";

}  // namespace

bool Trace::open(const std::string &path, std::string *error)
{
    if (path.empty()) {
        return true;
    }
    file_.reset(std::fopen(path.c_str(), "w"));
    if (file_ == nullptr) {
        *error = "cannot create the trace " + path + ": " + std::strerror(errno);
        return false;
    }
    path_ = path;
    writeLine(HEADER);
    *error = failure_;
    return failure_.empty();
}

void Trace::reply(long seq, int command, const std::string &bytes, std::optional<Counts> counts)
{
    std::string values =
        counts ? std::to_string(counts->rate) + "," + std::to_string(counts->angle) : ",";
    writeLine(std::to_string(seq) + "," + std::to_string(command) + "," + values + "," +
              escape(bytes));
}

void Trace::note(const std::string &text)
{
    writeLine("# " + text);
}

std::string Trace::escape(const std::string &bytes)
{
    std::string body = bytes;
    // Only one line end is cut: "A\r\n\r\n" leaves "A\r\n", whose CR and LF are then escaped.
    if (body.size() >= 2 && body.compare(body.size() - 2, 2, "\r\n") == 0) {
        body.resize(body.size() - 2);
    }
    std::string out;
    // Unsigned, so bytes from 0x80 up compare as 128 to 255 and reach the hex branch.
    for (unsigned char c : body) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == ',' || c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void Trace::writeLine(const std::string &line)
{
    if (file_ == nullptr) {
        return;
    }
    std::fputs(line.c_str(), file_.get());
    std::fputc('\n', file_.get());
    if (std::fflush(file_.get()) != 0 && failure_.empty()) {
        failure_ = "cannot write the trace " + path_ + ": " + std::strerror(errno);
    }
}

}  // namespace vgyro
