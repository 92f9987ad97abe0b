// Both sides of a fresh pseudo-terminal, for the tests' scripted devices,
// for a child's stderr that must be a terminal, and for the benchmarks'
// device. The master is opened, granted and unlocked; the slave is opened
// raw (nothing echoed, no line end translated, no signal characters) with
// O_NOCTTY, so that it never becomes the test's controlling terminal, and
// O_CLOEXEC, so that no program the test runs inherits either side. Each
// side is closed by the object unless it was taken.
#pragma once

#include <string>

namespace test_support {

class PtyPair {
public:
    PtyPair();   // check ok()
    ~PtyPair();  // closes the sides not taken
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    // Both sides were opened (and neither closed or taken since).
    bool ok() const { return master_ >= 0 && slave_ >= 0; }
    int master() const { return master_; }
    int slave() const { return slave_; }
    // The slave's device, /dev/pts/N: what the code under test opens.
    const std::string &slavePath() const { return slavePath_; }

    void closeMaster();
    void closeSlave();
    // The descriptor, now the caller's to close; -1 when it is not open.
    int takeMaster();
    int takeSlave();

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

}  // namespace test_support
