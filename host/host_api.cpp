// The stand-in host's API for the host program and the tests: arrays, the
// handover record, and calls into a module through libmex's trap.

#include "host_api.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "mex_host.h"

namespace host {

// ---- arrays ----------------------------------------------------------------

namespace {

// Stores `value` as element 0 of `data`, converted to the array's class.
void storeAs(mxClassID classId, void *data, double value)
{
    // The cast follows the class because mxGetData gives an untyped pointer; writing through the
    // wrong type would fill the wrong number of bytes. Integer casts drop the fraction, so 2.9 is
    // stored as 2, and the value must fit the target type, since C++ leaves an out-of-range
    // conversion undefined.
    switch (classId) {
    case mxDOUBLE_CLASS:
        *static_cast<double *>(data) = value;
        break;
    case mxSINGLE_CLASS:
        *static_cast<float *>(data) = static_cast<float>(value);
        break;
    case mxINT8_CLASS:
        *static_cast<int8_t *>(data) = static_cast<int8_t>(value);
        break;
    case mxUINT8_CLASS:
        *static_cast<uint8_t *>(data) = static_cast<uint8_t>(value);
        break;
    case mxINT16_CLASS:
        *static_cast<int16_t *>(data) = static_cast<int16_t>(value);
        break;
    case mxUINT16_CLASS:
        *static_cast<uint16_t *>(data) = static_cast<uint16_t>(value);
        break;
    case mxINT32_CLASS:
        *static_cast<int32_t *>(data) = static_cast<int32_t>(value);
        break;
    case mxUINT32_CLASS:
        *static_cast<uint32_t *>(data) = static_cast<uint32_t>(value);
        break;
    case mxINT64_CLASS:
        *static_cast<int64_t *>(data) = static_cast<int64_t>(value);
        break;
    case mxUINT64_CLASS:
        *static_cast<uint64_t *>(data) = static_cast<uint64_t>(value);
        break;
    // Any other class is left unwritten, so the element keeps the value it was created with.
    default:
        break;
    }
}

}  // namespace

Array makeDouble(double value)
{
    return Array(mxCreateDoubleScalar(value));
}

Array makeNaN()
{
    return makeDouble(mxGetNaN());
}

// Surplus values are dropped and missing ones leave the zeros mxCreateDoubleMatrix put there: a
// 2-by-2 matrix given {1, 2, 3} holds 1 and 2 in the first column, 3 and 0 in the second.
Array makeDoubleMatrix(size_t rows, size_t cols, const std::vector<double> &values)
{
    Array a(mxCreateDoubleMatrix(rows, cols, mxREAL));
    double *pr = mxGetPr(a.get());
    size_t n = std::min(values.size(), rows * cols);
    if (pr != nullptr) {
        std::copy(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n), pr);
    }
    return a;
}

Array makeInt8(int8_t value)
{
    return makeInt8Vector({value});
}

// The vector's length serves as the byte count for memcpy because an int8_t is one byte. An empty
// vector gives a 1-by-0 array and skips the copy, where either pointer may be null.
Array makeInt8Vector(const std::vector<int8_t> &values)
{
    Array a(mxCreateNumericMatrix(1, values.size(), mxINT8_CLASS, mxREAL));
    if (!values.empty()) {
        std::memcpy(mxGetData(a.get()), values.data(), values.size());
    }
    return a;
}

Array makeNumeric(mxClassID classId, double value)
{
    Array a(mxCreateNumericMatrix(1, 1, classId, mxREAL));
    if (a) {
        storeAs(classId, mxGetData(a.get()), value);
    }
    return a;
}

// The real and imaginary parts sit in two separate buffers, so storeAs runs once for each,
// converting both to the same class.
Array makeComplex(mxClassID classId, double real, double imag)
{
    Array a(mxCreateNumericMatrix(1, 1, classId, mxCOMPLEX));
    if (a) {
        storeAs(classId, mxGetData(a.get()), real);
        storeAs(classId, mxGetImagData(a.get()), imag);
    }
    return a;
}

