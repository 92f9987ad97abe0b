#include "inputs.h"

#include <cstdlib>
#include <fstream>

namespace gsim {

namespace {

const char kHeader[] = "commandA,commandB,stepTime";

std::string trim(const std::string &text)
{
    const char *space = " \t\r";
    std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) {
        return {};
    }
    std::size_t last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

bool parseField(const std::string &field, double *value)
{
    std::string text = trim(field);
    if (text.empty()) {
        return false;
    }
    char *end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    return *end == '\0';
}

// Splits "a,b,t" into its three values; false if there are not exactly
// three or one of them is not a number.
bool parseRow(const std::string &line, StepInput *row)
{
    std::size_t first = line.find(',');
    if (first == std::string::npos) {
        return false;
    }
    std::size_t second = line.find(',', first + 1);
    if (second == std::string::npos || line.find(',', second + 1) != std::string::npos) {
        return false;
    }
    return parseField(line.substr(0, first), &row->commandA) &&
           parseField(line.substr(first + 1, second - first - 1), &row->commandB) &&
           parseField(line.substr(second + 1), &row->stepTime);
}

}  // namespace

InputSequence InputSequence::constant(double commandA, double commandB, double dt, long steps)
{
    InputSequence sequence;
    sequence.constant_ = true;
    sequence.fixed_.commandA = commandA;
    sequence.fixed_.commandB = commandB;
    sequence.dt_ = dt;
    sequence.steps_ = steps;
    return sequence;
}

bool InputSequence::readCsv(const std::string &path, InputSequence *sequence, std::string *error)
{
    std::ifstream file(path);
    if (!file) {
        *error = "cannot read the inputs " + path;
        return false;
    }
    InputSequence read;
    read.constant_ = false;
    std::string line;
    long lineNumber = 0;
    bool headerSeen = false;
    while (std::getline(file, line)) {
        ++lineNumber;
        std::string text = trim(line);
        if (text.empty() || text[0] == '#') {
            continue;
        }
        if (!headerSeen) {
            if (text != kHeader) {
                *error = path + ":" + std::to_string(lineNumber) + ": the first line must be " +
                         kHeader;
                return false;
            }
            headerSeen = true;
            continue;
        }
        StepInput row;
        if (!parseRow(text, &row)) {
            *error = path + ":" + std::to_string(lineNumber) +
                     ": expected three numbers commandA,commandB,stepTime, found \"" + text + "\"";
            return false;
        }
        read.rows_.push_back(row);
    }
    if (!headerSeen) {
        *error = path + ": no header line " + kHeader;
        return false;
    }
    read.steps_ = static_cast<long>(read.rows_.size());
    *sequence = std::move(read);
    return true;
}

long InputSequence::size() const
{
    return steps_;
}

StepInput InputSequence::at(long k) const
{
    if (!constant_) {
        return rows_[static_cast<std::size_t>(k)];
    }
    StepInput step = fixed_;
    step.stepTime = static_cast<double>(k) * dt_;
    return step;
}

}  // namespace gsim
