// The files the tools read whole, opened as the log's reader opens a log:
// one check that a path is a regular file, for every platform.
#include "log_reader.h"
#include "os.h"

namespace os {

FileRefusal refusalOf(const LogFileRefusal &why)
{
    return why.kind != nullptr ? FileRefusal{why.kind, ""}
                               : FileRefusal{"", systemErrorText(why.systemError)};
}

bool readRegularFile(const std::string &path,
                     const std::function<bool(const char *bytes, std::size_t size)> &block,
                     FileRefusal *why)
{
    LogSource source;
    LogFileRefusal refusal{};
    if (!openLogSource(path.c_str(), &source, &refusal)) {
        *why = refusalOf(refusal);
        return false;
    }
    std::vector<char> chunk(LOG_READ_BLOCK_BYTES);
    for (;;) {
        int systemError = 0;
        long got = readLogSource(&source, chunk.data(), chunk.size(), &systemError);
        if (got < 0) {
            *why = {"", systemErrorText(systemError)};
            closeLogSource(&source);
            return false;
        }
        if (got == 0 || !block(chunk.data(), (std::size_t)got)) {
            break;
        }
    }
    closeLogSource(&source);
    return true;
}

}  // namespace os
