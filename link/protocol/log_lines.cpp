#include "log_lines.h"

#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "device_protocol.h"

// The small readers are inlined where the steps are matched, so that the
// line's place stays in a register.
#if defined(__GNUC__)
#define LOG_INLINE inline __attribute__((always_inline))
#else
#define LOG_INLINE inline
#endif

namespace {

// A stamp as the link writes it: its four conversions are read as one.
const char STAMP_FORMAT[] = "%02d:%02d:%02d.%03d";
const size_t STAMP_FORMAT_LENGTH = sizeof STAMP_FORMAT - 1;
const size_t STAMP_LENGTH = 12;  // "14:03:07.263"

LOG_INLINE bool isDigit(char c)
{
    return (unsigned)(unsigned char)c - (unsigned)'0' <= 9u;
}

// ---- the numbers, exactly as the link prints them ----------------------------

// What %d prints: an optional minus, then one to ten digits without a
// leading zero ("0" itself, but not "-0"), within an int. More digits are
// refused before they are added up, so that no count wraps into range.
bool readInteger(const char *at, size_t size, long *value)
{
    size_t sign = size > 0 && at[0] == '-' ? 1 : 0;
    size_t digits = size - sign;
    if (digits == 0 || digits > 10 || (at[sign] == '0' && (digits > 1 || sign == 1))) {
        return false;
    }
    long long number = 0;
    for (size_t k = sign; k < size; ++k) {
        if (!isDigit(at[k])) {
            return false;
        }
        number = number * 10 + (at[k] - '0');
    }
    number = sign == 1 ? -number : number;
    if (number < INT_MIN || number > INT_MAX) {
        return false;
    }
    *value = (long)number;
    return true;
}

// The forms a C runtime prints for NaN and the infinities with %f: C99's,
// and the older Windows runtime's for logs it wrote.
const char *const NOT_FINITE_FORMS[] = {
    "nan",       "-nan",     "inf",       "-inf",     "1.#QNAN0",
    "-1.#QNAN0", "1.#IND00", "-1.#IND00", "1.#INF00", "-1.#INF00",
};

bool isNotFinite(const char *at, size_t size)
{
    for (const char *form : NOT_FINITE_FORMS) {
        if (strlen(form) == size && memcmp(form, at, size) == 0) {
            return true;
        }
    }
    return false;
}

// What %f prints: an optional minus, at least one digit without a leading
// zero ("0" itself), a point and six digits; or one of the forms above,
// whose value is NaN (an infinity is no reading either).
bool readFixed(const char *at, size_t size, double *value)
{
    size_t sign = size > 0 && at[0] == '-' ? 1 : 0;
    // Each of those begins with "nan", "inf" or "1.#" after its sign.
    if ((size > sign && !isDigit(at[sign])) || (size > sign + 2 && at[sign + 2] == '#')) {
        *value = NAN;
        return isNotFinite(at, size);
    }
    if (size < sign + 8) {
        return false;  // no digit before the point, or fewer than six after it
    }
    size_t whole = size - sign - 7;
    const char *digits = at + sign;
    const char *point = digits + whole;
    if (*point != '.' || (whole > 1 && digits[0] == '0')) {
        return false;
    }
    // Up to 15 digits make an integer of millionths that a double holds
    // exactly, and one division rounds it as strtod would.
    long long millionths = 0;
    for (const char *c = digits; c < point; ++c) {
        if (!isDigit(*c)) {
            return false;
        }
        millionths = millionths * 10 + (*c - '0');
        if (c - digits == 9) {
            millionths = -1;  // beyond what the sum below holds: checked, then strtod's
            for (const char *rest = c; rest < point; ++rest) {
                if (!isDigit(*rest)) {
                    return false;
                }
            }
            break;
        }
    }
    for (int k = 1; k <= 6; ++k) {
        if (!isDigit(point[k])) {
            return false;
        }
        millionths = millionths < 0 ? -1 : millionths * 10 + (point[k] - '0');
    }
    if (millionths >= 0) {
        *value = (sign == 1 ? -(double)millionths : (double)millionths) / 1e6;
        return true;
    }
    // A longer one (a step time of 1e300 prints 301 digits) is read by
    // strtod, exactly as it was printed.
    char copy[LOG_LINE_LIMIT_BYTES + 1];
    memcpy(copy, at, size);
    copy[size] = '\0';
    *value = strtod(copy, nullptr);
    return true;
}

// Whether each byte of `word` that `mask` keeps is a digit: its high
// nibble is 3, and stays so with 6 added.
LOG_INLINE bool allDigitsIn(uint64_t word, uint64_t mask)
{
    const uint64_t high = 0xF0F0F0F0F0F0F0F0ULL & mask;
    const uint64_t threes = 0x3030303030303030ULL & mask;
    uint64_t kept = word & mask;
    return (kept & high) == threes && ((kept + (0x0606060606060606ULL & mask)) & high) == threes;
}

// Eight bytes of the line as a word, the first in its lowest byte.
LOG_INLINE uint64_t wordAt(const char *at)
{
    uint64_t word = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    memcpy(&word, at, 8);
#else
    for (int k = 7; k >= 0; --k) {
        word = word << 8 | (unsigned char)at[k];
    }
#endif
    return word;
}

LOG_INLINE unsigned byteOf(uint64_t word, int k)
{
    return (unsigned)(word >> (8 * k)) & 0xFFu;
}

// "hh:mm:ss.mmm", each field exactly as wide as its %02d or %03d, in range:
// "hh:mm:ss" and "ss.mmm" read as two words.
LOG_INLINE bool readStamp(const char *at, LogStamp *stamp)
{
    uint64_t first = wordAt(at);       // hh:mm:ss
    uint64_t second = wordAt(at + 4);  // m:ss.mmm
    const uint64_t firstDigits = 0xFFFF00FFFF00FFFFULL;
    const uint64_t secondDigits = 0xFFFFFF0000000000ULL;
    if ((first & ~firstDigits) != 0x00003A00003A0000ULL || byteOf(second, 4) != '.' ||
        !allDigitsIn(first, firstDigits) || !allDigitsIn(second, secondDigits)) {
        return false;
    }
    auto digit = [](uint64_t word, int k) { return (int)(byteOf(word, k) - '0'); };
    stamp->hours = digit(first, 0) * 10 + digit(first, 1);
    stamp->minutes = digit(first, 3) * 10 + digit(first, 4);
    stamp->seconds = digit(first, 6) * 10 + digit(first, 7);
    stamp->milliseconds = digit(second, 5) * 100 + digit(second, 6) * 10 + digit(second, 7);
    return stamp->hours <= 23 && stamp->minutes <= 59 && stamp->seconds <= 59;
}

// ---- the fields -------------------------------------------------------------------

// One conversion's text read into its field.
bool readField(LogField field, const char *at, size_t size, LogLine *parsed)
{
    LogText text = {at, size};
    long number = 0;
    switch (field) {
    case LOG_FIELD_DEVICE_PATH:
        parsed->devicePath = text;
        return size > 0;
    case LOG_FIELD_BAUD_RATE:
        return readInteger(at, size, &number) && number == LINK_BAUD_RATE;
    case LOG_FIELD_HANDLE:
        return readInteger(at, size, &parsed->handle);
    case LOG_FIELD_STEP_TIME:
        parsed->stepTimeText = text;
        return readFixed(at, size, &parsed->stepTime);
    case LOG_FIELD_PREVIOUS:
        parsed->previousText = text;
        return readFixed(at, size, &parsed->previous);
    case LOG_FIELD_RATE:
        parsed->rateText = text;
        return readFixed(at, size, &parsed->rate);
    case LOG_FIELD_ANGLE:
        parsed->angleText = text;
        return readFixed(at, size, &parsed->angle);
    case LOG_FIELD_BYTES:
        return readInteger(at, size, &parsed->bytes) && parsed->bytes >= 0;
    case LOG_FIELD_LATE_MS:
        return readInteger(at, size, &parsed->lateMs) && parsed->lateMs >= 0;
    default:
        return false;
    }
}

// The fields of a %f, where their text and value go.
struct NumberField {
    LogField field;
    LogText LogLine::*text;
    double LogLine::*value;
};

const NumberField NUMBER_FIELDS[] = {
    {LOG_FIELD_STEP_TIME, &LogLine::stepTimeText, &LogLine::stepTime},
    {LOG_FIELD_PREVIOUS, &LogLine::previousText, &LogLine::previous},
    {LOG_FIELD_RATE, &LogLine::rateText, &LogLine::rate},
    {LOG_FIELD_ANGLE, &LogLine::angleText, &LogLine::angle},
};

// ---- the forms, made into steps once --------------------------------------------

// A form's pieces as the steps of matching them: literal texts, and
// conversions that end at a byte (the next literal's first) or at the
// line's end.
enum StepKind { STEP_LITERAL, STEP_FIELD, STEP_STAMP, STEP_LONGEST, STEP_PIECE_END };

struct Step {
    StepKind kind;
    const char *text;  // STEP_LITERAL
    size_t length;
    uint64_t word;  // STEP_LITERAL: its first eight bytes as a word, and the mask of them
    uint64_t mask;
    LogText LogLine::*textField;  // STEP_FIELD of a %f: where its text and value go
    double LogLine::*valueField;
    LogField field;
    char stop;         // STEP_FIELD: the byte after its text
    bool toLineEnd;    // STEP_FIELD: its text ends the line; STEP_PIECE_END: the last piece
    LogLineKind ends;  // STEP_PIECE_END: the kind of a line that ends here
};

const int STEPS_MAX = 24;

struct Steps {
    Step step[STEPS_MAX];
    int count;
    bool firstIsLiteral;
    char first;
    LogLineKind whole;                 // the kind of a line of all its pieces
    bool sets[LOG_FIELD_LATE_MS + 1];  // the fields such a line sets
};

Steps compiledForms[LOG_LINE_FORM_COUNT];

bool isPieceEnd(const char *f)
{
    return *f == '\0' || (*f == '\n' && f[1] == '\0');
}

// False for a form this reader cannot follow (a conversion without a
// field): it then matches no line, and the tests of the grammar show it.
bool compileForm(const LogLineForm &form, Steps *steps)
{
    steps->count = 0;
    int field = 0;
    for (int piece = 0; piece < LOG_PIECES_MAX && form.pieces[piece] != nullptr; ++piece) {
        bool lastPiece = piece + 1 == LOG_PIECES_MAX || form.pieces[piece + 1] == nullptr;
        const char *f = form.pieces[piece];
        while (!isPieceEnd(f)) {
            if (steps->count + 2 > STEPS_MAX) {
                return false;
            }
            Step &step = steps->step[steps->count++];
            step = Step{};
            if (*f != '%') {
                step.kind = STEP_LITERAL;
                step.text = f;
                while (!isPieceEnd(f) && *f != '%') {
                    ++f;
                }
                step.length = (size_t)(f - step.text);
                char head[8] = {};
                memcpy(head, step.text, step.length < 8 ? step.length : 8);
                step.word = wordAt(head);
                step.mask = step.length >= 8 ? ~0ULL : (1ULL << (8 * step.length)) - 1;
                continue;
            }
            if (field == LOG_FIELDS_MAX || form.fields[field] == LOG_FIELD_NONE) {
                return false;
            }
            step.field = form.fields[field++];
            if (step.field == LOG_FIELD_SENT || step.field == LOG_FIELD_RECEIVED) {
                if (strncmp(f, STAMP_FORMAT, STAMP_FORMAT_LENGTH) != 0) {
                    return false;
                }
                step.kind = STEP_STAMP;
                f += STAMP_FORMAT_LENGTH;
                continue;
            }
            ++f;
            while (isDigit(*f)) {
                ++f;
            }
            char conversion = *f++;
            step.kind = conversion == 's' ? STEP_LONGEST : STEP_FIELD;
            for (const NumberField &number : NUMBER_FIELDS) {
                if (number.field == step.field) {
                    step.textField = number.text;
                    step.valueField = number.value;
                }
            }
            step.toLineEnd = isPieceEnd(f) && lastPiece;
            step.stop = isPieceEnd(f) ? '\0' : *f;
        }
        Step &end = steps->step[steps->count++];
        end = Step{};
        end.kind = STEP_PIECE_END;
        end.ends = form.kinds[piece];
        end.toLineEnd = lastPiece;
    }
    for (int k = 0; k < LOG_FIELDS_MAX; ++k) {
        steps->sets[form.fields[k]] = form.fields[k] != LOG_FIELD_NONE;
    }
    steps->whole = steps->step[steps->count - 1].ends;
    steps->firstIsLiteral = steps->step[0].kind == STEP_LITERAL;
    steps->first = steps->firstIsLiteral ? steps->step[0].text[0] : '\0';
    return true;
}

const Steps *forms()
{
    static const bool compiled = []() {
        for (int k = 0; k < LOG_LINE_FORM_COUNT; ++k) {
            if (!compileForm(LOG_LINE_FORMS[k], &compiledForms[k])) {
                compiledForms[k].count = 0;
            }
        }
        return true;
    }();
    (void)compiled;
    return compiledForms;
}

// ---- a line against the steps of a form --------------------------------------------

// The common number, "-12.345678" of at most nine whole digits, read in
// one pass up to the byte that must follow it; false leaves it to the
// plain reading, which takes every form %f prints.
LOG_INLINE bool readFixedAt(const char *line, size_t size, size_t *at, char stop, bool toLineEnd,
                            LogText *text, double *value)
{
    const char *start = line + *at;
    const char *end = line + size;
    const char *p = start;
    bool negative = p < end && *p == '-';
    p += negative ? 1 : 0;
    const char *digits = p;
    long long millionths = 0;
    while (p < end && isDigit(*p) && p - digits < 10) {
        millionths = millionths * 10 + (*p - '0');
        ++p;
    }
    size_t whole = (size_t)(p - digits);
    // The point, six digits and the stop as one word: a line that ends
    // with the number is left to the plain reading.
    if (whole == 0 || whole > 9 || (whole > 1 && *digits == '0') || toLineEnd || end - p < 8) {
        return false;
    }
    uint64_t word = wordAt(p);
    const uint64_t sixDigits = 0x00FFFFFFFFFFFF00ULL;
    if (byteOf(word, 0) != '.' || byteOf(word, 7) != (unsigned char)stop ||
        !allDigitsIn(word, sixDigits)) {
        return false;
    }
    // The six digits in pairs, then the pairs together.
    uint64_t n = (word >> 8) & 0x0F0F0F0F0F0FULL;
    n = (n * 10 + (n >> 8)) & 0x00FF00FF00FFULL;
    millionths = millionths * 1000000 +
                 (long long)((n & 0xFF) * 10000 + ((n >> 16) & 0xFF) * 100 + ((n >> 32) & 0xFF));
    p += 7;
    text->at = start;
    text->size = (size_t)(p - start);
    *value = (negative ? -(double)millionths : (double)millionths) / 1e6;
    *at = (size_t)(p - line);
    return true;
}

LogLineKind matchSteps(const Step *step, const char *line, size_t size, size_t at, LogLine *parsed);

// A %s: the longest text after which the rest still matches to the
// line's end (a device path may hold what follows it, ", ").
LogLineKind matchLongest(const Step *step, const char *line, size_t size, size_t at,
                         LogLine *parsed)
{
    for (size_t end = size; end > at; --end) {
        LogLineKind kind = matchSteps(step + 1, line, size, end, parsed);
        if (kind != LOG_LINE_NOT_THE_BLOCKS &&
            readField(step->field, line + at, end - at, parsed)) {
            return kind;
        }
    }
    return LOG_LINE_NOT_THE_BLOCKS;
}

// The kind of the line from `at` on if it matches the steps to their end
// or to a piece's end, else LOG_LINE_NOT_THE_BLOCKS.
LogLineKind matchSteps(const Step *step, const char *line, size_t size, size_t at, LogLine *parsed)
{
    for (;; ++step) {
        switch (step->kind) {
        case STEP_LITERAL:
            if (size - at < step->length) {
                return LOG_LINE_NOT_THE_BLOCKS;
            }
            // Short texts, most of one to six bytes: compared as one word
            // where the line has eight bytes left, else byte by byte.
            if (step->length <= 8 && size - at >= 8) {
                if ((wordAt(line + at) & step->mask) != step->word) {
                    return LOG_LINE_NOT_THE_BLOCKS;
                }
                at += step->length;
                break;
            }
            for (size_t k = 0; k < step->length; ++k) {
                if (line[at + k] != step->text[k]) {
                    return LOG_LINE_NOT_THE_BLOCKS;
                }
            }
            at += step->length;
            break;
        case STEP_STAMP:
            if (size - at < STAMP_LENGTH ||
                !readStamp(line + at,
                           step->field == LOG_FIELD_SENT ? &parsed->sent : &parsed->received)) {
                return LOG_LINE_NOT_THE_BLOCKS;
            }
            at += STAMP_LENGTH;
            break;
        case STEP_FIELD: {
            if (step->textField != nullptr &&
                readFixedAt(line, size, &at, step->stop, step->toLineEnd,
                            &(parsed->*step->textField), &(parsed->*step->valueField))) {
                break;
            }
            size_t end = at;
            if (step->toLineEnd) {
                end = size;
            } else {
                // The fields are short: a plain loop beats a call to memchr.
                while (end < size && line[end] != step->stop) {
                    ++end;
                }
                if (end == size) {
                    return LOG_LINE_NOT_THE_BLOCKS;
                }
            }
            if (!readField(step->field, line + at, end - at, parsed)) {
                return LOG_LINE_NOT_THE_BLOCKS;
            }
            at = end;
            break;
        }
        case STEP_LONGEST:
            return matchLongest(step, line, size, at, parsed);
        case STEP_PIECE_END:
            if (at == size) {
                return step->ends;
            }
            if (step->toLineEnd) {
                return LOG_LINE_NOT_THE_BLOCKS;  // more after its last piece
            }
            break;
        }
    }
}

}  // namespace

