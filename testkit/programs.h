// The programs and modules built in this tree, where the tests run them
// from. One definition of each, for every group of tests (programs.cpp,
// built by tests/CMakeLists.txt, which knows the targets).
#pragma once

namespace test_support {

const char *simPath();              // gyrotap-sim
const char *checkPath();            // gyrotap-check
const char *gyroPath();             // virtual-gyro
const char *holderPath();           // port_holder, a program that holds a port
const char *realModulePath();       // the module as delivered
const char *fastModulePath();       // the module whose start sleeps cost nothing
const char *recordingModulePath();  // the real block with a link that records what it was handed
const char *libmxPath();            // the stand-in host's libraries, which a module loads
const char *libmexPath();

}  // namespace test_support
