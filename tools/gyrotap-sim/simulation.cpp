#include "simulation.h"

#include <memory>
#include <vector>

namespace gsim {

namespace {

// Run-time request codes, as the host sends them.
const int REQUEST_INITIALISE = 0;  // the initialisation request's flag
const int REQUEST_SAMPLE_TIMES = 101;
const int REQUEST_INITIAL_CONDITIONS = 102;
const int REQUEST_OUTPUTS = 104;
const int REQUEST_UPDATE = 105;
const int REQUEST_TERMINATE = 107;
const int REQUEST_WORK_WIDTHS = 111;
const int REQUEST_START = 117;

struct RequestName {
    int code;
    const char *name;
};

const RequestName REQUEST_NAMES[] = {
    {REQUEST_INITIALISE, "the initialisation request (mdlInitializeSizes)"},
    {REQUEST_SAMPLE_TIMES, "request 101 (mdlInitializeSampleTimes)"},
    {REQUEST_INITIAL_CONDITIONS, "request 102 (mdlInitializeConditions)"},
    {REQUEST_OUTPUTS, "request 104 (mdlOutputs)"},
    {REQUEST_UPDATE, "request 105 (mdlUpdate)"},
    {REQUEST_TERMINATE, "request 107 (mdlTerminate)"},
    {REQUEST_WORK_WIDTHS, "request 111 (mdlSetWorkWidths)"},
    {REQUEST_START, "request 117 (mdlStart)"},
};

std::string requestName(int code)
{
    for (const RequestName &known : REQUEST_NAMES) {
        if (known.code == code) {
            return known.name;
        }
    }
    return "request " + std::to_string(code);
}

// What a gyrotap block must declare for this host to drive it.
const int BLOCK_INPUT_PORTS = 3;
const int BLOCK_OUTPUT_PORTS = 2;
const int BLOCK_DISC_STATES = 1;

// Input and output ports, counted from 0 as the host counts them.
const int INPUT_COMMAND_A = 0;
const int INPUT_COMMAND_B = 1;
const int INPUT_STEP_TIME = 2;
const int OUTPUT_RATE = 0;
const int OUTPUT_ANGLE = 1;

// The host's task identifier for the outputs and update of a block with one
// sample time: sizes word 4 holds it during the request.
const int32_t TASK_ID = 0;

class RunDriver {
public:
    RunDriver(const SimulationPlan &plan, const SimulationEvents &events, long run,
              std::string *error)
        : plan_(plan), events_(events), run_(run), error_(error)
    {
    }

    SimulationEnd run()
    {
        makeBlocks();
        if (!initialiseAll() || !requestAll(REQUEST_SAMPLE_TIMES) ||
            !requestAll(REQUEST_WORK_WIDTHS)) {
            return SimulationEnd::failed;
        }
        bool ok = startAll() && (interrupted_ || requestAll(REQUEST_INITIAL_CONDITIONS)) &&
                  (interrupted_ || playSteps());
        if (!ok) {
            terminateAfterError();
        } else {
            // After the last step, or the step that a stop came in: every
            // started block ends its run as it would at the end.
            ok = requestStarted(REQUEST_TERMINATE);
        }
        if (events_.runEnded && started_ > 0) {
            events_.runEnded(run_, ok && !interrupted_);
        }
        if (!ok) {
            return SimulationEnd::failed;
        }
        return interrupted_ ? SimulationEnd::interrupted : SimulationEnd::completed;
    }

private:
    void makeBlocks()
    {
        // Fresh records every run, as the host makes them anew when it
        // compiles the model; the module stays loaded, and with it the
        // link's state.
        blocks_.clear();
        for (long i = 0; i < plan_.instances; ++i) {
            const mxArray *parameter = plan_.parameters[static_cast<std::size_t>(i)];
            blocks_.push_back(std::make_unique<host::HandoverRecord>(
                plan_.blockName, std::vector<const mxArray *>{parameter}));
        }
    }

    bool initialiseAll()
    {
        for (std::size_t i = 0; i < blocks_.size(); ++i) {
            host::CallOutcome outcome = host::initialise(plan_.mexFunction, *blocks_[i]);
            if (!check(i, REQUEST_INITIALISE, outcome) || !checkDeclaration(i)) {
                return false;
            }
        }
        return true;
    }

    bool requestAll(int code)
    {
        for (std::size_t i = 0; i < blocks_.size(); ++i) {
            if (!request(i, code)) {
                return false;
            }
        }
        return true;
    }

    bool requestStarted(int code)
    {
        for (std::size_t i = 0; i < started_; ++i) {
            if (!request(i, code)) {
                return false;
            }
        }
        return true;
    }

    bool stopRequested()
    {
        if (!interrupted_ && events_.stopRequested && events_.stopRequested()) {
            interrupted_ = true;
        }
        return interrupted_;
    }

    bool startAll()
    {
        for (std::size_t i = 0; i < blocks_.size(); ++i) {
            if (stopRequested()) {
                return true;
            }
            long instance = static_cast<long>(i) + 1;
            if (events_.startBegins) {
                events_.startBegins(run_, instance);
            }
            started_ = i + 1;
            bool ok = request(i, REQUEST_START);
            if (events_.startEnded) {
                events_.startEnded(run_, instance);
            }
            if (!ok) {
                return false;
            }
        }
        return true;
    }

    bool playSteps()
    {
        if (events_.stepsBegin) {
            events_.stepsBegin(run_);
        }
        bool ok = playEachStep();
        if (events_.stepsEnded) {
            events_.stepsEnded(run_);
        }
        return ok;
    }