namespace {

// Clears what no field of a form set, after a line matched all of it.
void clearOtherFields(const Steps &form, LogLine *parsed)
{
    const LogText none = {nullptr, 0};
    if (!form.sets[LOG_FIELD_DEVICE_PATH]) {
        parsed->devicePath = none;
    }
    if (!form.sets[LOG_FIELD_HANDLE]) {
        parsed->handle = 0;
    }
    if (!form.sets[LOG_FIELD_STEP_TIME]) {
        parsed->stepTime = 0.0;
        parsed->stepTimeText = none;
    }
    if (!form.sets[LOG_FIELD_PREVIOUS]) {
        parsed->previous = 0.0;
        parsed->previousText = none;
    }
    if (!form.sets[LOG_FIELD_SENT]) {
        parsed->sent = LogStamp{};
    }
    if (!form.sets[LOG_FIELD_RECEIVED]) {
        parsed->received = LogStamp{};
    }
    if (!form.sets[LOG_FIELD_RATE]) {
        parsed->rate = 0.0;
        parsed->rateText = none;
    }
    if (!form.sets[LOG_FIELD_ANGLE]) {
        parsed->angle = 0.0;
        parsed->angleText = none;
    }
    if (!form.sets[LOG_FIELD_BYTES]) {
        parsed->bytes = 0;
    }
    if (!form.sets[LOG_FIELD_LATE_MS]) {
        parsed->lateMs = 0;
    }
}

}  // namespace

