// The virtual gyro's end of the wire: a pseudo-terminal whose slave side is
// published as a link DIR/COMn, so the block finds the device by its port
// number.
#pragma once

#include <string>

namespace vgyro {

class PtyLink {
public:
    PtyLink() = default;
    PtyLink(const PtyLink &) = delete;
    PtyLink &operator=(const PtyLink &) = delete;
    ~PtyLink();

    // Opens the pseudo-terminal, sets the slave side raw and publishes the
    // link, replacing only a link whose device has gone. On failure returns
    // false with a message in *error and holds nothing.
    bool open(const std::string &dir, int portNumber, std::string *error);

    // Removes the link (if it is still ours) and closes both sides. Safe to
    // call more than once.
    void close();

    int masterFd() const { return master_; }
    const std::string &slavePath() const { return slavePath_; }
    const std::string &linkName() const { return linkName_; }

private:
    bool openPty(std::string *error);
    bool publish(const std::string &path, std::string *error);

    int master_ = -1;
    // Held for the whole life of the device: a pty master reads EIO once no
    // process holds the slave, which would end the device each time the
    // block closes the port between runs. Never read from it.
    int heldSlave_ = -1;
    std::string slavePath_;
    std::string linkName_;
    std::string linkPath_;
};

}  // namespace vgyro
