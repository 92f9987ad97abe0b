// Starts the virtual gyro as a child process on a pseudo-terminal published
// as COMn in the current folder, and stops it again. Only on POSIX systems
// (virtual_gyro_posix.cpp); elsewhere start() explains that --port is
// needed (virtual_gyro_none.cpp), so nothing of this stands in the way of a
// build that only ever uses a real port.
#pragma once

#include <string>
#include <vector>

namespace gsim {

// Whether this build can start the virtual gyro.
bool virtualGyroAvailable();

// Checks options meant for the virtual gyro as it reads them. False and
// its message in *error when it would refuse them.
bool checkGyroArgs(const std::vector<std::string> &args, std::string *error);

class VirtualGyro {
public:
    VirtualGyro() = default;
    ~VirtualGyro();
    VirtualGyro(const VirtualGyro &) = delete;
    VirtualGyro &operator=(const VirtualGyro &) = delete;

    // Starts the program on COM `port`, `args` passed on after --dir .
    // --port N, and waits, at most 5 s, for its ready line. False and a
    // message when it could not be started, ended early or did not report
    // ready in time (it is then stopped).
    bool start(const std::string &program, int port, const std::vector<std::string> &args,
               std::string *error);

    // Asks it to end (SIGTERM) and waits for it, killing it if it does not
    // end within a few seconds. Returns "" when it ended by itself or on
    // the request, else what went wrong. Does nothing if not started.
    std::string stop();

    // The slave side of its pseudo-terminal, from the ready line.
    const std::string &device() const { return device_; }

private:
    long pid_ = -1;
    int out_ = -1;  // read end of its stdout
    std::string device_;
};

}  // namespace gsim