LogLineKind parseLogLine(const char *line, size_t size, LogLine *parsed)
{
    bool crLf = size > 0 && line[size - 1] == '\r';
    size -= crLf ? 1 : 0;
    LogLineKind kind = LOG_LINE_NOT_THE_BLOCKS;
    const Steps *all = forms();
    int k = 0;
    for (; k < LOG_LINE_FORM_COUNT && size > 0 && size <= LOG_LINE_LIMIT_BYTES; ++k) {
        const Steps &steps = all[k];
        // Most forms begin with a letter of their own: a look at the first
        // byte turns most lines away at once.
        if (steps.count > 0 && (!steps.firstIsLiteral || steps.first == line[0])) {
            kind = matchSteps(steps.step, line, size, 0, parsed);
            if (kind != LOG_LINE_NOT_THE_BLOCKS) {
                break;
            }
        }
    }
    // The record is cleared only where the line set nothing: a line that
    // matched a whole form set every field of it. The rare other lines (a
    // piece or two of an exchange) are read again into a clear record.
    if (kind != LOG_LINE_NOT_THE_BLOCKS && kind == all[k].whole) {
        clearOtherFields(all[k], parsed);
    } else {
        *parsed = LogLine{};
        if (kind != LOG_LINE_NOT_THE_BLOCKS) {
            matchSteps(all[k].step, line, size, 0, parsed);
        }
    }
    parsed->kind = kind;
    parsed->crLf = crLf;
    parsed->reading = (kind == LOG_LINE_EXCHANGE || kind == LOG_LINE_EXCHANGE_REST) &&
                      !isnan(parsed->rate) && !isnan(parsed->angle);
    return kind;
}

