// The block's three inputs at every step of a run: constant commands with a
// step time that grows by a fixed amount, or any sequence read from a file.
#pragma once

#include <string>
#include <vector>

namespace gsim {

struct StepInput {
    double commandA = 0.0;
    double commandB = 0.0;
    double stepTime = 0.0;
};

// Bounds of an inputs file: what a person would write, many times over.
constexpr std::size_t INPUTS_MAX_LINE_BYTES = 4096;
constexpr long INPUTS_MAX_ROWS = 10000000L;

class InputSequence {
public:
    // Step k: commandA, commandB, step time k * dt.
    static InputSequence constant(double commandA, double commandB, double dt, long steps);

    // The given steps, in order.
    static InputSequence ofRows(std::vector<StepInput> rows);

    // A regular file with the header commandA,commandB,stepTime (a UTF-8
    // byte order mark before it, and spaces and tabs around names and
    // values, are allowed) and one row a step. Values are read with strtod,
    // so nan, inf and -inf play as such. Blank lines and lines starting
    // with # are skipped. False and a message naming the file, line and
    // column when the file cannot be read, is not a regular file, has a line
    // longer than INPUTS_MAX_LINE_BYTES or more than INPUTS_MAX_ROWS rows, or
    // a bad header or row; the message shows no raw bytes of the file.
    static bool readCsv(const std::string &path, InputSequence *sequence, std::string *error);

    long size() const { return steps_; }
    StepInput at(long k) const;

    // The sequence's own step: the median of the amounts by which the step
    // time grows from one step to the next where it grows (finite values
    // only; of an even number, the mean of the middle two), to 12
    // significant digits so that times written as 0.1, 0.2,
    // 0.3 give 0.1. 0 when the step time never grows.
    double typicalStep() const;

private:
    // The rows given, else step k is fixed_ at step time k * dt_.
    StepInput fixed_;
    double dt_ = 0.0;
    long steps_ = 0;
    std::vector<StepInput> rows_;
};

}  // namespace gsim
