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

// Used for error messages alone; a code not listed here is shown by its number.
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

// One run: its blocks and how far it got.
struct RunDriver {
    const SimulationPlan &plan;
    SimulationEvents &events;
    long number;  // of the run, from 1
    std::string *error;
    std::vector<std::unique_ptr<host::HandoverRecord>> blocks = {};
    std::size_t started = 0;  // instances sent the start request
    bool interrupted = false;

    SimulationEnd run()
    {
        // Fresh records every run, as the host makes them anew when it
        // compiles the model; the module stays loaded, and with it the
        // link's state.
        for (const mxArray *parameter : plan.parameters) {
            blocks.push_back(std::make_unique<host::HandoverRecord>(
                plan.blockName, std::vector<const mxArray *>{parameter}));
        }
        if (!initialiseAll() || !requestFirst(blocks.size(), REQUEST_SAMPLE_TIMES) ||
            !requestFirst(blocks.size(), REQUEST_WORK_WIDTHS)) {
            return SimulationEnd::failed;
        }
        bool ok = startAll() &&
                  (interrupted || requestFirst(blocks.size(), REQUEST_INITIAL_CONDITIONS)) &&
                  (interrupted || playSteps());
        if (!ok) {
            terminateAfterError();
        } else {
            // After the last step, or the step that a stop came in: every
            // started block ends its run as it would at the end.
            ok = requestFirst(started, REQUEST_TERMINATE);
        }
        if (started > 0) {
            events.runEnded(number, ok && !interrupted);
        }
        if (!ok) {
            return SimulationEnd::failed;
        }
        return interrupted ? SimulationEnd::interrupted : SimulationEnd::completed;
    }

    bool initialiseAll()
    {
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            host::CallOutcome outcome = host::initialise(plan.mexFunction, *blocks[i]);
            if (!check(i, REQUEST_INITIALISE, outcome) || !checkDeclaration(i)) {
                return false;
            }
        }
        return true;
    }

    // The request to the first `count` blocks in order, until one fails.
    bool requestFirst(std::size_t count, int code)
    {
        for (std::size_t i = 0; i < count; ++i) {
            if (!request(i, code)) {
                return false;
            }
        }
        return true;
    }

    bool stopRequested()
    {
        interrupted = interrupted || events.stopRequested();
        return interrupted;
    }

    bool startAll()
    {
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (stopRequested()) {
                return true;
            }
            long instance = static_cast<long>(i) + 1;
            events.startBegins(number, instance);
            started = i + 1;
            bool ok = request(i, REQUEST_START);
            events.startEnded(number, instance);
            if (!ok) {
                return false;
            }
        }
        return true;
    }

    bool playSteps()
    {
        events.stepsBegin(number);
        bool ok = playEachStep();
        events.stepsEnded(number);
        return ok;
    }

    bool playEachStep()
    {
        const InputSequence &inputs = plan.inputsOf(number);
        for (long k = 0; k < inputs.size(); ++k) {
            if (stopRequested()) {
                return true;
            }
            StepInput input = inputs.at(k);
            for (std::size_t i = 0; i < blocks.size(); ++i) {
                host::HandoverRecord &block = *blocks[i];
                *block.input(INPUT_COMMAND_A) = input.commandA;
                *block.input(INPUT_COMMAND_B) = input.commandB;
                *block.input(INPUT_STEP_TIME) = input.stepTime;
                if (!request(i, REQUEST_OUTPUTS) || !request(i, REQUEST_UPDATE)) {
                    return false;
                }
                events.row({number, static_cast<long>(i) + 1, k, input, *block.output(OUTPUT_RATE),
                            *block.output(OUTPUT_ANGLE), block.discStates()[0]});
            }
            events.stepDone(number, k + 1);
        }
        return true;
    }

    // The host ends a run that failed after its start with the terminate
    // request of every block it started, so the block can reset its state.
    // Their outcome is not looked at: the run has already failed.
    void terminateAfterError()
    {
        for (std::size_t i = 0; i < started; ++i) {
            host::callRunTimeRequest(plan.mexFunction, blocks[i]->record(), REQUEST_TERMINATE);
        }
    }

    bool request(std::size_t i, int code)
    {
        blocks[i]->setRequestArgument(TASK_ID);
        return check(i, code,
                     host::callRunTimeRequest(plan.mexFunction, blocks[i]->record(), code));
    }

    // The host's reading of a request's outcome.
    bool check(std::size_t i, int code, const host::CallOutcome &outcome)
    {
        const char *status = blocks[i]->errorStatus();
        if (outcome.raised) {
            *error = "Error using gyrotap: " + outcome.error.text;
            if (!outcome.error.identifier.empty()) {
                *error += " (" + outcome.error.identifier + ")";
            }
        } else if (status != nullptr) {
            *error = "Error in '" + plan.blockName + "': " + host::describeErrorStatus(status);
        } else {
            return true;
        }
        *error += "\nreported by " + requestName(code) + where(i);
        return false;
    }

    bool checkDeclaration(std::size_t i)
    {
        const host::HandoverRecord &block = *blocks[i];
        int inputs = block.sizesWord(SS_SIZE_NUM_INPUT_PORTS);
        int outputs = block.sizesWord(SS_SIZE_NUM_OUTPUT_PORTS);
        int states = block.sizesWord(SS_SIZE_NUM_DISC_STATES);
        if (inputs >= BLOCK_INPUT_PORTS && outputs >= BLOCK_OUTPUT_PORTS &&
            states >= BLOCK_DISC_STATES) {
            return true;
        }
        *error = "the module declared " + std::to_string(inputs) + " input ports, " +
                 std::to_string(outputs) + " output ports and " + std::to_string(states) +
                 " discrete states; a gyrotap block has 3, 2 and 1\nafter " +
                 requestName(REQUEST_INITIALISE) + where(i);
        return false;
    }

    std::string where(std::size_t i) const
    {
        std::string text = ", run " + std::to_string(number);
        if (plan.parameters.size() > 1) {
            text += ", instance " + std::to_string(i + 1);
        }
        return text;
    }
};

}  // namespace

SimulationEnd simulate(const SimulationPlan &plan, SimulationEvents &events, std::string *error)
{
    for (long run = 1; run <= plan.runs; ++run) {
        if (events.stopRequested()) {
            return SimulationEnd::interrupted;
        }
        SimulationEnd end = RunDriver{plan, events, run, error}.run();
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

const ParameterClass *parameterClass(const std::string &className)
{
    for (const ParameterClass &known : PARAMETER_CLASSES) {
        if (className == known.name) {
            return &known;
        }
    }
    return nullptr;
}

}  // namespace

bool isDialogParameterClass(const std::string &className)
{
    return parameterClass(className) != nullptr;
}

host::Array makeDialogParameter(const std::string &className, int port)
{
    const ParameterClass *known = parameterClass(className);
    return (known != nullptr ? known : &PARAMETER_CLASSES[0])->make(port);
}

}  // namespace gsim