Array makeLogical(bool value)
{
    return Array(mxCreateLogicalScalar(value));
}

Array makeChar(const std::string &text)
{
    return Array(mxCreateString(text.c_str()));
}

// Fills the compressed-column form by hand. For 2.5 the value array holds 2.5, its row index is 0
// and the column starts become {0, 1}, meaning one stored entry in column 0. A zero stores no
// entry and leaves the column starts at {0, 0}; NaN compares unequal to zero and is stored.
Array makeSparse(double value)
{
    Array a(mxCreateSparse(1, 1, 1, mxREAL));
    if (value != 0.0) {
        mxGetPr(a.get())[0] = value;
        mxGetIr(a.get())[0] = 0;
        mxGetJc(a.get())[1] = 1;
    }
    return a;
}

Array makeEmpty(mxClassID classId, size_t rows, size_t cols)
{
    // Two nonzero sizes would give an array with elements, so the row count gives way: a request
    // for 2-by-3 yields 0-by-3. Sizes that already hold a zero are kept.
    if (rows != 0 && cols != 0) {
        rows = 0;
    }
    switch (classId) {
    case mxLOGICAL_CLASS:
        return Array(mxCreateLogicalMatrix(rows, cols));
    // A char array ignores the requested sizes, unlike the other classes.
    case mxCHAR_CLASS:
        return Array(mxCreateString(""));
    default:
        return Array(mxCreateNumericMatrix(rows, cols, classId, mxREAL));
    }
}

// ---- calls -------------------------------------------------------------------

namespace {

// Copies the trap's error state into strings of our own, so the result does not depend on what a
// later call leaves in libmex. Meant to be called right after a failed call.
MexError takeLastError()
{
    MexError error;
    error.identifier = mexHostErrorIdentifier();
    error.text = mexHostErrorText();
    int count = mexHostErrorArgumentCount();
    for (int i = 0; i < count; ++i) {
        // Built afresh for each argument, so the text or number of one never carries over to the
        // next.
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
        // An argument that is neither text nor number still takes a place in the list, so the
        // positions of the others stay true.
        default:
            arg.kind = MessageArgument::Other;
            break;
        }
        error.arguments.push_back(arg);
    }
    return error;
}

// The common path of every call here: it runs the module through the trap and turns the result
// into a CallOutcome. It leaves outputs empty, because only the caller knows whether the slots in
// plhs hold arrays.
CallOutcome call(MexFunction fn, int nlhs, std::vector<mxArray *> &plhs,
                 const std::vector<const mxArray *> &rhs)
{
    CallOutcome outcome;
    // The module's signature takes a non-const list of pointers, so it gets a copy and cannot
    // alter the caller's vector. The arrays themselves are not copied.
    std::vector<const mxArray *> prhs(rhs);
    int rc = mexHostCall(fn, nlhs, plhs.data(), static_cast<int>(prhs.size()),
                         prhs.empty() ? nullptr : prhs.data());
    // A negative result means the call was refused as nested, so the error is filled in here and
    // not read from the trap.
    if (rc < 0) {
        outcome.raised = true;
        outcome.error.identifier = "host:NestedCall";
        outcome.error.text = "A module was called from within a call.";
        return outcome;
    }
    // The second test catches an error that did not unwind, as when setErrorReturns(true) lets the
    // module carry on and return normally.
    if (rc != 0 || mexHostErrorRaised() != 0) {
        outcome.raised = true;
        outcome.error = takeLastError();
    }
    return outcome;
}

}  // namespace