long logStampMs(LogStamp stamp)
{
    return ((stamp.hours * 60L + stamp.minutes) * 60L + stamp.seconds) * 1000L + stamp.milliseconds;
}

long logRoundTripMs(LogStamp sent, LogStamp received)
{
    const long DAY_MS = 24L * 3600L * 1000L;
    long took = logStampMs(received) - logStampMs(sent);
    return took < 0 ? took + DAY_MS : took;
}

void formatLogStamp(LogStamp stamp, char *text)
{
    int parts[4] = {stamp.hours, stamp.minutes, stamp.seconds, stamp.milliseconds};
    int widths[4] = {2, 2, 2, 3};
    const char separators[4] = {':', ':', '.', '\0'};
    char *out = text;
    for (int k = 0; k < 4; ++k) {
        int value = parts[k];
        for (int d = widths[k] - 1; d >= 0; --d) {
            out[d] = (char)('0' + value % 10);
            value /= 10;
        }
        out += widths[k];
        *out++ = separators[k];
    }
}

bool logLineIsSetup(LogLineKind kind)
{
    const LogLineForm *form = logLineForm(kind);
    return form != nullptr &&
           (form->role == LOG_ROLE_SETUP || form->role == LOG_ROLE_SETUP_FAILURE);
}

int logLineSetupFailure(LogLineKind kind)
{
    const LogLineForm *form = logLineForm(kind);
    return form != nullptr && form->role == LOG_ROLE_SETUP_FAILURE ? form->number : 0;
}

bool logLineDropsInput(LogLineKind kind)
{
    const LogLineForm *form = logLineForm(kind);
    return form != nullptr && form->role == LOG_ROLE_INPUT_DROPPED;
}
