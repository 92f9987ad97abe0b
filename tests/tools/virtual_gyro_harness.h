// Runs the built virtual-gyro as a child process in a fresh folder and talks
// to it through its COMn link, as the block does.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "child_process.h"
#include "gyro_child.h"
#include "temp_dir.h"
#include "test_files.h"

namespace vgyro_test {

using test_support::TempDir;

// How a run to the end went: its wait status and what it printed.
using Finished = test_support::Outcome;

// Runs the device to its end (for option errors and --help), with a bound.
Finished runToEnd(const std::vector<std::string> &args, const std::string &cwd);

// The device started by a test, stopped when the object goes.
using GyroProcess = test_support::GyroChild;

// The block's side of the wire: the COMn link opened raw.
class Client {
public:
    Client() = default;
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;
    ~Client();

    bool open(const std::string &path);
    void close();
    bool send(const std::string &bytes);

    // Up to and including the first "\n", or what came before `ms` passed.
    std::string readLine(int ms = 3000);
    // Exactly `count` bytes, or what came before `ms` passed.
    std::string readBytes(std::size_t count, int ms = 3000);
    // One read() after the next byte arrives: what the device had sent by
    // then, at most `max` bytes.
    std::string readSome(std::size_t max, int ms = 3000);
    // True when nothing arrives within `ms`.
    bool quietFor(int ms);
    // True when the device's side goes away (hang-up, EOF or EIO) within `ms`.
    bool hangsUpWithin(int ms);

private:
    int fd_ = -1;
};

// Waits (bounded) until the file holds a line equal to `line`.
bool waitForLine(const std::string &path, const std::string &line, int ms = 3000);
using test_support::readLines;

// Twelve hex digits + "\r\n".
inline std::string replyLine(const std::string &digits)
{
    return digits + "\r\n";
}

}  // namespace vgyro_test

#include <gtest/gtest.h>

namespace vgyro_test {

// A device in a fresh folder with its trace there and COM5 opened.
class VirtualGyroTest : public ::testing::Test {
protected:
    std::string tracePath() const { return dir.file("trace.csv"); }

    // Starts the device with exact values (--noise 0) unless `extra` sets
    // the noise itself, and opens COM5.
    void startGyro(std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"--dir",     dir.path(), "--trace",
                                         tracePath(), "--noise",  "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(gyro.start(args, dir.path()));
        ASSERT_TRUE(port.open(dir.file("COM5")));
    }

    // One request line, one reply line.
    std::string exchange(const std::string &command)
    {
        EXPECT_TRUE(port.send(command + "\r\n"));
        return port.readLine();
    }

    TempDir dir;
    GyroProcess gyro;
    Client port;
};

}  // namespace vgyro_test
