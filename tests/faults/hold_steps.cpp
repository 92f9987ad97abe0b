// Hold steps after a real start: opens the link on a pseudo-terminal device,
// makes one exchange, then only holds (the step time does not advance),
// between two marker lines on stderr. hold_syscalls.sh runs it under strace
// and requires that nothing happens between the markers: a hold touches
// neither the port nor the log nor anything else of the system.
//
//   faults_hold_steps [HOLDS]

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "link.h"
#include "pty_device.h"
#include "temp_dir.h"

static const char BEGIN[] = "holds begin\n";
static const char END[] = "holds end\n";

int main(int argc, char **argv)
{
    long holds = argc > 1 ? atol(argv[1]) : 100000;
    test_support::TempDir folder;
    if (!folder.enter()) {
        perror("work folder");
        return 2;
    }
    int status = 1;
    {
        PtyDevice device;
        if (!device.ok() || device.linkAs(folder.path(), 5).empty()) {
            fprintf(stderr, "no pseudo-terminal\n");
            return 2;
        }
        device.startResponder([](const std::string &line) {
            return line == "***\r\n" ? std::string("GYRO\r\n") : std::string("00830001FFB8\r\n");
        });
        const int8_t param[1] = {5};
        double state[1] = {0.0};
        double a = 7.0;
        double b = 0.0;
        double t = 0.0;
        double rate = NAN;
        double angle = NAN;
        linkStart(state, param, 1);
        linkOutputs(&a, &b, &t, &rate, &angle, state, param, 1);
        // The device thread ends here, so that only the holds run below.
        device.stopResponder();
        double firstRate = rate;
        double firstAngle = angle;

        const double holdTimes[] = {0.0, -1.0, -INFINITY, NAN};
        if (write(2, BEGIN, strlen(BEGIN)) < 0) {
            return 2;
        }
        bool same = true;
        for (long k = 0; k < holds; ++k) {
            t = holdTimes[k % 4];
            linkOutputs(&a, &b, &t, &rate, &angle, state, param, 1);
            same = same && rate == firstRate && angle == firstAngle;
        }
        if (write(2, END, strlen(END)) < 0) {
            return 2;
        }

        if (isnan(firstRate) || !same) {
            fprintf(stderr, "the holds did not repeat the reading (%f, %f)\n", firstRate,
                    firstAngle);
        } else {
            status = 0;
        }
    }
    return status;
}
