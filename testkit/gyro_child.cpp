/*
 * Starts the virtual gyro in the background and takes the slave path from the third word of its
 * ready line.
 */
#include "gyro_child.h"

#include <sstream>

#include "programs.h"

namespace test_support {

bool GyroChild::start(const Child &child, int readyMs)
{
    if (!process_.start(child)) {
        return false;
    }
    ready_ = process_.readLine(readyMs);
    std::istringstream words(ready_);
    std::string ready, name;
    words >> ready >> name >> slave_;
    // On a first start, a line of fewer than three words leaves slave_ empty.
    return ready == "ready" && !slave_.empty();
}

bool GyroChild::start(const std::vector<std::string> &args, const std::string &cwd, int readyMs)
{
    Child child{{gyroPath()}, cwd};
    child.args.insert(child.args.end(), args.begin(), args.end());
    return start(child, readyMs);
}

}  // namespace test_support