    bool playEachStep()
    {
        const InputSequence &inputs = plan_.inputsOf(run_);
        long steps = inputs.size();
        for (long k = 0; k < steps; ++k) {
            if (stopRequested()) {
                return true;
            }
            StepInput input = inputs.at(k);
            for (std::size_t i = 0; i < blocks_.size(); ++i) {
                host::HandoverRecord &block = *blocks_[i];
                *block.input(INPUT_COMMAND_A) = input.commandA;
                *block.input(INPUT_COMMAND_B) = input.commandB;
                *block.input(INPUT_STEP_TIME) = input.stepTime;
                if (!request(i, REQUEST_OUTPUTS) || !request(i, REQUEST_UPDATE)) {
                    return false;
                }
                if (events_.row) {
                    Row row;
                    row.run = run_;
                    row.instance = static_cast<long>(i) + 1;
                    row.step = k;
                    row.input = input;
                    row.rate = *block.output(OUTPUT_RATE);
                    row.angle = *block.output(OUTPUT_ANGLE);
                    row.state = block.discStates()[0];
                    events_.row(row);
                }
            }
            if (events_.stepDone) {
                events_.stepDone(run_, k + 1);
            }
        }
        return true;
    }

    // The host ends a run that failed after its start with the terminate
    // request of every block it started, so the block can reset its state.
    // Their outcome is not looked at: the run has already failed.
    void terminateAfterError()
    {
        for (std::size_t i = 0; i < started_; ++i) {
            host::callRunTimeRequest(plan_.mexFunction, blocks_[i]->record(), REQUEST_TERMINATE);
        }
    }

    bool request(std::size_t i, int code)
    {
        host::HandoverRecord &block = *blocks_[i];
        block.setRequestArgument(TASK_ID);
        host::CallOutcome outcome =
            host::callRunTimeRequest(plan_.mexFunction, block.record(), code);
        return check(i, code, outcome);
    }

    // The host's reading of a request's outcome.
    bool check(std::size_t i, int code, const host::CallOutcome &outcome)
    {
        const host::HandoverRecord &block = *blocks_[i];
        if (outcome.raised) {
            *error_ = "Error using gyrotap: " + outcome.error.text;
            if (!outcome.error.identifier.empty()) {
                *error_ += " (" + outcome.error.identifier + ")";
            }
        } else if (block.errorStatus() != nullptr) {
            *error_ = "Error in '" + plan_.blockName +
                      "': " + host::describeErrorStatus(block.errorStatus());
        } else {
            return true;
        }
        *error_ += "\nreported by " + requestName(code) + where(i);
        return false;
    }

    bool checkDeclaration(std::size_t i)
    {
        const host::HandoverRecord &block = *blocks_[i];
        int inputs = block.sizesWord(SS_SIZE_NUM_INPUT_PORTS);
        int outputs = block.sizesWord(SS_SIZE_NUM_OUTPUT_PORTS);
        int states = block.sizesWord(SS_SIZE_NUM_DISC_STATES);
        if (inputs >= BLOCK_INPUT_PORTS && outputs >= BLOCK_OUTPUT_PORTS &&
            states >= BLOCK_DISC_STATES) {
            return true;
        }
        *error_ = "the module declared " + std::to_string(inputs) + " input ports, " +
                  std::to_string(outputs) + " output ports and " + std::to_string(states) +
                  " discrete states; a gyrotap block has 3, 2 and 1\nafter " +
                  requestName(REQUEST_INITIALISE) + where(i);
        return false;
    }

    std::string where(std::size_t i) const
    {
        std::string text = ", run " + std::to_string(run_);
        if (plan_.instances > 1) {
            text += ", instance " + std::to_string(i + 1);
        }
        return text;
    }

    const SimulationPlan &plan_;
    const SimulationEvents &events_;
    long run_;
    std::string *error_;
    std::vector<std::unique_ptr<host::HandoverRecord>> blocks_;
    std::size_t started_ = 0;  // instances sent the start request
    bool interrupted_ = false;
};

}  // namespace

SimulationEnd simulate(const SimulationPlan &plan, const SimulationEvents &events,
                       std::string *error)
{
    for (long run = 1; run <= plan.runs; ++run) {
        if (events.stopRequested && events.stopRequested()) {
            return SimulationEnd::interrupted;
        }
        RunDriver driver(plan, events, run, error);
        SimulationEnd end = driver.run();
        if (end != SimulationEnd::completed) {
            return end;
        }
    }
    return SimulationEnd::completed;
}

namespace {

// The classes a dialog parameter can be made in: int8 first, the block's.
struct ParameterClass {
    const char *name;
    host::Array (*make)(int port);
};
const ParameterClass PARAMETER_CLASSES[] = {
    {"int8", [](int port) { return host::makeInt8(static_cast<int8_t>(port)); }},
    {"double", [](int port) { return host::makeDouble(port); }},
    {"single", [](int port) { return host::makeNumeric(mxSINGLE_CLASS, port); }},
    {"int16", [](int port) { return host::makeNumeric(mxINT16_CLASS, port); }},
    {"uint8", [](int port) { return host::makeNumeric(mxUINT8_CLASS, port); }},
    {"logical", [](int port) { return host::makeLogical(port != 0); }},
    {"char", [](int port) { return host::makeChar(std::to_string(port)); }},
};

}  // namespace

bool isDialogParameterClass(const std::string &className)
{
    for (const ParameterClass &known : PARAMETER_CLASSES) {
        if (className == known.name) {
            return true;
        }
    }
    return false;
}

host::Array makeDialogParameter(const std::string &className, int port)
{
    for (const ParameterClass &known : PARAMETER_CLASSES) {
        if (className == known.name) {
            return known.make(port);
        }
    }
    return PARAMETER_CLASSES[0].make(port);
}

}  // namespace gsim
