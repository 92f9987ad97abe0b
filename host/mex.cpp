// libmex of the stand-in host: the functions "message" and "error" of the
// host's language, and the trap through which an error raised inside a
// module's mexFunction reaches the host's caller.
//
// Unwinding. "error" never returns to the module: it jumps back to the
// trap that mexHostCall set just before calling the module. Between the two
// lie only the module's frames (plain procedural code, nothing to destroy)
// and this file's mexCallMATLABWithObject, which holds no object with a
// destructor at the jump: everything that needs one is done in functions
// that have returned before it. Trap and jump are both in this library, so
// the buffer's layout is always the one this compiler made.
//
// On Windows the pair is GCC's own __builtin_setjmp/__builtin_longjmp,
// which restore registers and nothing else. The C runtime's longjmp there
// unwinds frame by frame through the system's exception dispatch, across a
// module DLL and this DLL that each carry their own static copy of the
// compiler runtime; there is nothing to unwind, so the plain jump is the
// one with fewer ways to go wrong. Elsewhere the standard pair serves (and
// sanitizers know it).

#include "mex_host.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

#if defined(_WIN32)
typedef void *TrapBuffer[5];
#define TRAP_SET(buffer) __builtin_setjmp(buffer)
#define TRAP_JUMP(buffer) __builtin_longjmp(buffer, 1)
#else
typedef std::jmp_buf TrapBuffer;
#define TRAP_SET(buffer) setjmp(buffer)
#define TRAP_JUMP(buffer) std::longjmp(buffer, 1)
#endif

struct Argument {
    int kind = MEX_HOST_ARGUMENT_OTHER;
    std::string text;
    double number = 0.0;
};

// What "message" makes and "error" raises.
struct Message {
    std::string identifier;
    std::vector<Argument> arguments;  // as given to "message", identifier first
    std::string text;
};

TrapBuffer *activeTrap = nullptr;
bool errorReturns = false;

Message &lastError()
{
    static Message *m = new Message;
    return *m;
}

bool &errorRaised()
{
    static bool raised = false;
    return raised;
}

std::string textOf(const mxArray *a)
{
    std::string text;
    const mxChar *chars = static_cast<const mxChar *>(mxGetData(a));
    size_t n = mxGetNumberOfElements(a);
    for (size_t i = 0; chars != nullptr && i < n; ++i) {
        text.push_back(static_cast<char>(chars[i] & 0xFF));
    }
    return text;
}

Argument argumentOf(const mxArray *a)
{
    Argument arg;
    if (a == nullptr) {
        return arg;
    }
    if (mxIsChar(a)) {
        arg.kind = MEX_HOST_ARGUMENT_TEXT;
        arg.text = textOf(a);
    } else if (mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a) &&
               mxGetNumberOfElements(a) == 1) {
        arg.kind = MEX_HOST_ARGUMENT_NUMBER;
        arg.number = *mxGetPr(a);
    }
    return arg;
}

std::string shownAs(const Argument &arg)
{
    if (arg.kind == MEX_HOST_ARGUMENT_TEXT) {
        return arg.text;
    }
    if (arg.kind == MEX_HOST_ARGUMENT_NUMBER) {
        char number[64];
        std::snprintf(number, sizeof number, "%.17g", arg.number);
        return number;
    }
    return "?";
}

// The host's readable texts for the identifiers it knows; {1}, {2} stand
// for the arguments after the identifier.
struct MessageText {
    const char *identifier;
    const char *text;
};

const MessageText messageTexts[] = {
    {"Simulink:SFunctions:SimStructTooFewRHSArguments",
     "{1} must be called with at least {2} right-hand arguments."},
    {"Simulink:SFunctions:SimStructTooManyLHSArguments",
     "{1} returns at most one left-hand argument."},
    {"Simulink:SFunctions:SimStructForthRHSArgIsNotInteger",
     "The fourth right-hand argument of {1} must be a real integer scalar: the request flag."},
    {"Simulink:SFunctions:SimStructInvalidFlagPassedToSfcn",
     "{1} was called with a request flag it does not serve; from the command line, flag 0 "
     "asks for the block's sizes."},
    {"Simulink:SFunctions:SimStructSFunctionNameMismatch",
     "The S-function \"{1}\" was handed the block record of S-function \"{2}\"."},
};

std::string readableText(const std::string &identifier, const std::vector<Argument> &arguments)
{
    for (const MessageText &known : messageTexts) {
        if (identifier != known.identifier) {
            continue;
        }
        std::string text;
        for (const char *p = known.text; *p != '\0'; ++p) {
            if (p[0] == '{' && p[1] >= '1' && p[1] <= '9' && p[2] == '}') {
                size_t index = static_cast<size_t>(p[1] - '0');
                text += index < arguments.size() ? shownAs(arguments[index]) : "";
                p += 2;
            } else {
                text.push_back(*p);
            }
        }
        return text;
    }
    std::string text = identifier.empty() ? "error" : identifier;
    for (size_t i = 1; i < arguments.size(); ++i) {
        text += i == 1 ? ": " : ", ";
        text += shownAs(arguments[i]);
    }
    return text;
}

