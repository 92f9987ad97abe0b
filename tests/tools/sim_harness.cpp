/*
 * Builds the command lines of the child processes the tests run, program path first and the
 * caller's arguments after it in order, and leaves starting and watching them to the shared
 * process helpers.
 */
#include "sim_harness.h"

namespace sim_test {

SimResult runSim(const SimRun &run)
{
    test_support::Child child{{simPath()}, run.cwd, run.timeoutMs};
    child.args.insert(child.args.end(), run.args.begin(), run.args.end());
    child.path = run.path;
    child.stderrOnTerminal = run.stderrOnTerminal;
    child.terminalColumns = run.terminalColumns;
    return test_support::runWatched(child, run.watch);
}

std::vector<std::string> fastArgs(const std::vector<std::string> &more)
{
    // No program name here, since runSim puts it in front.
    std::vector<std::string> args = {"--module", fastModulePath()};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

bool Device::start(const std::string &dir, const std::vector<std::string> &args)
{
    // The folder goes in as --dir; the child's working directory keeps its default, unlike in
    // runSim.
    test_support::Child child{{gyroPath(), "--dir", dir}};
    child.args.insert(child.args.end(), args.begin(), args.end());
    return gyro_.start(child);
}

}  // namespace sim_test
