#include "csv_output.h"

#include <charconv>

namespace gsim {

std::string formatNumber(double value)
{
    char text[64];
    std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
    // to_chars writes no terminating NUL, so result.ptr marks the end.
    return std::string(text, result.ptr);
}

std::string csvHeader(CsvColumns columns)
{
    std::string header;
    if (columns.run) {
        header += "run,";
    }
    if (columns.instance) {
        header += "instance,";
    }
    return header + "step,commandA,commandB,stepTime,rate,angle,state";
}

std::string csvRow(const Row &row, CsvColumns columns)
{
    std::string line;
    if (columns.run) {
        line += std::to_string(row.run) + ",";
    }
    if (columns.instance) {
        line += std::to_string(row.instance) + ",";
    }
    line += std::to_string(row.step);
    // The order must stay that of the names in csvHeader.
    for (double value : {row.input.commandA, row.input.commandB, row.input.stepTime, row.rate,
                         row.angle, row.state}) {
        line += ",";
        line += formatNumber(value);
    }
    return line;
}

const std::size_t BATCH_BYTES = 32 * 1024;
const auto WRITE_PERIOD = std::chrono::milliseconds(250);

void RowWriter::stepEnded()
{
    // Either a full batch or an elapsed period is enough, so slow runs still show their rows.
    if (pending_.size() >= BATCH_BYTES ||
        std::chrono::steady_clock::now() - lastWrite_ >= WRITE_PERIOD) {
        flush();
    }
}

void RowWriter::flush()
{
    if (!pending_.empty()) {
        std::fwrite(pending_.data(), 1, pending_.size(), stdout);
        pending_.clear();
    }
    std::fflush(stdout);
    lastWrite_ = std::chrono::steady_clock::now();
}

}  // namespace gsim