CallOutcome callMexFunction(MexFunction fn, int nlhs, const std::vector<const mxArray *> &rhs)
{
    // There is a slot for a first result even when nlhs is 0, because a MEX function may set
    // plhs[0] then. So nlhs 0 gives one slot and nlhs 3 gives three.
    size_t slots = static_cast<size_t>(std::max(nlhs, 1));
    std::vector<mxArray *> plhs(slots, nullptr);
    CallOutcome outcome = call(fn, nlhs, plhs, rhs);
    // Each slot passes into an owning Array, which destroys it with the outcome. A slot the module
    // left null becomes a null Array, for which no deleter runs.
    for (mxArray *a : plhs) {
        outcome.outputs.emplace_back(a);
    }
    return outcome;
}

// Goes through call() directly, not callMexFunction, which would wrap the record in an Array and
// pass it to mxDestroyArray. The three empty arrays live until the call is over; the code array
// stays the caller's.
CallOutcome callRunTimeRequest(MexFunction fn, SimStruct *record, const mxArray *code)
{
    Array t = makeEmpty();
    Array x = makeEmpty();
    Array u = makeEmpty();
    // The record travels in the second left-hand slot, as the host sends
    // it; it is not an array, and nothing is handed back.
    std::vector<mxArray *> plhs = {nullptr, reinterpret_cast<mxArray *>(record)};
    return call(fn, -1, plhs, {t.get(), x.get(), u.get(), code});
}

CallOutcome callRunTimeRequest(MexFunction fn, SimStruct *record, double code)
{
    // Held in a local so that the array outlives the call that reads it.
    Array codeArray = makeDouble(code);
    return callRunTimeRequest(fn, record, codeArray.get());
}

void setErrorReturns(bool returns)
{
    mexHostSetErrorReturns(returns ? 1 : 0);
}

namespace {

// One known diagnostic. The identifier must match the status exactly, and describeErrorStatus
// fills in the marker in the text.
struct DiagnosticText {
    const char *identifier;
    const char *text;  // {1}: the first argument
};

const DiagnosticText diagnosticTexts[] = {
    {"Simulink:SFunctions:SimStructNoMdlGetTimeOfNextVarHit",
     "The block has no method for the time of its next variable sample hit."},
    {"Simulink:SFunctions:SimStructNoMdlZeroCrossings", "The block has no zero crossings."},
    {"Simulink:SFunctions:SimStructUnexpectedGetSimState",
     "The block cannot save its simulation state."},
    {"Simulink:SFunctions:SimStructUnexpectedSetSimState",
     "The block cannot restore a simulation state."},
    {"Simulink:SFunctions:SimStructInvalidFlagInSimulinkC",
     "The block was sent a request it does not know."},
    {"Simulink:SFunctions:SimStructUnexpectedFunctionCall",
     "The block was asked to run {1}, a method it does not have."},
};

// Finds the text between two markers, searching from *from. On success *from moves past the
// closing marker, so the next search carries on from there; on failure it stays put and the result
// is empty. In <diag_root><diag id="a:b"> the opening marker is found at 11, the text starts at
// 21, the closing quote is at 24 and *from becomes 25.
std::string between(const std::string &s, const std::string &open, const std::string &close,
                    size_t *from)
{
    size_t start = s.find(open, *from);
    if (start == std::string::npos) {
        return {};
    }
    start += open.size();
    size_t end = s.find(close, start);
    if (end == std::string::npos) {
        return {};
    }
    *from = end + close.size();
    return s.substr(start, end - start);
}

}  // namespace

std::string describeErrorStatus(const char *status)
{
    if (status == nullptr) {
        return {};
    }
    std::string s(status);
    // With a start position of 0, rfind tests only the beginning of the string, so a plain message
    // that merely mentions the tag further on is returned unchanged.
    if (s.rfind("<diag_root>", 0) != 0) {
        return s;
    }
    size_t at = 0;
    // The order matters: the identifier search moves the position on, so the argument is looked
    // for only after the identifier.
    std::string identifier = between(s, "<diag id=\"", "\"", &at);
    std::string firstArgument = between(s, "<arg type=\"string\">", "</arg>", &at);
    for (const DiagnosticText &known : diagnosticTexts) {
        if (identifier != known.identifier) {
            continue;
        }
        std::string text(known.text);
        // With the argument mdlUpdate, the last entry of the table reads "The block was asked to
        // run mdlUpdate, a method it does not have." before the identifier is added. When the
        // status carries no string argument, the marker is replaced by nothing.
        size_t mark = text.find("{1}");
        if (mark != std::string::npos) {
            text.replace(mark, 3, firstArgument);
        }
        return text + " [" + identifier + "]";
    }
    // An identifier the table lacks is shown alone in brackets; a status with no identifier at all
    // is returned whole.
    return identifier.empty() ? s : "[" + identifier + "]";
}

