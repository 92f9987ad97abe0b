#include "virtual_gyro.h"

namespace gsim {

VirtualGyro::~VirtualGyro() = default;

bool VirtualGyro::start(const GyroLaunch &, std::string *error)
{
    *error = "the virtual gyro runs only on POSIX systems; give --port N to use the serial port COM N";
    return false;
}

std::string VirtualGyro::stop()
{
    return {};
}

}  // namespace gsim
