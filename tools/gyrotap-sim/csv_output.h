// The CSV that gyrotap-sim prints: one row for every instance at every
// step, numbers in their shortest form that reads back as the same double,
// so that two outputs compare exactly as text.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "simulation.h"

namespace gsim {

struct CsvColumns {
    bool run = false;       // a leading run column (more than one run)
    bool instance = false;  // a leading instance column (more than one instance)
};

// "step,commandA,commandB,stepTime,rate,angle,state", after "run," and
// "instance," where asked for.
std::string csvHeader(CsvColumns columns);
std::string csvRow(const Row &row, CsvColumns columns);

// Shortest round-trip form: 0.01, 1e-05, nan, -inf.
std::string formatNumber(double value);

// Writes the rows to stdout whole: they are gathered and written out after
// a whole step, once enough have gathered or some time has passed, so that
// stdout never holds part of a row, however the program ends, and a reader
// still sees the rows as they come.
class RowWriter {
public:
    void add(const std::string &row) { pending_.append(row).push_back('\n'); }  // without its LF
    void stepEnded();  // writes what has gathered, when due
    void flush();      // writes what has gathered

private:
    std::string pending_;
    std::chrono::steady_clock::time_point lastWrite_ = std::chrono::steady_clock::now();
};

}  // namespace gsim
