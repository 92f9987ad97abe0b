// A device on a pseudo-terminal that answers at once: a thread blocked in
// read() on the master side answers each line the moment it arrives, with
// one write (the greeting with a short line, every other line with one
// reply of twelve hex digits and CR LF). It keeps a slave descriptor of its
// own, so the code under test may close and reopen the port, and another
// program may take it in turn.
#pragma once

#include <string>
#include <thread>

#include "pty_pair.h"

class InstantDevice {
public:
    static constexpr const char *REPLY = "00830001FFB8\r\n";

    InstantDevice();   // check ok()
    ~InstantDevice();  // stops the thread, closes both sides, removes the link
    InstantDevice(const InstantDevice &) = delete;
    InstantDevice &operator=(const InstantDevice &) = delete;

    bool ok() const { return pty_.ok(); }
    const std::string &slavePath() const { return pty_.slavePath(); }
    // Makes folder/COM<port> a symbolic link to the slave side.
    bool linkAs(const std::string &folder, int port);

private:
    void answer();

    test_support::PtyPair pty_;
    std::string linkPath_;
    std::thread thread_;
};
