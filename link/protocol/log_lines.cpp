#include "log_lines.h"

#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "device_protocol.h"
#include "log_texts.h"

namespace {

// ---- the formats as the grammar --------------------------------------------

const int MAX_FIELDS = 12;

struct Fields {
    LogText text[MAX_FIELDS];
    int count;
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool allDigits(const char *at, size_t size)
{
    for (size_t k = 0; k < size; ++k) {
        if (!isDigit(at[k])) {
            return false;
        }
    }
    return true;
}

// What %d prints: an optional minus, then digits without a leading zero
// (but "0" itself), within an int.
bool isInteger(LogText text, long *value)
{
    size_t sign = text.size > 0 && text.at[0] == '-' ? 1 : 0;
    size_t digits = text.size - sign;
    if (digits == 0 || digits > 10 || !allDigits(text.at + sign, digits) ||
        (digits > 1 && text.at[sign] == '0') || (sign == 1 && digits == 1 && text.at[1] == '0')) {
        return false;
    }
    long long number = 0;
    for (size_t k = sign; k < text.size; ++k) {
        number = number * 10 + (text.at[k] - '0');
    }
    number = sign == 1 ? -number : number;
    if (number < INT_MIN || number > INT_MAX) {
        return false;
    }
    *value = (long)number;
    return true;
}

bool sameText(LogText text, const char *word)
{
    size_t size = strlen(word);
    return text.size == size && memcmp(text.at, word, size) == 0;
}

// The forms a C runtime prints for NaN and the infinities with %f: C99's,
// and the older Windows runtime's for logs it wrote.
const char *const NOT_FINITE_FORMS[] = {
    "nan",       "-nan",     "inf",       "-inf",     "1.#QNAN0",
    "-1.#QNAN0", "1.#IND00", "-1.#IND00", "1.#INF00", "-1.#INF00",
};

// What %f prints: an optional minus, digits without a leading zero (but
// "0" itself), a point and six digits; or one of the forms above, whose
// value is NaN (an infinity is no reading either).
bool isFixedNumber(LogText text, double *value)
{
    size_t sign = text.size > 0 && text.at[0] == '-' ? 1 : 0;
    // Each form begins with "nan", "inf" or "1.#" after its sign.
    bool notFinite = text.size > sign + 2 &&
                     (text.at[sign] == 'n' || text.at[sign] == 'i' || text.at[sign + 2] == '#');
    if (notFinite) {
        for (const char *form : NOT_FINITE_FORMS) {
            if (sameText(text, form)) {
                *value = NAN;
                return true;
            }
        }
    }
    if (text.size < sign + 8) {
        return false;
    }
    size_t whole = text.size - sign - 7;
    const char *point = text.at + sign + whole;
    if ((whole > 1 && text.at[sign] == '0') || *point != '.') {
        return false;
    }
    // The digits checked and, up to 15 of them, read as an integer of
    // millionths, which a double holds exactly and one division rounds as
    // strtod would, in one pass.
    long long millionths = 0;
    for (size_t k = sign; k < text.size; ++k) {
        char c = text.at[k];
        if (text.at + k == point) {
            continue;
        }
        if (!isDigit(c)) {
            return false;
        }
        millionths = millionths * 10 + (c - '0');
        if (millionths > 100000000000000LL) {
            millionths = -1;  // beyond 15 digits: left to strtod
            break;
        }
    }
    if (millionths >= 0) {
        *value = (sign == 1 ? -(double)millionths : (double)millionths) / 1e6;
        return true;
    }
    if (!allDigits(text.at + sign, whole) || !allDigits(point + 1, 6)) {
        return false;
    }
    // A longer one (a step time of 1e300 prints 301 digits) is read by
    // strtod, exactly as it was printed.
    char copy[400];
    if (text.size >= sizeof copy) {
        return false;
    }
    memcpy(copy, text.at, text.size);
    copy[text.size] = '\0';
    *value = strtod(copy, nullptr);
    return true;
}

// Matches line[at, size) against `format` to its end (the format's final
// LF, if any, left out), collecting each conversion's text. A %s takes the
// longest text after which the rest still matches; any other conversion
// ends at the format's next literal character. The shape of each field is
// checked by its reader, not here; only a %0Nd must have exactly N digits.
bool matchFormat(const char *format, const char *line, size_t at, size_t size, Fields *fields);

// As matchFormat, but the line may go on after the format: *stop is where
// the format's text ends in it.
bool matchFormatPrefix(const char *format, const char *line, size_t at, size_t size, Fields *fields,
                       size_t *stop)
{
    const char *f = format;
    while (*f != '\0' && !(*f == '\n' && f[1] == '\0')) {
        if (*f != '%') {
            if (at >= size || line[at] != *f) {
                return false;
            }
            ++at;
            ++f;
            continue;
        }
        ++f;
        bool zeroPadded = *f == '0';
        int width = 0;
        while (isDigit(*f)) {
            width = width * 10 + (*f - '0');
            ++f;
        }
        char conversion = *f++;
        char next = *f == '\n' && f[1] == '\0' ? '\0' : *f;
        if (fields->count == MAX_FIELDS) {
            return false;
        }
        LogText *field = &fields->text[fields->count++];
        field->at = line + at;
        if (conversion == 's') {
            for (size_t end = size; end > at; --end) {
                bool endsHere = next == '\0' ? end == size : end < size && line[end] == next;
                if (!endsHere) {
                    continue;
                }
                field->size = end - at;
                Fields rest = *fields;
                if (matchFormat(f, line, end, size, &rest)) {
                    *fields = rest;
                    *stop = size;
                    return true;
                }
            }
            return false;
        }
        size_t end = at;
        if (next == '\0') {
            end = size;
        } else {
            // The fields are short: a plain loop beats a call to memchr.
            while (end < size && line[end] != next) {
                ++end;
            }
            if (end == size) {
                return false;
            }
        }
        field->size = end - at;
        if (field->size == 0 ||
            (zeroPadded && (field->size != (size_t)width || !allDigits(field->at, field->size)))) {
            return false;
        }
        at = end;
    }
    *stop = at;
    return true;
}

bool matchFormat(const char *format, const char *line, size_t at, size_t size, Fields *fields)
{
    size_t end = 0;
    return matchFormatPrefix(format, line, at, size, fields, &end) && end == size;
}

// Four fields that matched %02d:%02d:%02d.%03d, so all digits.
bool isStamp(const Fields &fields, int first, LogStamp *stamp)
{
    int parts[4];
    for (int k = 0; k < 4; ++k) {
        parts[k] = 0;
        for (size_t d = 0; d < fields.text[first + k].size; ++d) {
            parts[k] = parts[k] * 10 + (fields.text[first + k].at[d] - '0');
        }
    }
    if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59 || parts[3] > 999) {
        return false;
    }
    stamp->hours = parts[0];
    stamp->minutes = parts[1];
    stamp->seconds = parts[2];
    stamp->milliseconds = parts[3];
    return true;
}

bool isCount(LogText text, long *count)
{
    return isInteger(text, count) && *count >= 0;
}

// ---- the lines -------------------------------------------------------------

struct FixedLine {
    const char *text;
    LogLineKind kind;
};

const FixedLine FIXED_LINES[] = {
    {LOG_SETUP_OPEN_FAILED, LOG_LINE_SETUP_OPEN_FAILED},
    {LOG_SETUP_LINE_SETTINGS_REFUSED, LOG_LINE_SETUP_LINE_SETTINGS_REFUSED},
    {LOG_SETUP_TIMEOUTS_REFUSED, LOG_LINE_SETUP_TIMEOUTS_REFUSED},
    {LOG_SETUP_DEVICE_SILENT, LOG_LINE_SETUP_DEVICE_SILENT},
    {LOG_SETUP_START_SLEEP, LOG_LINE_SETUP_START_SLEEP},
    {LOG_SETUP_END_SLEEP, LOG_LINE_SETUP_END_SLEEP},
    {LOG_SETUP_END_INIT, LOG_LINE_SETUP_END_INIT},
    {LOG_READING_NOT_TAKEN_ANOTHER_LINE, LOG_LINE_READING_NOT_TAKEN_ANOTHER_LINE},
    {LOG_READING_NOT_TAKEN_TOO_SOON, LOG_LINE_READING_NOT_TAKEN_TOO_SOON},
    {LOG_READING_NOT_TAKEN_LATE, LOG_LINE_READING_NOT_TAKEN_LATE},
    {LOG_DEVICE_STREAMS, LOG_LINE_DEVICE_STREAMS},
    {LOG_REPLY_WINDOW_UNKNOWN, LOG_LINE_REPLY_WINDOW_UNKNOWN},
    {LOG_PORT_LOST, LOG_LINE_PORT_LOST},
};

// The lines with one byte count; the late reply's has its lateness too.
const FixedLine DROPPED_LINES[] = {
    {LOG_INPUT_DROPPED, LOG_LINE_INPUT_DROPPED},
    {LOG_INPUT_DROPPED_LATE_REPLY, LOG_LINE_INPUT_DROPPED_LATE_REPLY},
    {LOG_INPUT_DROPPED_UNASKED, LOG_LINE_INPUT_DROPPED_UNASKED},
    {LOG_INPUT_DROPPED_ECHO, LOG_LINE_INPUT_DROPPED_ECHO},
    {LOG_INPUT_DROPPED_RESYNC, LOG_LINE_INPUT_DROPPED_RESYNC},
};

bool isFixedLine(const char *text, const char *line, size_t size)
{
    size_t length = strlen(text);
    if (length > 0 && text[length - 1] == '\n') {
        --length;
    }
    return length == size && memcmp(text, line, size) == 0;
}

// Piece 1: the step times and the request's stamp; *at is left after it.
bool readSentPiece(const char *line, size_t size, LogLine *parsed, size_t *at)
{
    Fields fields;
    fields.count = 0;
    size_t end = 0;
    if (!matchFormatPrefix(LOG_EXCHANGE_SENT, line, 0, size, &fields, &end) ||
        !isFixedNumber(fields.text[0], &parsed->stepTime) ||
        !isFixedNumber(fields.text[1], &parsed->previous) || !isStamp(fields, 2, &parsed->sent)) {
        return false;
    }
    parsed->stepTimeText = fields.text[0];
    parsed->previousText = fields.text[1];
    *at = end;
    return true;
}

LogLineKind readExchange(const char *line, size_t size, LogLine *parsed)
{
    size_t at = 0;
    if (!readSentPiece(line, size, parsed, &at)) {
        return LOG_LINE_NOT_THE_BLOCKS;
    }
    if (at == size) {
        return LOG_LINE_EXCHANGE_SENT;
    }
    // Piece 2 has a fixed length: a stamp, two tabs and a colon.
    size_t received = at + 12 + 3;
    Fields fields;
    fields.count = 0;
    if (received > size || !matchFormat(LOG_EXCHANGE_RECEIVED, line, at, received, &fields) ||
        !isStamp(fields, 0, &parsed->received)) {
        return LOG_LINE_NOT_THE_BLOCKS;
    }
    if (received == size) {
        return LOG_LINE_EXCHANGE_RECEIVED;
    }
    Fields decoded;
    decoded.count = 0;
    if (!matchFormat(LOG_EXCHANGE_DECODED, line, received, size, &decoded) ||
        !isFixedNumber(decoded.text[0], &parsed->rate) ||
        !isFixedNumber(decoded.text[1], &parsed->angle)) {
        return LOG_LINE_NOT_THE_BLOCKS;
    }
    parsed->rateText = decoded.text[0];
    parsed->angleText = decoded.text[1];
    parsed->reading = !isnan(parsed->rate) && !isnan(parsed->angle);
    return LOG_LINE_EXCHANGE;
}

LogLineKind readDropped(const char *line, size_t size, LogLine *parsed)
{
    for (const FixedLine &dropped : DROPPED_LINES) {
        Fields fields;
        fields.count = 0;
        if (!matchFormat(dropped.text, line, 0, size, &fields)) {
            continue;
        }
        if (!isCount(fields.text[0], &parsed->bytes) ||
            (fields.count > 1 && !isCount(fields.text[1], &parsed->lateMs))) {
            return LOG_LINE_NOT_THE_BLOCKS;
        }
        return dropped.kind;
    }
    return LOG_LINE_NOT_THE_BLOCKS;
}

LogLineKind readSetup(const char *line, size_t size, LogLine *parsed)
{
    Fields fields;
    fields.count = 0;
    long baud = 0;
    if (matchFormat(LOG_SETUP_OPENING, line, 0, size, &fields)) {
        if (!isInteger(fields.text[1], &baud) || baud != LINK_BAUD_RATE) {
            return LOG_LINE_NOT_THE_BLOCKS;
        }
        parsed->devicePath = fields.text[0];
        return LOG_LINE_SETUP_OPENING;
    }
    fields.count = 0;
    if (matchFormat(LOG_SETUP_SUCCESS, line, 0, size, &fields)) {
        return isInteger(fields.text[0], &parsed->handle) ? LOG_LINE_SETUP_SUCCESS
                                                          : LOG_LINE_NOT_THE_BLOCKS;
    }
    return LOG_LINE_NOT_THE_BLOCKS;
}

// ---- the common case, in one pass -----------------------------------------
//
// Nearly every line of a long log is a whole exchange line with numbers of
// ordinary size. This reads exactly those, and nothing else, straight
// through; anything it does not take (NaN, a huge step time, a cut line,
// a line that only looks like one) goes to the general reader above, which
// gives every line its kind. Whatever it takes, it takes with the values
// the general reader gives it.

// Each piece of the line inlined where it is read, so that the compiler
// keeps the line's place in a register and knows each piece's stop.
#if defined(__GNUC__)
#define LOG_LINES_INLINE inline __attribute__((always_inline))
#else
#define LOG_LINES_INLINE inline
#endif

inline unsigned digitOf(char c)
{
    return (unsigned)(unsigned char)c - (unsigned)'0';  // above 9 for anything but a digit
}

// What %f printed, with at most 8 digits before the point, then `stop`.
LOG_LINES_INLINE bool scanFixed(const char *line, size_t size, size_t *at, char stop, LogText *text,
                                double *value)
{
    const char *start = line + *at;
    const char *end = line + size;
    const char *p = start;
    bool negative = p < end && *p == '-';
    p += negative ? 1 : 0;
    const char *digits = p;
    long long millionths = 0;
    // No more than 8 digits are read: a longer number is the general
    // reader's, and no count may grow past what it can hold.
    const char *limit = end - digits > 9 ? digits + 9 : end;
    unsigned digit = 0;
    while (p < limit && (digit = digitOf(*p)) <= 9) {
        millionths = millionths * 10 + digit;
        ++p;
    }
    size_t whole = (size_t)(p - digits);
    if (whole == 0 || whole > 8 || (whole > 1 && *digits == '0') || end - p < 8 || *p != '.') {
        return false;
    }
    // The point, six digits and `stop`, read as one word: each digit's
    // high nibble must be 3 and stay so with 6 added.
    uint64_t word = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    memcpy(&word, p, 8);  // p[0] in the lowest byte
#else
    for (int k = 7; k >= 0; --k) {
        word = word << 8 | (unsigned char)p[k];
    }
#endif
    uint64_t six = word & 0x00FFFFFFFFFFFF00ULL;
    if ((word & 0xFF) != '.' || (word >> 56) != (uint64_t)(unsigned char)stop ||
        (six & 0x00F0F0F0F0F0F000ULL) != 0x0030303030303000ULL ||
        ((six + 0x0006060606060600ULL) & 0x00F0F0F0F0F0F000ULL) != 0x0030303030303000ULL) {
        return false;
    }
    uint64_t n = (six >> 8) & 0x0F0F0F0F0F0FULL;  // d0 in the lowest byte
    n = (n * 10 + (n >> 8)) & 0x00FF00FF00FFULL;  // pairs: d0d1, d2d3, d4d5
    uint64_t fraction = (n & 0xFF) * 10000 + ((n >> 16) & 0xFF) * 100 + ((n >> 32) & 0xFF);
    millionths = millionths * 1000000 + (long long)fraction;
    text->at = start;
    text->size = (size_t)(p + 7 - start);
    *value = (negative ? -(double)millionths : (double)millionths) / 1e6;
    *at = (size_t)(p + 8 - line);
    return true;
}

// "hh:mm:ss.mmm" in range, then a tab, a tab and a colon.
LOG_LINES_INLINE bool scanStamp(const char *line, size_t size, size_t *at, LogStamp *stamp)
{
    const char *p = line + *at;
    if (*at + 15 > size) {
        return false;
    }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // "hh:mm:ss" and "s.mmm\t\t:" as two words, p[0] and p[7] in their
    // lowest bytes; a digit's high nibble is 3 and stays so with 6 added.
    uint64_t first;
    uint64_t second;
    memcpy(&first, p, 8);
    memcpy(&second, p + 7, 8);
    const uint64_t firstDigits = 0xFFFF00FFFF00FFFFULL;
    const uint64_t secondDigits = 0x000000FFFFFF0000ULL;
    const uint64_t high = 0xF0F0F0F0F0F0F0F0ULL;
    const uint64_t threes = 0x3030303030303030ULL;
    const uint64_t sixes = 0x0606060606060606ULL;
    uint64_t a = first & firstDigits;
    uint64_t b = second & secondDigits;
    if ((first & ~firstDigits) != 0x00003A00003A0000ULL ||
        (second & 0xFFFFFF000000FF00ULL) != 0x3A09090000002E00ULL ||
        (a & high) != (threes & firstDigits) ||
        ((a + (sixes & firstDigits)) & high) != (threes & firstDigits) ||
        (b & high) != (threes & secondDigits) ||
        ((b + (sixes & secondDigits)) & high) != (threes & secondDigits)) {
        return false;
    }
    stamp->hours = (int)((first & 0xF) * 10 + ((first >> 8) & 0xF));
    stamp->minutes = (int)(((first >> 24) & 0xF) * 10 + ((first >> 32) & 0xF));
    stamp->seconds = (int)(((first >> 48) & 0xF) * 10 + ((first >> 56) & 0xF));
    stamp->milliseconds =
        (int)(((second >> 16) & 0xF) * 100 + ((second >> 24) & 0xF) * 10 + ((second >> 32) & 0xF));
#else
    if (p[2] != ':' || p[5] != ':' || p[8] != '.' || p[12] != '\t' || p[13] != '\t' ||
        p[14] != ':') {
        return false;
    }
    const int offsets[9] = {0, 1, 3, 4, 6, 7, 9, 10, 11};
    for (int offset : offsets) {
        if (!isDigit(p[offset])) {
            return false;
        }
    }
    stamp->hours = (p[0] - '0') * 10 + (p[1] - '0');
    stamp->minutes = (p[3] - '0') * 10 + (p[4] - '0');
    stamp->seconds = (p[6] - '0') * 10 + (p[7] - '0');
    stamp->milliseconds = (p[9] - '0') * 100 + (p[10] - '0') * 10 + (p[11] - '0');
#endif
    if (stamp->hours > 23 || stamp->minutes > 59 || stamp->seconds > 59) {
        return false;
    }
    *at += 15;
    return true;
}

template <size_t N>
LOG_LINES_INLINE bool scanLiteral(const char *line, size_t size, size_t *at,
                                  const char (&literal)[N])
{
    const size_t length = N - 1;  // its length is known where it is written
    if (*at + length > size || memcmp(line + *at, literal, length) != 0) {
        return false;
    }
    *at += length;
    return true;
}

// The whole line "%f(%f)\t%02d:%02d:%02d.%03d\t\t:%02d:...\t\t:===> %f dps, %f deg".
bool scanWholeExchange(const char *line, size_t size, LogLine *parsed)
{
    size_t at = 0;
    if (!scanFixed(line, size, &at, '(', &parsed->stepTimeText, &parsed->stepTime) ||
        !scanFixed(line, size, &at, ')', &parsed->previousText, &parsed->previous) ||
        !scanLiteral(line, size, &at, "\t") || !scanStamp(line, size, &at, &parsed->sent) ||
        !scanStamp(line, size, &at, &parsed->received) || !scanLiteral(line, size, &at, "===> ") ||
        !scanFixed(line, size, &at, ' ', &parsed->rateText, &parsed->rate) ||
        !scanLiteral(line, size, &at, "dps, ")) {
        return false;
    }
    // The angle ends the line with " deg": give scanFixed a line that
    // stops at the space.
    if (size < at + 4 || memcmp(line + size - 4, " deg", 4) != 0 ||
        !scanFixed(line, size - 3, &at, ' ', &parsed->angleText, &parsed->angle) ||
        at != size - 3) {
        return false;
    }
    parsed->reading = true;
    return true;
}

LogLineKind readLine(const char *line, size_t size, LogLine *parsed)
{
    if (size == 0) {
        return LOG_LINE_NOT_THE_BLOCKS;
    }
    // An exchange line begins with its step time, every other line with a
    // letter; but an infinite step time prints as "inf".
    if (isDigit(line[0]) || line[0] == '-') {
        return readExchange(line, size, parsed);
    }
    for (const FixedLine &fixed : FIXED_LINES) {
        if (isFixedLine(fixed.text, line, size)) {
            return fixed.kind;
        }
    }
    LogLineKind kind = readDropped(line, size, parsed);
    kind = kind != LOG_LINE_NOT_THE_BLOCKS ? kind : readSetup(line, size, parsed);
    return kind == LOG_LINE_NOT_THE_BLOCKS && line[0] == 'i' ? readExchange(line, size, parsed)
                                                             : kind;
}

}  // namespace

