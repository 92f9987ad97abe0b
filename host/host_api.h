// The stand-in host as the host program and the tests use it: arrays, the
// block record the host hands over, and calls into a loaded module made the
// way the host makes them. A MEX module never includes this header.
//
//   host::Module module(path);                       // dlopen + dlsym
//   host::HandoverRecord block("gyrotap", {param.get()});
//   host::CallOutcome init = host::initialise(module.mexFunction(), block);
//   host::callRunTimeRequest(module.mexFunction(), block.record(), 101);
//   ...
//   if (block.errorStatus() != nullptr) ... the block reported a failure
//
// Every call into a module goes through the trap of libmex: an error the
// module raises comes back as CallOutcome::error, and the memory the module
// took with mxCalloc during the call is released when it returns.
// Single-threaded, as the host is.
//
// One file a part: arrays.cpp, calls.cpp, diagnostics.cpp (the readable
// error status), handover_record.cpp, module_loader.cpp.
#pragma once

#include <stdint.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "matrix.h"
#include "mex.h"
#include "simstruc.h"

namespace host {

// ---- arrays ----------------------------------------------------------------

struct ArrayDeleter {
    void operator()(mxArray *a) const { mxDestroyArray(a); }
};
using Array = std::unique_ptr<mxArray, ArrayDeleter>;

Array makeDouble(double value);
Array makeNaN();
// rows-by-cols double, elements in column order from `values`, the rest 0.
Array makeDoubleMatrix(size_t rows, size_t cols, const std::vector<double> &values = {});
Array makeInt8(int8_t value);
Array makeInt8Vector(const std::vector<int8_t> &values);  // 1-by-N
// 1-by-1 of any numeric class holding `value` converted to that class.
Array makeNumeric(mxClassID classId, double value);
// 1-by-1 complex of a numeric class.
Array makeComplex(mxClassID classId, double real, double imag);
Array makeLogical(bool value);
Array makeChar(const std::string &text);
// 1-by-1 sparse double holding `value`.
Array makeSparse(double value);
// rows-by-cols with no elements (one of the sizes must be 0).
Array makeEmpty(mxClassID classId = mxDOUBLE_CLASS, size_t rows = 0, size_t cols = 0);

// ---- errors and calls -----------------------------------------------------

struct MessageArgument {
    enum Kind { Text, Number, Other };
    Kind kind = Other;
    std::string text;
    double number = 0.0;
};

// An error a module raised through "message" and "error".
struct MexError {
    std::string identifier;
    std::vector<MessageArgument> arguments;  // given to "message", identifier first
    std::string text;                        // readable
};

struct CallOutcome {
    bool raised = false;
    MexError error;              // when raised
    std::vector<Array> outputs;  // left-hand results, max(nlhs,1) slots; null where unset
};

using MexFunction = void (*)(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);
using ApiVersionFunction = void (*)(unsigned int *builtByRelease, unsigned int *targetApiVersion);

// Calls a module's mexFunction with nlhs >= 0 and the given right-hand
// arguments (nulls allowed only where the module will not look), as the
// command line and the initialisation request do.
CallOutcome callMexFunction(MexFunction fn, int nlhs, const std::vector<const mxArray *> &rhs);

// A run-time request: nlhs -1, the record in the second left-hand slot, the
// request code as the fourth right-hand argument (the first three empty).
CallOutcome callRunTimeRequest(MexFunction fn, SimStruct *record, double code);
CallOutcome callRunTimeRequest(MexFunction fn, SimStruct *record, const mxArray *code);
// The same with the right-hand arguments as given, as many as there are.
CallOutcome callRunTimeRequestWith(MexFunction fn, SimStruct *record,
                                   const std::vector<const mxArray *> &rhs);

// Makes "error" return to the module instead of unwinding, as on a host
// whose "error" returns, to see what a module does then. The error is still
// reported in CallOutcome. Off by default.
void setErrorReturns(bool returns);

// A readable form of an error status: for the host's diagnostic form
// ("<diag_root><diag id=...>") the text the host shows for it, followed by
// the identifier in brackets; any other status as it is.
std::string describeErrorStatus(const char *status);

// ---- the record the host hands over ------------------------------------------

// A request the module made through the host's generic call.
struct GenericRequest {
    int code = 0;
    int value = 0;
    bool nullRef = false;
    std::vector<std::string> texts;  // 3: the names; 299: the version text
};

// A block record that the host made for a block and hands to the module in
// the initialisation request, with the handover array that carries its
// address. The host owns everything in it. Not copyable or movable: the
// module keeps its address.
class HandoverRecord {
public:
    struct Options {
        bool genericCall = true;     // the model-information record offers it
        bool hostFilledSlot = true;  // the slot only the host fills is set
        bool secondTable = true;     // a second table of method slots...
        bool thirdTable = true;      // ...and a third behind it
        bool refuseInputPorts = false;
        bool refuseOutputPorts = false;
        // What the host keeps in sizes words 15 to 18, its own flag words,
        // before the module sees the record.
        std::array<uint32_t, 4> hostFlagWords{};
    };

