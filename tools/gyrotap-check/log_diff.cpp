// `gyrotap-check log --diff A B`: two logs of the same step times compared
// exchange by exchange, both read at once, a line at a time, so that logs
// of any size are compared in the same small memory.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "commands.h"
#include "log_lines.h"
#include "text.h"

namespace gcheck {

namespace {

// No line the block writes is longer; a longer one is not the block's.
const size_t LINE_LIMIT_BYTES = 4096;

// One exchange as the log wrote it. The figures stay as text so that they are compared and printed
// digit for digit; only NaN needs a flag, because its spelling may vary between logs.
struct Exchange {
    std::string stepTime;
    std::string rate;
    std::string angle;
    bool rateNaN = false;
    bool angleNaN = false;
};

// Walks the exchange lines of one log, holding one line in memory at a time. open() must have
// succeeded before next(), which reads file_ without a test. The object owns the FILE and closes
// it in the destructor, so copying is ruled out: two copies would close it twice.
class Exchanges {
public:
    explicit Exchanges(std::string path) : path_(std::move(path)) {}
    Exchanges(const Exchanges &) = delete;
    Exchanges &operator=(const Exchanges &) = delete;
    ~Exchanges()
    {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }

    bool open(std::string *error)
    {
        // With an error code the check reports a failed look-up here instead of throwing.
        std::error_code failed;
        // Looked at first: a FIFO or a device would never end, or block the open.
        if (!std::filesystem::is_regular_file(path_, failed)) {
            *error = failed ? failed.message() : "not a regular file";
            return false;
        }
        file_ = std::fopen(path_.c_str(), "rb");
        if (file_ == nullptr) {
            *error = "cannot be opened";
            return false;
        }
        return true;
    }

    // The next exchange line's figures; false at the end.
    bool next(Exchange *exchange)
    {
        std::string line;
        while (readLine(&line)) {
            LogLine parsed{};
            // Lines of other kinds, such as setup or dropped input, are passed over, so logs that
            // differ only in those still compare as the same.
            if (line.size() > LINE_LIMIT_BYTES ||
                parseLogLine(line.data(), line.size(), &parsed) != LOG_LINE_EXCHANGE) {
                continue;
            }
            exchange->stepTime.assign(parsed.stepTimeText.at, parsed.stepTimeText.size);
            exchange->rate.assign(parsed.rateText.at, parsed.rateText.size);
            exchange->angle.assign(parsed.angleText.at, parsed.angleText.size);
            exchange->rateNaN = std::isnan(parsed.rate);
            exchange->angleNaN = std::isnan(parsed.angle);
            // Counted only when an exchange is handed out, so after next() the count is also the
            // 1-based number of that exchange.
            count_++;
            return true;
        }
        return false;
    }

    // getc() returns EOF for a read error as well as for the end, so a false from next() means the
    // end only when this is false too.
    bool failed() const { return file_ != nullptr && std::ferror(file_) != 0; }
    long count() const { return count_; }
    const std::string &path() const { return path_; }

private:
    // A line without its LF; of a longer one, its head past the limit.
    bool readLine(std::string *line)
    {
        line->clear();
        int c = 0;
        // Counts the whole line, while the text stops at 4097 bytes: one more than the limit,
        // which is how next() recognises a longer line. A line of 5000 bytes comes back as 4097,
        // and the rest is consumed so that the next call starts at a fresh line.
        size_t size = 0;
        while ((c = std::getc(file_)) != EOF && c != '\n') {
            if (size++ <= LINE_LIMIT_BYTES) {
                *line += (char)c;
            }
        }
        // An empty line still counts as a line, and so does a last one without LF; only EOF with
        // nothing before it ends the log.
        return !(c == EOF && size == 0);
    }

