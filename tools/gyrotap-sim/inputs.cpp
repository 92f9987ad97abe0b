#include "inputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "escape.h"
#include "os.h"
#include "statistics.h"

namespace gsim {

namespace {

// The header is checked against these names; HEADER serves the messages. A change of columns has
// to reach both, COLUMN_COUNT and the pointers in parseRow.
const char *const COLUMNS[] = {"commandA", "commandB", "stepTime"};
const std::size_t COLUMN_COUNT = 3;
const char HEADER[] = "commandA,commandB,stepTime";
const char BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";

// What is left out around a field, and what a blank line holds.
const char BLANKS[] = " \t\r";

// One field of a line: its text without the blanks around it, and the
// column (from 1) where that text begins.
struct Field {
    std::string text;
    std::size_t column;
};

std::vector<Field> splitFields(const std::string &line)
{
    std::vector<Field> fields;
    for (std::size_t from = 0, comma = 0; comma != std::string::npos; from = comma + 1) {
        comma = line.find(',', from);
        std::string field = line.substr(from, comma - from);
        // A field of blanks only is empty, at the column after them.
        std::size_t first = std::min(field.find_first_not_of(BLANKS), field.size());
        std::size_t last = field.find_last_not_of(BLANKS) + 1;
        fields.push_back({field.substr(first, last > first ? last - first : 0), from + first + 1});
    }
    return fields;
}

// The whole field as strtod reads it; a NUL byte inside is not the end.
bool parseNumber(const std::string &text, double *value)
{
    // strtod leaves end at the start of an empty text, which is also its end, so the test below
    // would accept it.
    if (text.empty()) {
        return false;
    }
    char *end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size();
}

bool checkHeader(const std::vector<Field> &fields, const std::string &place, std::string *error)
{
    for (std::size_t i = 0; i < COLUMN_COUNT; ++i) {
        if (i >= fields.size() || fields[i].text != COLUMNS[i]) {
            std::size_t column = i < fields.size() ? fields[i].column : fields.back().column;
            std::string found = i < fields.size() ? text::quoted(fields[i].text, 60) : "nothing";
            *error = place + std::to_string(column) + ": the first line must be " + HEADER +
                     "; column " + COLUMNS[i] + " is " + found;
            return false;
        }
    }
    if (fields.size() > COLUMN_COUNT) {
        *error = place + std::to_string(fields[COLUMN_COUNT].column) + ": the first line must be " +
                 HEADER + "; a fourth column follows";
        return false;
    }
    return true;
}

bool parseRow(const std::vector<Field> &fields, std::size_t lineLength, const std::string &place,
              StepInput *row, std::string *error)
{
    if (fields.size() != COLUMN_COUNT) {
        std::size_t column =
            fields.size() > COLUMN_COUNT ? fields[COLUMN_COUNT].column : lineLength + 1;
        *error = place + std::to_string(column) + ": a row has three values, " + HEADER +
                 "; this one has " + std::to_string(fields.size());
        return false;
    }
    double *values[] = {&row->commandA, &row->commandB, &row->stepTime};
    for (std::size_t i = 0; i < COLUMN_COUNT; ++i) {
        if (!parseNumber(fields[i].text, values[i])) {
            *error = place + std::to_string(fields[i].column) + ": " + COLUMNS[i] +
                     " is not a number: " + text::quoted(fields[i].text, 60);
            return false;
        }
    }
    return true;
}

}  // namespace

InputSequence InputSequence::constant(double commandA, double commandB, double dt, long steps)
{
    InputSequence sequence;
    sequence.fixed_ = {commandA, commandB, 0.0};
    sequence.dt_ = dt;
    sequence.steps_ = steps;
    return sequence;
}

InputSequence InputSequence::ofRows(std::vector<StepInput> rows)
{
    InputSequence sequence;
    sequence.steps_ = static_cast<long>(rows.size());
    sequence.rows_ = std::move(rows);
    return sequence;
}

bool InputSequence::readCsv(const std::string &path, InputSequence *sequence, std::string *error)
{
    std::vector<StepInput> rows;
    long lineNumber = 0;
    bool headerSeen = false;
    bool failed = false;
    // One line, without its line feed; false (and *error) at a bad one.
    auto takeLine = [&](std::string line) {
        ++lineNumber;
        if (lineNumber == 1 && line.compare(0, 3, BYTE_ORDER_MARK) == 0) {
            line.erase(0, 3);
        }
        std::size_t first = line.find_first_not_of(BLANKS);
        if (first == std::string::npos || line[first] == '#') {
            return true;
        }
        std::vector<Field> fields = splitFields(line);
        std::string place = path + ":" + std::to_string(lineNumber) + ":";
        if (!headerSeen) {
            headerSeen = checkHeader(fields, place, error);
            return headerSeen;
        }
        if (static_cast<long>(rows.size()) >= INPUTS_MAX_ROWS) {
            *error = place + " more than " + std::to_string(INPUTS_MAX_ROWS) + " rows";
            return false;
        }
        StepInput row;
        if (!parseRow(fields, line.size(), place, &row, error)) {
            return false;
        }
        rows.push_back(row);
        return true;
    };
    // Lines of at most INPUTS_MAX_LINE_BYTES, so that a file without line
    // ends (or a huge one) is refused at its first over-long line instead
    // of being read whole.
    std::string pending;  // a line begun and not ended
    os::FileRefusal why;
    bool readable = os::readRegularFile(
        path,
        [&](const char *bytes, std::size_t size) {
            std::size_t at = 0;
            while (at < size) {
                const char *feed =
                    static_cast<const char *>(std::memchr(bytes + at, '\n', size - at));
                std::size_t count =
                    feed != nullptr ? static_cast<std::size_t>(feed - (bytes + at)) : size - at;
                if (pending.size() + count > INPUTS_MAX_LINE_BYTES) {
                    *error = path + ":" + std::to_string(lineNumber + 1) +
                             ": the line is longer than " + std::to_string(INPUTS_MAX_LINE_BYTES) +
                             " bytes; is this an inputs file?";
                    failed = true;
                    return false;
                }
                pending.append(bytes + at, count);
                at += count;
                if (feed != nullptr) {
                    ++at;
                    failed = !takeLine(pending);
                    pending.clear();
                    if (failed) {
                        return false;
                    }
                }
            }
            return true;
        },
        &why);
    if (!readable) {
        *error = "cannot read the inputs " + path + ": " +
                 (why.kind.empty() ? why.error : "not a regular file");
        return false;
    }
    // The file's end: a last line without its line feed is still a line.
    if (failed || (!pending.empty() && !takeLine(pending))) {
        return false;
    }
    if (!headerSeen) {
        *error = path + ": no header line " + HEADER;
        return false;
    }
    *sequence = ofRows(std::move(rows));
    return true;
}

StepInput InputSequence::at(long k) const
{
    if (!rows_.empty()) {
        return rows_[static_cast<std::size_t>(k)];
    }
    StepInput step = fixed_;
    step.stepTime = static_cast<double>(k) * dt_;
    return step;
}

double InputSequence::typicalStep() const
{
    std::vector<double> growths;
    for (long k = 1; k < steps_; ++k) {
        double before = at(k - 1).stepTime;
        double after = at(k).stepTime;
        if (std::isfinite(before) && std::isfinite(after) && after > before) {
            growths.push_back(after - before);
        }
    }
    if (growths.empty()) {
        return 0.0;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.12g", stats::median(growths));
    return std::strtod(text, nullptr);
}

}  // namespace gsim
