/*
 * Turns paths that the build supplies as macros into functions, so only this source needs the
 * definitions; an undefined macro stops its compilation, and the callers get string literals they
 * must not free.
 */
#include "programs.h"

namespace test_support {

const char *simPath()
{
    return GYROTAP_SIM_PATH;
}

const char *checkPath()
{
    return GYROTAP_CHECK_PATH;
}

const char *gyroPath()
{
    return VIRTUAL_GYRO_PATH;
}

const char *holderPath()
{
    return PORT_HOLDER_PATH;
}

const char *realModulePath()
{
    return GYROTAP_REAL_MODULE_PATH;
}

const char *fastModulePath()
{
    return GYROTAP_FAST_MODULE_PATH;
}

const char *recordingModulePath()
{
    return GYROTAP_RECORDING_MODULE_PATH;
}

const char *libmxPath()
{
    return GYROTAP_LIBMX_PATH;
}

const char *libmexPath()
{
    return GYROTAP_LIBMEX_PATH;
}

}  // namespace test_support