LogLineKind parseLogLine(const char *line, size_t size, LogLine *parsed)
{
    bool crLf = size > 0 && line[size - 1] == '\r';
    size -= crLf ? 1 : 0;
    // The common case sets every field it has; the others are cleared
    // here rather than the whole record first.
    if (size > 0 && (isDigit(line[0]) || line[0] == '-') && scanWholeExchange(line, size, parsed)) {
        parsed->kind = LOG_LINE_EXCHANGE;
        parsed->crLf = crLf;
        parsed->devicePath = LogText{nullptr, 0};
        parsed->handle = 0;
        parsed->bytes = 0;
        parsed->lateMs = 0;
        return parsed->kind;
    }
    *parsed = LogLine{};
    parsed->crLf = crLf;
    parsed->kind = readLine(line, size, parsed);
    return parsed->kind;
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
    return kind >= LOG_LINE_SETUP_OPENING && kind <= LOG_LINE_SETUP_END_INIT;
}

int logLineSetupFailure(LogLineKind kind)
{
    switch (kind) {
    case LOG_LINE_SETUP_OPEN_FAILED:
        return 1;
    case LOG_LINE_SETUP_LINE_SETTINGS_REFUSED:
        return 2;
    case LOG_LINE_SETUP_TIMEOUTS_REFUSED:
        return 3;
    case LOG_LINE_SETUP_DEVICE_SILENT:
        return 4;
    default:
        return 0;
    }
}

bool logLineDropsInput(LogLineKind kind)
{
    return kind == LOG_LINE_INPUT_DROPPED || kind == LOG_LINE_INPUT_DROPPED_LATE_REPLY ||
           kind == LOG_LINE_INPUT_DROPPED_UNASKED || kind == LOG_LINE_INPUT_DROPPED_ECHO ||
           kind == LOG_LINE_INPUT_DROPPED_RESYNC;
}
