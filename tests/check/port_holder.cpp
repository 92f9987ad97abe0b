// Holds a serial device the way another program would, for the tests of
// gyrotap-check: `port_holder lock PATH` takes the advisory lock that serial
// tools take; `port_holder exclusive PATH` puts the tty into exclusive mode,
// as some terminal programs do; `port_holder open PATH` only has it open, as
// a plain `cat` or ModemManager does. Prints "held" once it holds the
// device and keeps it until it is ended by a signal.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: port_holder lock|exclusive|open PATH\n");
        return 2;
    }
    int fd = open(argv[2], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::perror(argv[2]);
        return 1;
    }
    bool exclusive = std::strcmp(argv[1], "exclusive") == 0;
    bool open = std::strcmp(argv[1], "open") == 0;
    int held = open ? 0 : exclusive ? ioctl(fd, TIOCEXCL) : flock(fd, LOCK_EX | LOCK_NB);
    if (held != 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    for (;;) {
        pause();
    }
}