// ---- the handover record -------------------------------------------------------

struct HandoverRecord::Block {
    SimStruct record{};
    SimStruct root{};
    ssModelInfo info{};
    ssMethods2 methods2{};
    ssMethods3 methods3{};
    ssHostInfo hostInfo{};
    ssHostInfoExt hostInfoExt{};
    // The model information's errorText points at this buffer.
    std::array<char, SS_ERROR_TEXT_BYTES> errorText{};

    // The record's modelName and path both point into this string, so it must not change once the
    // constructor has set them.
    std::string name;
    Options options;
    // A copy of the pointer list only; the arrays belong to the caller and must outlive their use
    // by the module.
    std::vector<const mxArray *> params;
    std::vector<ssInputPortInfo> inputs;
    std::vector<ssOutputPortInfo> outputs;
    // One buffer for each port, made by prepareRun; the signal pointer of each port leads into it.
    std::vector<std::vector<double>> inputSignals;
    std::vector<std::vector<double>> outputSignals;
    std::vector<double> discStates;
    std::vector<double> sampleTimes;
    std::vector<double> offsetTimes;
    // Every generic request in order of arrival, whereas runTimeNames keeps just the names from
    // the latest registration.
    std::vector<GenericRequest> requests;
    std::vector<std::string> runTimeNames;
    Array handover;
};