void releaseMessage(void *payload)
{
    delete static_cast<Message *>(payload);
}

int callMessage(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[])
{
    Message *message = new Message;
    for (int i = 0; i < nrhs; ++i) {
        message->arguments.push_back(argumentOf(prhs[i]));
    }
    if (!message->arguments.empty() && message->arguments[0].kind == MEX_HOST_ARGUMENT_TEXT) {
        message->identifier = message->arguments[0].text;
    }
    message->text = readableText(message->identifier, message->arguments);
    mxArray *object = mxHostCreateObject(message, releaseMessage);
    if (nlhs >= 1 && plhs != nullptr) {
        plhs[0] = object;
    }
    return 0;
}

// Keeps what "error" was given, in storage that outlives the call.
void recordError(int nrhs, mxArray *prhs[])
{
    Message &error = lastError();
    error = Message();
    const mxArray *given = nrhs >= 1 ? prhs[0] : nullptr;
    const Message *message =
        given != nullptr ? static_cast<const Message *>(mxHostGetObject(given)) : nullptr;
    if (message != nullptr) {
        error = *message;
    } else if (given != nullptr && mxIsChar(given)) {
        error.text = textOf(given);
    } else {
        error.text = "error";
    }
    errorRaised() = true;
}

void recordUndefinedFunction(const char *name)
{
    Message &error = lastError();
    error = Message();
    error.identifier = "MATLAB:UndefinedFunction";
    error.text = std::string("Undefined function '") + (name != nullptr ? name : "") + "'.";
    errorRaised() = true;
}

// Leaves for the trap. With no call running there is no one to report to:
// the host stops, as it would on an error outside any command.
int raiseRecordedError()
{
    if (errorReturns) {
        return 1;
    }
    if (activeTrap == nullptr) {
        std::fprintf(stderr, "error outside a call: %s\n", lastError().text.c_str());
        std::abort();
    }
    TRAP_JUMP(*activeTrap);
}

const Argument *argumentAt(int i)
{
    const std::vector<Argument> &arguments = lastError().arguments;
    if (i < 0 || static_cast<size_t>(i) >= arguments.size()) {
        return nullptr;
    }
    return &arguments[static_cast<size_t>(i)];
}

}  // namespace

extern "C" {

int mexCallMATLABWithObject(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[],
                            const char *fcn_name)
{
    if (fcn_name != nullptr && std::strcmp(fcn_name, "message") == 0) {
        return callMessage(nlhs, plhs, nrhs, prhs);
    }
    if (fcn_name != nullptr && std::strcmp(fcn_name, "error") == 0) {
        recordError(nrhs, prhs);
    } else {
        recordUndefinedFunction(fcn_name);
    }
    return raiseRecordedError();
}

int mexHostCall(mexFunctionFn fn, int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    if (activeTrap != nullptr) {
        return -1;
    }
    lastError() = Message();
    errorRaised() = false;
    int keepCount = nlhs < 0 ? 0 : (nlhs > 1 ? nlhs : 1);

    mxHostBeginCall();
    TrapBuffer trap;
    activeTrap = &trap;
    int raised = 0;
    if (TRAP_SET(trap) == 0) {
        fn(nlhs, plhs, nrhs, prhs);
    } else {
        raised = 1;
    }
    activeTrap = nullptr;

    if (raised != 0) {
        // A failed command hands nothing back.
        for (int i = 0; i < keepCount; ++i) {
            plhs[i] = nullptr;
        }
        keepCount = 0;
    }
    mxHostEndCall(plhs, keepCount);
    return raised;
}

int mexHostErrorRaised(void)
{
    return errorRaised() ? 1 : 0;
}

const char *mexHostErrorIdentifier(void)
{
    return lastError().identifier.c_str();
}

const char *mexHostErrorText(void)
{
    return lastError().text.c_str();
}

int mexHostErrorArgumentCount(void)
{
    return static_cast<int>(lastError().arguments.size());
}

int mexHostErrorArgumentKind(int i)
{
    const Argument *arg = argumentAt(i);
    return arg != nullptr ? arg->kind : MEX_HOST_ARGUMENT_OTHER;
}

const char *mexHostErrorArgumentText(int i)
{
    const Argument *arg = argumentAt(i);
    return arg != nullptr ? arg->text.c_str() : "";
}

double mexHostErrorArgumentNumber(int i)
{
    const Argument *arg = argumentAt(i);
    return arg != nullptr ? arg->number : 0.0;
}

void mexHostSetErrorReturns(int returns)
{
    errorReturns = returns != 0;
}

}  // extern "C"
