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

class InputSequence {
public:
    // Step k: commandA, commandB, step time k * dt.
    static InputSequence constant(double commandA, double commandB, double dt, long steps);

    // A CSV file with the header commandA,commandB,stepTime and one row a
    // step. Values are read with strtod, so nan, inf and -inf play as such.
    // Blank lines and lines starting with # are skipped. False and a message
    // naming the file and line when the file cannot be read or a row is bad.
    static bool readCsv(const std::string &path, InputSequence *sequence, std::string *error);

    long size() const;
    StepInput at(long k) const;

private:
    bool constant_ = true;
    StepInput fixed_;
    double dt_ = 0.0;
    long steps_ = 0;
    std::vector<StepInput> rows_;
};

}  // namespace gsim
