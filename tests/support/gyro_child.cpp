/*
 * Starts a child and takes its slave path from one line it prints.
 */
#include "gyro_child.h"

#include <sstream>

namespace test_support {

bool GyroChild::start(const Child &child, int readyMs)
{
    if (!process_.start(child)) {
        return false;
    }
    std::istringstream words(process_.readLine(readyMs));
    std::string ready, name;
    // The second word is read only to reach the path.
    words >> ready >> name >> slave_;
    return ready == "ready" && !slave_.empty();
}

}  // namespace test_support