    std::string path_;
    std::FILE *file_ = nullptr;
    long count_ = 0;
};

// Two NaNs are the same however each is spelled, and a NaN never equals a number. Numbers are
// compared as text, so "1.50" and "1.5" differ.
bool sameNumber(const std::string &a, bool aNaN, const std::string &b, bool bNaN)
{
    return aNaN || bNaN ? aNaN && bNaN : a == b;
}

std::string reading(const Exchange &exchange)
{
    return exchange.rate + " dps, " + exchange.angle + " deg";
}

}  // namespace

// Steps both logs in lockstep and stops at the first difference. The exit status is EXIT_FINE when
// they agree to the end, EXIT_TROUBLE when they differ, and EXIT_CANNOT when one can't be read or
// there is nothing to compare.
int logDiffCommand(const std::string &pathA, const std::string &pathB)
{
    Exchanges a(pathA);
    Exchanges b(pathB);
    for (Exchanges *log : {&a, &b}) {
        std::string why;
        if (!log->open(&why)) {
            std::fprintf(stderr, "gyrotap-check: cannot read %s: %s\n",
                         escaped(log->path()).c_str(), why.c_str());
            return EXIT_CANNOT;
        }
    }
    std::string nameA = escaped(pathA);
    std::string nameB = escaped(pathB);
    Exchange fromA;
    Exchange fromB;
    for (;;) {
        bool moreA = a.next(&fromA);
        bool moreB = b.next(&fromB);
        // Tested before the ends are compared; otherwise a read error would pass for a shorter
        // log.
        if (a.failed() || b.failed()) {
            std::fprintf(stderr, "gyrotap-check: cannot read %s\n",
                         (a.failed() ? nameA : nameB).c_str());
            return EXIT_CANNOT;
        }
        if (!moreA && !moreB) {
            break;
        }
        // With 12 exchanges in A and 10 in B, the eleventh round gets here: shorter.count() is 10,
        // and beyond is A's eleventh. The exhausted log's Exchange still holds its tenth.
        if (moreA != moreB) {
            const Exchanges &longer = moreA ? a : b;
            const Exchange &beyond = moreA ? fromA : fromB;
            const Exchanges &shorter = moreA ? b : a;
            if (shorter.count() == 0) {
                break;  // said below
            }
            std::printf("%s has more exchanges than %s, which ends after %ld; the %ld before are "
                        "the same; the first beyond is at step time %s\n",
                        escaped(longer.path()).c_str(), escaped(shorter.path()).c_str(),
                        shorter.count(), shorter.count(), beyond.stepTime.c_str());
            return EXIT_TROUBLE;
        }
        // Step times are checked before readings, since readings taken at different times say
        // nothing about each other. Both counts are equal here, so a.count() numbers the exchange
        // in either log.
        if (fromA.stepTime != fromB.stepTime) {
            std::printf("exchange %ld: step time %s in %s, %s in %s: the logs are not of the same "
                        "step times\n",
                        a.count(), fromA.stepTime.c_str(), nameA.c_str(), fromB.stepTime.c_str(),
                        nameB.c_str());
            return EXIT_TROUBLE;
        }
        if (!sameNumber(fromA.rate, fromA.rateNaN, fromB.rate, fromB.rateNaN) ||
            !sameNumber(fromA.angle, fromA.angleNaN, fromB.angle, fromB.angleNaN)) {
            std::printf("exchange %ld, step time %s, differs: %s in %s, %s in %s\n", a.count(),
                        fromA.stepTime.c_str(), reading(fromA).c_str(), nameA.c_str(),
                        reading(fromB).c_str(), nameB.c_str());
            return EXIT_TROUBLE;
        }
    }
    // Without this, two logs with no exchanges would be reported as the same. When both are empty,
    // A is the one named.
    if (a.count() == 0 || b.count() == 0) {
        std::fprintf(stderr, "gyrotap-check: %s holds no exchange of the block's to compare\n",
                     (a.count() == 0 ? nameA : nameB).c_str());
        return EXIT_CANNOT;
    }
    std::printf("the same readings at every one of the %ld exchanges of %s and %s\n", a.count(),
                nameA.c_str(), nameB.c_str());
    return EXIT_FINE;
}

}  // namespace gcheck
