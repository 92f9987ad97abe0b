// The sensor link built for Windows, run under Wine through its quick
// paths: a setup on a port that cannot exist, then an exchange with no port
// open. run_link_check.py reads the debug.txt this leaves in the current
// folder.
#include <math.h>
#include <stdio.h>

#include "link_internal.h"

int main()
{
    // -128 forms the longest device path, and no such device opens, so the
    // setup fails at once without its sleeps.
    openSensorPort(-128);
    if (linkState.portHandle != PORT_NOT_OPEN) {
        printf("FAIL a port was left open after a failed setup\n");
        return 1;
    }
    double rate = 0.0;
    double angle = 0.0;
    exchangeSample(0.25, 1.0, 2.0, &rate, &angle);
    if (!isnan(rate) || !isnan(angle)) {
        printf("FAIL an exchange without a port gave %f, %f\n", rate, angle);
        return 1;
    }
    printf("ok\n");
    return 0;
}
