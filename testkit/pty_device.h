// A scripted serial device on a pseudo-terminal, for tests of anything that
// talks to a serial port.
//
// The code under test opens the slave side (through a COMn link made by
// linkAs, or by slavePath()); the test plays the device on the master side:
//
//   PtyDevice device;
//   ASSERT_TRUE(device.ok());
//   device.linkAs(folder, 5);                 // folder/COM5 -> /dev/pts/N
//   device.send("00830001FFB8\r\n");         // queue a reply
//   ... code under test writes and reads COM5 ...
//   EXPECT_EQ(device.receive(3), "7\r\n");   // what it sent
//
// or answers line by line from a background thread while the code under
// test blocks (as a port setup does while it waits for the greeting reply):
//
//   device.startResponder([](const std::string &line) {
//       return line == "***\r\n" ? std::string("OK\r\n") : std::string("00830001FFB8\r\n");
//   });
//   ... code under test ...
//   device.stopResponder();
//   EXPECT_EQ(device.received(), "***\r\n7\r\n");
//
// The device keeps a slave descriptor of its own for its whole life, so the
// master never sees the end-of-file/EIO that a pty gives once no process
// holds the slave: the code under test may close and reopen the port freely.
// The slave starts in raw mode, so nothing is echoed or translated before the
// code under test applies its own settings.
//
// Every wait has a time-out, so a broken test fails instead of hanging.
// Not copyable; one object per device.
#pragma once

#include <stddef.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "pty_pair.h"

class PtyDevice {
public:
    // Called by the responder for each line the device receives (the bytes
    // up to and including a line feed); returns the bytes to send back, ""
    // for none. May call hangUp() to make the device go away.
    using Script = std::function<std::string(const std::string &line)>;

    PtyDevice();   // opens the pty; check ok()
    ~PtyDevice();  // stops the responder, closes both sides, removes the link
    PtyDevice(const PtyDevice &) = delete;
    PtyDevice &operator=(const PtyDevice &) = delete;

    bool ok() const { return pty_.ok(); }
    const std::string &slavePath() const { return pty_.slavePath(); }
    // The device's own slave descriptor: for inspecting the line settings
    // (tcgetattr) or the exclusive flag (TIOCGEXCL) the code under test set.
    int slaveFd() const { return pty_.slave(); }

    // Makes folder/COM<portNumber> a symbolic link to the slave, replacing
    // what was there. Returns the link's path, "" on failure. The link is
    // removed by the destructor.
    std::string linkAs(const std::string &folder, int portNumber);

    // Sends bytes to the code under test. False when they could not all be
    // written within timeoutMs, or the device has hung up.
    bool send(const std::string &bytes, int timeoutMs = 1000);

    // Reads what the code under test wrote: waits up to timeoutMs in all for
    // `count` bytes and returns what came (shorter on time-out).
    std::string receive(size_t count, int timeoutMs = 1000);

    // Reads whatever arrives until nothing has come for quietMs.
    std::string drain(int quietMs = 50);

    // Answers each received line with script(line) from a background
    // thread, until stopResponder() (or the destructor, or a hang-up). Do not
    // call receive() or drain() while it runs.
    void startResponder(Script script);
    void stopResponder();

    // Every byte the device has received so far, through the responder or
    // receive()/drain().
    std::string received() const;
    // Waits up to timeoutMs until at least `count` bytes have been received
    // by the responder. True when they have.
    bool waitReceived(size_t count, int timeoutMs) const;

    // The device goes away: closes the master side, so the slave hangs up
    // (reads there see end of file and POLLHUP, writes fail with EIO). From
    // within a script the responder stops once the script returns.
    void hangUp();

private:
    void respond(Script script);
    void record(const std::string &bytes);
    int master() const { return pty_.master(); }

    test_support::PtyPair pty_;
    std::string linkPath_;

    std::thread responder_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> hangUpRequested_{false};

    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::string received_;
};
