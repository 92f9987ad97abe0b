#include "csv_output.h"

#include <charconv>

namespace gsim {

std::string formatNumber(double value)
{
    char text[64];
    std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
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
    for (double value : {row.input.commandA, row.input.commandB, row.input.stepTime, row.rate, row.angle, row.state}) {
        line += ",";
        line += formatNumber(value);
    }
    return line;
}

}  // namespace gsim
