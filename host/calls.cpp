// Calls into a loaded module, made the way the host makes them: through
// libmex's trap, so that an error the module raises comes back as a
// CallOutcome and what the module took during the call is released.

#include <algorithm>

#include "host_api.h"
#include "mex_host.h"

namespace host {

namespace {

MexError takeLastError()
{
    MexError error;
    error.identifier = mexHostErrorIdentifier();
    error.text = mexHostErrorText();
    int count = mexHostErrorArgumentCount();
    for (int i = 0; i < count; ++i) {
        MessageArgument arg;
        switch (mexHostErrorArgumentKind(i)) {
        case MEX_HOST_ARGUMENT_TEXT:
            arg.kind = MessageArgument::Text;
            arg.text = mexHostErrorArgumentText(i);
            break;
        case MEX_HOST_ARGUMENT_NUMBER:
            arg.kind = MessageArgument::Number;
            arg.number = mexHostErrorArgumentNumber(i);
            break;
        default:
            arg.kind = MessageArgument::Other;
            break;
        }
        error.arguments.push_back(arg);
    }
    return error;
}

CallOutcome call(MexFunction fn, int nlhs, std::vector<mxArray *> &plhs,
                 const std::vector<const mxArray *> &rhs)
{
    CallOutcome outcome;
    std::vector<const mxArray *> prhs(rhs);
    int rc = mexHostCall(fn, nlhs, plhs.data(), static_cast<int>(prhs.size()),
                         prhs.empty() ? nullptr : prhs.data());
    if (rc < 0) {
        outcome.raised = true;
        outcome.error.identifier = "host:NestedCall";
        outcome.error.text = "A module was called from within a call.";
        return outcome;
    }
    if (rc != 0 || mexHostErrorRaised() != 0) {
        outcome.raised = true;
        outcome.error = takeLastError();
    }
    return outcome;
}

}  // namespace

CallOutcome callMexFunction(MexFunction fn, int nlhs, const std::vector<const mxArray *> &rhs)
{
    size_t slots = static_cast<size_t>(std::max(nlhs, 1));
    std::vector<mxArray *> plhs(slots, nullptr);
    CallOutcome outcome = call(fn, nlhs, plhs, rhs);
    for (mxArray *a : plhs) {
        outcome.outputs.emplace_back(a);
    }
    return outcome;
}

CallOutcome callRunTimeRequestWith(MexFunction fn, SimStruct *record,
                                   const std::vector<const mxArray *> &rhs)
{
    // The record travels in the second left-hand slot, as the host sends
    // it; it is not an array, and nothing is handed back.
    std::vector<mxArray *> plhs = {nullptr, reinterpret_cast<mxArray *>(record)};
    return call(fn, -1, plhs, rhs);
}

CallOutcome callRunTimeRequest(MexFunction fn, SimStruct *record, const mxArray *code)
{
    Array t = makeEmpty();
    Array x = makeEmpty();
    Array u = makeEmpty();
    return callRunTimeRequestWith(fn, record, {t.get(), x.get(), u.get(), code});
}

CallOutcome callRunTimeRequest(MexFunction fn, SimStruct *record, double code)
{
    Array codeArray = makeDouble(code);
    return callRunTimeRequest(fn, record, codeArray.get());
}

void setErrorReturns(bool returns)
{
    mexHostSetErrorReturns(returns ? 1 : 0);
}

CallOutcome initialise(MexFunction fn, HandoverRecord &record)
{
    Array t = makeEmpty();
    Array u = makeEmpty();
    Array flag = makeDouble(0.0);
    CallOutcome outcome =
        callMexFunction(fn, 1, {t.get(), record.handoverArray(), u.get(), flag.get()});
    if (!outcome.raised) {
        record.prepareRun();
    }
    return outcome;
}

}  // namespace host