namespace {

// The model flags a fresh record starts with: no error, and one bit of the
// host's own that nothing may touch.
const uint32_t INITIAL_MODEL_FLAGS = SS_MODEL_FLAG_NO_ERROR | 0x1u;

// Leads from a record back to its Block, which genericCall needs because it is handed only the
// SimStruct. The map is allocated once and never deleted, so a HandoverRecord destroyed while the
// program exits can still remove its entry.
std::unordered_map<const SimStruct *, HandoverRecord::Block *> &blocksByRecord()
{
    static auto *blocks = new std::unordered_map<const SimStruct *, HandoverRecord::Block *>;
    return *blocks;
}

using Block = HandoverRecord::Block;

// The slots by the names the tests give them.
struct SlotName {
    const char *name;
    ssMethodSlot slot;
};

const SlotName slotNames[] = {
    {"mdlInitializeSizes", SS_SLOT_INITIALIZE_SIZES},
    {"mdlSetInputPortWidth", SS_SLOT_SET_INPUT_PORT_WIDTH},
    {"mdlSetOutputPortWidth", SS_SLOT_SET_OUTPUT_PORT_WIDTH},
    {"mdlSetInputPortDataType", SS_SLOT_SET_INPUT_PORT_DATA_TYPE},
    {"mdlSetOutputPortDataType", SS_SLOT_SET_OUTPUT_PORT_DATA_TYPE},
    {"mdlInitializeSampleTimes", SS_SLOT_INITIALIZE_SAMPLE_TIMES},
    {"mdlSetInputPortSampleTime", SS_SLOT_SET_INPUT_PORT_SAMPLE_TIME},
    {"mdlSetOutputPortSampleTime", SS_SLOT_SET_OUTPUT_PORT_SAMPLE_TIME},
    {"mdlSetWorkWidths", SS_SLOT_SET_WORK_WIDTHS},
    {"mdlInitializeConditions", SS_SLOT_INITIALIZE_CONDITIONS},
    {"mdlStart", SS_SLOT_START},
    {"mdlCheckParameters", SS_SLOT_CHECK_PARAMETERS},
    {"mdlGetTimeOfNextVarHit", SS_SLOT_GET_TIME_OF_NEXT_VAR_HIT},
    {"mdlOutputs", SS_SLOT_OUTPUTS},
    {"mdlUpdate", SS_SLOT_UPDATE},
    {"mdlZeroCrossings", SS_SLOT_ZERO_CROSSINGS},
    {"mdlTerminate", SS_SLOT_TERMINATE},
    {"mdlSetInputPortComplexSignal", SS_SLOT_SET_INPUT_PORT_COMPLEX_SIGNAL},
    {"mdlSetOutputPortComplexSignal", SS_SLOT_SET_OUTPUT_PORT_COMPLEX_SIGNAL},
    {"mdlSetInputPortFrameData", SS_SLOT_SET_INPUT_PORT_FRAME_DATA},
    {"mdlSetDefaultPortDimensionInfo", SS_SLOT_SET_DEFAULT_PORT_DIMENSION_INFO},
    {"mdlSetDefaultPortDataTypes", SS_SLOT_SET_DEFAULT_PORT_DATA_TYPES},
    {"mdlSetDefaultPortComplexSignals", SS_SLOT_SET_DEFAULT_PORT_COMPLEX_SIGNALS},
    {"mdlInitializePropagationPass", SS_SLOT_INITIALIZE_PROPAGATION_PASS},
    {"mdlSetInputPortSymbolicDimensions", SS_SLOT_SET_INPUT_PORT_SYMBOLIC_DIMENSIONS},
    {"mdlSetOutputPortSymbolicDimensions", SS_SLOT_SET_OUTPUT_PORT_SYMBOLIC_DIMENSIONS},
};

// The address as the handover array carries it: each half as the signed
// 32-bit integer of its bits.
double addressHalf(uint64_t address, int shift)
{
    uint32_t bits = static_cast<uint32_t>(address >> shift);
    return static_cast<double>(static_cast<int32_t>(bits));
}

}  // namespace

HandoverRecord::HandoverRecord(const std::string &name,
                               const std::vector<const mxArray *> &params)
    : HandoverRecord(name, params, Options())
{
}

HandoverRecord::HandoverRecord(const std::string &name,
                               const std::vector<const mxArray *> &params, Options options)
    : block_(new Block)
{
    Block &b = *block_;
    b.name = name;
    b.options = options;

    b.info.modelFlags = INITIAL_MODEL_FLAGS;
    // With the option off the pointer is null, which lets a test see how a module copes with a
    // host that has no generic call.
    b.info.genericFcn = options.genericCall ? &HandoverRecord::genericCall : nullptr;
    b.info.errorText = b.errorText.data();

    b.root.modelName = "model";
    b.root.path = "model";
    // The root is its own root, and the block's record shares its model information, so flags and
    // error text are the same seen from either.
    b.root.root = &b.root;
    b.root.mdlInfo = &b.info;

    SimStruct &S = b.record;
    S.modelName = b.name.c_str();
    S.path = b.name.c_str();
    S.root = &b.root;
    S.mdlInfo = &b.info;
    S.hostInfo = &b.hostInfo;
    b.hostInfo.ext = &b.hostInfoExt;
    S.hostFilled = options.hostFilledSlot ? static_cast<void *>(&b) : nullptr;
    // The third table hangs off the second, so thirdTable has no effect when secondTable is off.
    if (options.secondTable) {
        S.methods2 = &b.methods2;
        if (options.thirdTable) {
            b.methods2.methods3 = &b.methods3;
        }
    }
    // These two callbacks get the Block as their argument, so unlike genericCall they need no
    // lookup in the map.
    S.regNumInputPortsFcn = &HandoverRecord::inputPortCount;
    S.regNumInputPortsFcnArg = &b;
    S.regNumOutputPortsFcn = &HandoverRecord::outputPortCount;
    S.regNumOutputPortsFcnArg = &b;
    setParameters(params);

    // The address stays valid for the life of this object because the Block never moves.
    uint64_t address = reinterpret_cast<uintptr_t>(&b.record);
    b.handover = makeDoubleMatrix(3, 1, {addressHalf(address, 0), addressHalf(address, 32),
                                         8480229.0});
    // From here on genericCall recognises the record; for one that is not in the map it returns 0.
    blocksByRecord()[&b.record] = &b;
}

