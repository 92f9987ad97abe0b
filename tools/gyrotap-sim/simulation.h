// Drives a loaded gyrotap module through whole runs, making the requests
// the host makes and in the host's order:
//
//   for every instance: initialisation request (flag 0, the handover array)
//   for every instance: 101 sample times
//   for every instance: 111 work widths
//   for every instance: 117 start
//   for every instance: 102 initial conditions
//   at every step, for every instance in order: 104 outputs, 105 update
//   for every instance: 107 terminate
//
// After every request the root's error status is read, as the host reads it
// once a method has returned; a status that is set, or an error the module
// raised, stops the simulation as the host stops it. A stop that the user
// asks for is taken before a start request or a step, never inside one:
// the blocks that were started get their terminate request, as at the end.
#pragma once

#include <string>
#include <vector>

#include "host_api.h"
#include "inputs.h"

namespace gsim {

// One instance's values at the end of one step.
struct Row {
    long run = 1;       // from 1
    long instance = 1;  // from 1
    long step = 0;      // from 0
    StepInput input;
    double rate = 0.0;
    double angle = 0.0;
    double state = 0.0;  // the discrete state after the step's update
};

struct SimulationPlan {
    host::MexFunction mexFunction = nullptr;
    std::string blockName = "gyrotap";
    // Each instance's one dialog parameter, in order.
    std::vector<const mxArray *> parameters;
    long runs = 1;
    // The inputs of every run, or with runInputs those of each run in turn
    // (a replay's runs, as its log holds them).
    const InputSequence *inputs = nullptr;
    const std::vector<InputSequence> *runInputs = nullptr;

    const InputSequence &inputsOf(long run) const
    {
        return runInputs != nullptr ? (*runInputs)[(std::size_t)(run - 1)] : *inputs;
    }
};

// What the caller hears of while a simulation goes on, and whether it wants
// the simulation to stop.
class SimulationEvents {
public:
    virtual void row(const Row &row) = 0;
    // Around each start request, which may block for seconds.
    virtual void startBegins(long run, long instance) = 0;
    virtual void startEnded(long run, long instance) = 0;
    // Around the steps of a run; after every step, once every instance
    // has made it, with the number of steps done.
    virtual void stepsBegin(long run) = 0;
    virtual void stepDone(long run, long stepsDone) = 0;
    virtual void stepsEnded(long run) = 0;
    // When a run has ended, completed or not, once its start request was
    // made.
    virtual void runEnded(long run, bool completed) = 0;
    // Asked before each start request and each step.
    virtual bool stopRequested() = 0;

protected:
    ~SimulationEvents() = default;
};

enum class SimulationEnd {
    completed,
    failed,       // the block reported or raised an error; *error says it
    interrupted,  // stopRequested said so
};

// Runs the plan until it is done, an error stops it or a stop is asked for.
SimulationEnd simulate(const SimulationPlan &plan, SimulationEvents &events, std::string *error);

// The block's dialog parameter: `className` "int8" gives the int8 scalar
// the block expects; the others are for seeing the block refuse one.
host::Array makeDialogParameter(const std::string &className, int port);
// Whether makeDialogParameter() knows the class.
bool isDialogParameterClass(const std::string &className);

}  // namespace gsim
