/*
 * Stands in for the virtual gyro in a build without one: requests that need it fail with a message
 * for the user, while an empty argument list passes, so a run on a real port is not held up.
 */
#include "virtual_gyro.h"

#include "replay.h"

namespace gsim {

bool virtualGyroAvailable()
{
    return false;
}

bool checkGyroArgs(const std::vector<std::string> &args, std::string *error)
{
    if (args.empty()) {
        return true;
    }
    *error = args[0] + " sets up the virtual gyro, which this build does not have";
    return false;
}

// A replay is answered by the virtual gyro.
bool readReplay(const Options &, std::vector<InputSequence> *, std::vector<LoggedOutputs> *,
                std::string *error)
{
    *error = "--replay needs the virtual gyro, which this build does not have";
    return false;
}

VirtualGyro::~VirtualGyro() = default;

bool VirtualGyro::start(const std::string &, int, const std::vector<std::string> &,
                        std::string *error)
{
    *error =
        "the virtual gyro runs only on POSIX systems; give --port N to use the serial port COM N";
    return false;
}

// start() never succeeds here, so there is no child to end, and the empty string reports no
// problem.
std::string VirtualGyro::stop()
{
    return {};
}

}  // namespace gsim
