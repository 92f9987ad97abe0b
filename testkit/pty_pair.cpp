/*
 * Opens a pseudo-terminal in stages, where each failure closes what was opened before it, so a
 * half-made pair has both descriptors at -1. That value marks a side as closed or taken, which
 * makes closing twice harmless.
 */
#include "pty_pair.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace test_support {

PtyPair::PtyPair()
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        return;
    }
    char name[128];
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name, sizeof name) != 0) {
        closeMaster();
        return;
    }
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (slave_ < 0 || tcgetattr(slave_, &raw) != 0) {
        closeSlave();
        closeMaster();
        return;
    }
    slavePath_ = name;
    cfmakeraw(&raw);
    if (tcsetattr(slave_, TCSANOW, &raw) != 0) {
        closeSlave();
        closeMaster();
    }
}

PtyPair::~PtyPair()
{
    closeSlave();
    closeMaster();
}

void PtyPair::closeMaster()
{
    if (master_ >= 0) {
        close(master_);
        master_ = -1;
    }
}

void PtyPair::closeSlave()
{
    if (slave_ >= 0) {
        close(slave_);
        slave_ = -1;
    }
}

int PtyPair::takeMaster()
{
    // Forgetting the descriptor before handing it over keeps the destructor from closing what the
    // caller now owns.
    int fd = master_;
    master_ = -1;
    return fd;
}

int PtyPair::takeSlave()
{
    int fd = slave_;
    slave_ = -1;
    return fd;
}

}  // namespace test_support