HandoverRecord::~HandoverRecord()
{
    // Runs before block_ frees the Block, so the map never keeps a pointer to a dead one.
    blocksByRecord().erase(&block_->record);
}

SimStruct *HandoverRecord::record()
{
    return &block_->record;
}

const SimStruct *HandoverRecord::record() const
{
    return &block_->record;
}

SimStruct *HandoverRecord::root()
{
    return &block_->root;
}

const mxArray *HandoverRecord::handoverArray() const
{
    return block_->handover.get();
}

// Copies the list first and only then takes its address, since the assignment may move the
// vector's storage. The count set here is the number of parameters passed; the number the block
// declares is kept apart in the sizes words.
void HandoverRecord::setParameters(const std::vector<const mxArray *> &params)
{
    block_->params = params;
    block_->record.numSFcnParams = static_cast<int>(params.size());
    block_->record.sfcnParams = block_->params.empty() ? nullptr : block_->params.data();
}

int32_t HandoverRecord::sizesWord(int k) const
{
    // The index is not checked: k must lie from 0 to SS_SIZES_WORD_COUNT - 1.
    return block_->record.sizes[k];
}

std::array<int32_t, SS_SIZES_WORD_COUNT> HandoverRecord::sizes() const
{
    std::array<int32_t, SS_SIZES_WORD_COUNT> words{};
    std::copy(std::begin(block_->record.sizes), std::end(block_->record.sizes), words.begin());
    return words;
}

const ssInputPortInfo &HandoverRecord::inputPort(int k) const
{
    // A bad index throws std::out_of_range; a negative one turns into a huge size_t and throws
    // too. The reference lasts until the module sets its port count again.
    return block_->inputs.at(static_cast<size_t>(k));
}

const ssOutputPortInfo &HandoverRecord::outputPort(int k) const
{
    return block_->outputs.at(static_cast<size_t>(k));
}

// The names come in the order of the slotNames table, not in the order the module installed them.
std::vector<std::string> HandoverRecord::installedSlots() const
{
    std::vector<std::string> names;
    for (const SlotName &entry : slotNames) {
        if (ssGetMethodSlot(&block_->record, entry.slot) != nullptr) {
            names.push_back(entry.name);
        }
    }
    return names;
}

bool HandoverRecord::setSlot(const std::string &slot, ssAnyMethod method)
{
    for (const SlotName &entry : slotNames) {
        if (slot == entry.name) {
            return ssSetMethodSlot(&block_->record, entry.slot, method) != 0;
        }
    }
    return false;
}

void HandoverRecord::setFlagWord(uint32_t flags)
{
    block_->record.sizes[SS_SIZE_FLAGS] = static_cast<int32_t>(flags);
}

const std::vector<GenericRequest> &HandoverRecord::genericRequests() const
{
    return block_->requests;
}

const std::vector<std::string> &HandoverRecord::runTimeParameterNames() const
{
    return block_->runTimeNames;
}

const char *HandoverRecord::errorStatus() const
{
    // The status is read from the root, not from the block's own record.
    return block_->root.errorStatus;
}

char *HandoverRecord::errorTextArea()
{
    return block_->errorText.data();
}

uint32_t HandoverRecord::modelFlags() const
{
    return block_->info.modelFlags;
}