    HandoverRecord(const std::string &name, const std::vector<const mxArray *> &params);
    HandoverRecord(const std::string &name, const std::vector<const mxArray *> &params,
                   Options options);
    ~HandoverRecord();
    HandoverRecord(const HandoverRecord &) = delete;
    HandoverRecord &operator=(const HandoverRecord &) = delete;

    SimStruct *record();
    const SimStruct *record() const;
    SimStruct *root();
    // 3-by-1 double: the record's address, low and high 32 bits each as a
    // signed integer, and the record version SS_RECORD_VERSION.
    const mxArray *handoverArray() const;

    // Replaces the dialog parameters' values (arrays stay the caller's).
    void setParameters(const std::vector<const mxArray *> &params);

    // What the module declared.
    int32_t sizesWord(int k) const;
    std::array<int32_t, SS_SIZES_WORD_COUNT> sizes() const;
    const ssInputPortInfo &inputPort(int k) const;
    const ssOutputPortInfo &outputPort(int k) const;
    // Names of the method slots that hold a method, in every table.
    std::vector<std::string> installedSlots() const;
    const std::vector<GenericRequest> &genericRequests() const;
    const std::vector<std::string> &runTimeParameterNames() const;

    // The root's error status (null when none), its error text area and the
    // model flags.
    const char *errorStatus() const;
    char *errorTextArea();
    uint32_t modelFlags() const;
    void clearErrorStatus();

    // After a successful initialisation: makes the discrete states, sample
    // times and port signals the declaration asks for, as the host does
    // before a run. initialise() calls it.
    void prepareRun();
    double *input(int port);
    const double *output(int port) const;
    double *discStates();
    double sampleTime(int k) const;
    double offsetTime(int k) const;

    // What the host leaves for a run-time request: sizes word 4 (the port
    // index, or -2), and the port request's value, dimensions and times.
    void setRequestArgument(int32_t value);
    void setPortRequest(int value, const ssDimsInfo *dims, double sampleTime, double offsetTime);

    // Puts a method of the host's own into a slot the module leaves empty,
    // to see how the module routes a request (the slot is named as in
    // installedSlots()). False for an unknown name or a missing table.
    bool setSlot(const std::string &slot, ssAnyMethod method);
    // What a slot holds (null when empty, or for an unknown name or a
    // missing table), and the names of every slot the record has.
    ssAnyMethod slot(const std::string &slot) const;
    std::vector<std::string> slotNames() const;
    void setFlagWord(uint32_t flags);

    // The host's storage behind the record (handover_record.cpp).
    struct Block;

private:
    static int genericCall(SimStruct *S, int request, int value, void *ref);
    static int inputPortCount(void *arg, int count);
    static int outputPortCount(void *arg, int count);

    std::unique_ptr<Block> block_;
};

// Sends the initialisation request for a handover record (four right-hand
// arguments, the second the handover array) and, when it raised nothing,
// prepares the run.
CallOutcome initialise(MexFunction fn, HandoverRecord &record);

// ---- loading a module -----------------------------------------------------

// A MEX module loaded as the host loads it. Unloaded by the destructor.
class Module {
public:
    explicit Module(const std::string &path);
    ~Module();
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;

    bool ok() const { return mexFunction_ != nullptr; }
    const std::string &error() const { return error_; }
    MexFunction mexFunction() const { return mexFunction_; }
    ApiVersionFunction apiVersion() const { return apiVersion_; }  // null if not exported

private:
    void *handle_ = nullptr;
    MexFunction mexFunction_ = nullptr;
    ApiVersionFunction apiVersion_ = nullptr;
    std::string error_;
};

// The platform's loader, in one place (module_loader.cpp): open a library,
// find a symbol, close it. Null and a message on failure.
void *loadLibrary(const std::string &path, std::string *error);
void *findSymbol(void *library, const char *name);
void unloadLibrary(void *library);

}  // namespace host
