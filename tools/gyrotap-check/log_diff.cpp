// `gyrotap-check log --diff A B`: two logs of the same step times compared
// exchange by exchange, both read at once by the link's reader of logs, so
// that logs of any size are compared in the same small memory.

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "escape.h"
#include "log_report.h"

namespace gcheck {

namespace {

// One exchange as the log wrote it. The figures stay as text so that they are compared and printed
// digit for digit; only NaN needs a flag, because its spelling may vary between logs.
struct Exchange {
    std::string stepTime;
    std::string rate;
    std::string angle;
    bool rateNaN = false;
    bool angleNaN = false;
};

// One of the two logs, read an exchange at a time. Its reader is zeroed: a
// log that is never opened (the other one was refused) is closed as one not
// open.
struct Exchanges {
    std::string path;
    std::string name = text::escaped(path);  // as the messages show it
    std::unique_ptr<LogReader> reader = std::make_unique<LogReader>();
    long count = 0;

    ~Exchanges() { closeLogReader(reader.get()); }

    // The next exchange line's figures; false at the end.
    bool next(Exchange *exchange)
    {
        LogReadLine line;
        LogLine parsed;
        while (readLogLine(reader.get(), &line, &parsed)) {
            if (parsed.kind != LOG_LINE_EXCHANGE) {
                continue;
            }
            exchange->stepTime.assign(parsed.stepTimeText.at, parsed.stepTimeText.size);
            exchange->rate.assign(parsed.rateText.at, parsed.rateText.size);
            exchange->angle.assign(parsed.angleText.at, parsed.angleText.size);
            exchange->rateNaN = std::isnan(parsed.rate);
            exchange->angleNaN = std::isnan(parsed.angle);
            count++;
            return true;
        }
        return false;
    }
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

int logDiffCommand(const std::string &pathA, const std::string &pathB)
{
    Exchanges a{pathA};
    Exchanges b{pathB};
    if (!openLog(a.reader.get(), pathA) || !openLog(b.reader.get(), pathB)) {
        return EXIT_CANNOT;
    }
    Exchange fromA;
    Exchange fromB;
    for (;;) {
        bool moreA = a.next(&fromA);
        bool moreB = b.next(&fromB);
        if (logReadFailed(*a.reader, pathA) || logReadFailed(*b.reader, pathB)) {
            return EXIT_CANNOT;
        }
        if (!moreA && !moreB) {
            break;
        }
        if (moreA != moreB) {
            const Exchanges &longer = moreA ? a : b;
            const Exchange &beyond = moreA ? fromA : fromB;
            const Exchanges &shorter = moreA ? b : a;
            if (shorter.count == 0) {
                break;  // said below
            }
            std::printf("%s has more exchanges than %s, which ends after %ld; the %ld before are "
                        "the same; the first beyond is at step time %s\n",
                        longer.name.c_str(), shorter.name.c_str(), shorter.count, shorter.count,
                        beyond.stepTime.c_str());
            return EXIT_TROUBLE;
        }
        if (fromA.stepTime != fromB.stepTime) {
            std::printf("exchange %ld: step time %s in %s, %s in %s: the logs are not of the same "
                        "step times\n",
                        a.count, fromA.stepTime.c_str(), a.name.c_str(), fromB.stepTime.c_str(),
                        b.name.c_str());
            return EXIT_TROUBLE;
        }
        if (!sameNumber(fromA.rate, fromA.rateNaN, fromB.rate, fromB.rateNaN) ||
            !sameNumber(fromA.angle, fromA.angleNaN, fromB.angle, fromB.angleNaN)) {
            std::printf("exchange %ld, step time %s, differs: %s in %s, %s in %s\n", a.count,
                        fromA.stepTime.c_str(), reading(fromA).c_str(), a.name.c_str(),
                        reading(fromB).c_str(), b.name.c_str());
            return EXIT_TROUBLE;
        }
    }
    if (a.count == 0 || b.count == 0) {
        std::fprintf(stderr, "gyrotap-check: %s holds no exchange of the block's to compare\n",
                     (a.count == 0 ? a.name : b.name).c_str());
        return EXIT_CANNOT;
    }
    std::printf("the same readings at every one of the %ld exchanges of %s and %s\n", a.count,
                a.name.c_str(), b.name.c_str());
    return EXIT_FINE;
}

}  // namespace gcheck