// Resets the pointer and the flag together, so that the two agree. The characters in the error
// text area are left as they are.
void HandoverRecord::clearErrorStatus()
{
    block_->root.errorStatus = nullptr;
    block_->info.modelFlags |= SS_MODEL_FLAG_NO_ERROR;
}

void HandoverRecord::prepareRun()
{
    Block &b = *block_;
    // A negative count of states or sample times becomes 0, while a port is given at least one
    // element: a width of -1 or 0 gives 1, and a width of 4 gives 4.
    auto count = [](int32_t n) { return static_cast<size_t>(std::max(n, 0)); };
    auto width = [](int w) { return static_cast<size_t>(std::max(w, 1)); };

    // The outer vector gets its full size before any buffer address is taken, so the addresses
    // stored in the ports stay good. A second prepareRun zeroes the signals, and pointers obtained
    // earlier from input(), output() or discStates() must be fetched again.
    b.inputSignals.assign(b.inputs.size(), {});
    for (size_t k = 0; k < b.inputs.size(); ++k) {
        b.inputSignals[k].assign(width(b.inputs[k].width), 0.0);
        b.inputs[k].signal = b.inputSignals[k].data();
    }
    b.outputSignals.assign(b.outputs.size(), {});
    for (size_t k = 0; k < b.outputs.size(); ++k) {
        b.outputSignals[k].assign(width(b.outputs[k].width), 0.0);
        b.outputs[k].signal = b.outputSignals[k].data();
    }
    b.discStates.assign(count(b.record.sizes[SS_SIZE_NUM_DISC_STATES]), 0.0);
    b.record.discStates = b.discStates.empty() ? nullptr : b.discStates.data();
    b.sampleTimes.assign(count(b.record.sizes[SS_SIZE_NUM_SAMPLE_TIMES]), 0.0);
    // Sized from sampleTimes, so each sample time has an offset beside it.
    b.offsetTimes.assign(b.sampleTimes.size(), 0.0);
    b.record.sampleTimes = b.sampleTimes.empty() ? nullptr : b.sampleTimes.data();
    b.record.offsetTimes = b.offsetTimes.empty() ? nullptr : b.offsetTimes.data();
}

double *HandoverRecord::input(int port)
{
    // Throws std::out_of_range for a port that does not exist, and for every port until prepareRun
    // has made the buffers.
    return block_->inputSignals.at(static_cast<size_t>(port)).data();
}

const double *HandoverRecord::output(int port) const
{
    return block_->outputSignals.at(static_cast<size_t>(port)).data();
}

double *HandoverRecord::discStates()
{
    return block_->discStates.empty() ? nullptr : block_->discStates.data();
}

double HandoverRecord::sampleTime(int k) const
{
    return block_->sampleTimes.at(static_cast<size_t>(k));
}

double HandoverRecord::offsetTime(int k) const
{
    return block_->offsetTimes.at(static_cast<size_t>(k));
}

void HandoverRecord::setRequestArgument(int32_t value)
{
    block_->record.sizes[SS_SIZE_REQUEST_ARG] = value;
}

void HandoverRecord::setPortRequest(int value, const ssDimsInfo *dims, double sampleTime,
                                    double offsetTime)
{
    block_->info.portRequestValue = value;
    // Only the pointer is kept, so the caller's dimensions must stay alive until the request that
    // reads them is over.
    block_->info.portRequestDims = dims;
    block_->info.portRequestSampleTime = sampleTime;
    block_->info.portRequestOffsetTime = offsetTime;
}

int HandoverRecord::genericCall(SimStruct *S, int request, int value, void *ref)
{
    auto found = blocksByRecord().find(S);
    if (found == blocksByRecord().end()) {
        return 0;
    }
    Block &b = *found->second;
    GenericRequest r;
    r.code = request;
    r.value = value;
    r.nullRef = ref == nullptr;
    if (request == SS_GENERIC_REG_TUNABLE_AS_RUNTIME && ref != nullptr) {
        // One name for each parameter the block declared, in order; the
        // host's default makes every one of them tunable.
        const char *const *names = static_cast<const char *const *>(ref);
        // The smaller count bounds the reading of names: with 3 parameters declared and 2 passed,
        // two names are read. The module's list must hold at least that many entries.
        int declared = std::min(b.record.sizes[SS_SIZE_NUM_SFCN_PARAMS], b.record.numSFcnParams);
        b.runTimeNames.clear();
        for (int i = 0; i < declared; ++i) {
            // A null name is recorded as empty text, which keeps the names after it at their
            // parameter's index.
            r.texts.push_back(names[i] != nullptr ? names[i] : "");
            b.runTimeNames.push_back(r.texts.back());
        }
    } else if (request == SS_GENERIC_VERSION_GENERATED_IN && ref != nullptr) {
        r.texts.push_back(static_cast<const char *>(ref));
    }
    // Requests with other codes are recorded as well and also answered with 1, so tests can see
    // everything the module asked for.
    b.requests.push_back(r);
    return 1;
}

// Called by the module to declare its input ports. A refusal returns 0 and leaves the record as it
// was. Otherwise all ports start again from default values, and the record's pointer is set anew
// because the vector may have moved; a count of 0 gives a null pointer.
int HandoverRecord::inputPortCount(void *arg, int count)
{
    Block &b = *static_cast<Block *>(arg);
    if (count < 0 || b.options.refuseInputPorts) {
        return 0;
    }
    b.inputs.assign(static_cast<size_t>(count), ssInputPortInfo{});
    b.record.inputPorts = b.inputs.empty() ? nullptr : b.inputs.data();
    b.record.sizes[SS_SIZE_NUM_INPUT_PORTS] = count;
    return 1;
}

// Does for output ports what inputPortCount does for input ports, with a refusal option of its
// own.
int HandoverRecord::outputPortCount(void *arg, int count)
{
    Block &b = *static_cast<Block *>(arg);
    if (count < 0 || b.options.refuseOutputPorts) {
        return 0;
    }
    b.outputs.assign(static_cast<size_t>(count), ssOutputPortInfo{});
    b.record.outputPorts = b.outputs.empty() ? nullptr : b.outputs.data();
    b.record.sizes[SS_SIZE_NUM_OUTPUT_PORTS] = count;
    return 1;
}

CallOutcome initialise(MexFunction fn, HandoverRecord &record)
{
    Array t = makeEmpty();
    Array u = makeEmpty();
    Array flag = makeDouble(0.0);
    CallOutcome outcome =
        callMexFunction(fn, 1, {t.get(), record.handoverArray(), u.get(), flag.get()});
    // A raised error may leave the declaration half made, so no run is prepared from it. A failure
    // the module reports only through the error status does not count as raised, so callers should
    // look at errorStatus() as well.
    if (!outcome.raised) {
        record.prepareRun();
    }
    return outcome;
}

// ---- loading a module -----------------------------------------------------

Module::Module(const std::string &path)
{
    // On failure loadLibrary leaves its message in error_, and mexFunction_ stays null, so ok() is
    // false.
    handle_ = loadLibrary(path, &error_);
    if (handle_ == nullptr) {
        return;
    }
    mexFunction_ = reinterpret_cast<MexFunction>(findSymbol(handle_, "mexFunction"));
    // This export is optional: without it apiVersion() is null, and ok() does not change.
    apiVersion_ =
        reinterpret_cast<ApiVersionFunction>(findSymbol(handle_, "mexfilerequiredapiversion"));
    // The library stays open even when the entry point is missing; the destructor closes it.
    if (mexFunction_ == nullptr) {
        error_ = path + " does not export mexFunction";
    }
}

Module::~Module()
{
    // Closing the library ends the use of the function pointers taken from it, so the Module must
    // outlive every call made through them.
    if (handle_ != nullptr) {
        unloadLibrary(handle_);
    }
}

}  // namespace host
