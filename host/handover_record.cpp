// The block record the host makes for a block and hands to the module in
// the initialisation request, and the host's side of the calls the module
// makes through it (the generic call, the port counts).

#include <stdint.h>

#include <algorithm>
#include <unordered_map>

#include "host_api.h"

namespace host {

// Holds the record together with the storage its pointers lead to: the root, the method tables,
// the port arrays, the signals and the states. The structures point into one another, so a Block
// must stay at one address and must not be copied.
struct HandoverRecord::Block {
    SimStruct record{};
    SimStruct root{};
    ssModelInfo info{};
    ssMethods2 methods2{};
    ssMethods3 methods3{};
    ssHostInfo hostInfo{};
    ssHostInfoExt hostInfoExt{};
    std::array<char, SS_ERROR_TEXT_BYTES> errorText{};

    std::string name;
    Options options;
    // The vector belongs to the Block, but the arrays it points to remain the caller's and must
    // outlive their use by the module.
    std::vector<const mxArray *> params;
    std::vector<ssInputPortInfo> inputs;
    std::vector<ssOutputPortInfo> outputs;
    std::vector<std::vector<double>> inputSignals;
    std::vector<std::vector<double>> outputSignals;
    std::vector<double> discStates;
    std::vector<double> sampleTimes;
    std::vector<double> offsetTimes;
    std::vector<GenericRequest> requests;
    std::vector<std::string> runTimeNames;
    Array handover;
};

namespace {

// The model flags a fresh record starts with: no error, and one bit of the
// host's own that nothing may touch.
const uint32_t INITIAL_MODEL_FLAGS = SS_MODEL_FLAG_NO_ERROR | 0x1u;

// Leads from a record back to its Block for genericCall, which is handed only the SimStruct. The
// map is never deleted, so it can still be used by a HandoverRecord destroyed during program exit.
// It has no lock.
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

// installedSlots and slotNames report in the order of this table, so moving an entry changes their
// results.
const SlotName SLOT_NAMES[] = {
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
    // The cast keeps the low 32 bits after the shift. For 0x00007FFF80000010, shift 0 gives
    // 0x80000010, carried as -2147483632, and shift 32 gives 32767. A double holds either exactly.
    uint32_t bits = static_cast<uint32_t>(address >> shift);
    return static_cast<double>(static_cast<int32_t>(bits));
}

}  // namespace

HandoverRecord::HandoverRecord(const std::string &name, const std::vector<const mxArray *> &params)
    : HandoverRecord(name, params, Options())
{
}

// Wires the structures inside the Block to one another, then builds the handover array and
// registers the record. Ports, signals and states are left empty: the module sets the port counts
// during the call, and prepareRun makes the buffers afterwards.
HandoverRecord::HandoverRecord(const std::string &name, const std::vector<const mxArray *> &params,
                               Options options)
    : block_(new Block)
{
    Block &b = *block_;
    b.name = name;
    b.options = options;

    b.info.modelFlags = INITIAL_MODEL_FLAGS;
    b.info.genericFcn = options.genericCall ? &HandoverRecord::genericCall : nullptr;
    b.info.errorText = b.errorText.data();

    b.root.modelName = "model";
    b.root.path = "model";
    // The root is its own root and shares the model information with the block's record. The error
    // status is read from here, not from the block's record.
    b.root.root = &b.root;
    b.root.mdlInfo = &b.info;

    SimStruct &S = b.record;
    // The record borrows the string's buffer, so b.name must not change after this.
    S.modelName = b.name.c_str();
    S.path = b.name.c_str();
    S.root = &b.root;
    S.mdlInfo = &b.info;
    S.hostInfo = &b.hostInfo;
    b.hostInfo.ext = &b.hostInfoExt;
    S.hostFilled = options.hostFilledSlot ? static_cast<void *>(&b) : nullptr;
    // The third table is reached only through the second, so thirdTable has no effect when
    // secondTable is off.
    if (options.secondTable) {
        S.methods2 = &b.methods2;
        if (options.thirdTable) {
            b.methods2.methods3 = &b.methods3;
        }
    }
    // The argument registered with both port count functions is the Block, not the SimStruct,
    // because they cast it straight back to a Block.
    S.regNumInputPortsFcn = &HandoverRecord::inputPortCount;
    S.regNumInputPortsFcnArg = &b;
    S.regNumOutputPortsFcn = &HandoverRecord::outputPortCount;
    S.regNumOutputPortsFcnArg = &b;
    setParameters(params);
    for (size_t k = 0; k < options.hostFlagWords.size(); ++k) {
        S.sizes[SS_SIZE_HOST_FLAGS_FIRST + k] = static_cast<int32_t>(options.hostFlagWords[k]);
    }

    uint64_t address = reinterpret_cast<uintptr_t>(&b.record);
    // A 3-by-1 column: the low half of the address, the high half, then the record version.
    b.handover = makeDoubleMatrix(3, 1,
                                  {addressHalf(address, 0), addressHalf(address, 32),
                                   static_cast<double>(SS_RECORD_VERSION)});
    // Until this entry exists, genericCall answers 0 for the record.
    blocksByRecord()[&b.record] = &b;
}

HandoverRecord::~HandoverRecord()
{
    // The entry goes before the members are destroyed, so the map is not left with a pointer to a
    // dead Block if a later record lands on the same address.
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

// Copies the list of pointers, not the arrays. The record's count and list pointer are set again
// each time because the assignment may move the vector's storage.
void HandoverRecord::setParameters(const std::vector<const mxArray *> &params)
{
    block_->params = params;
    block_->record.numSFcnParams = static_cast<int>(params.size());
    block_->record.sfcnParams = block_->params.empty() ? nullptr : block_->params.data();
}

int32_t HandoverRecord::sizesWord(int k) const
{
    return block_->record.sizes[k];
}

std::array<int32_t, SS_SIZES_WORD_COUNT> HandoverRecord::sizes() const
{
    std::array<int32_t, SS_SIZES_WORD_COUNT> words{};
    std::copy(std::begin(block_->record.sizes), std::end(block_->record.sizes), words.begin());
    return words;
}

// A port number out of range, negative ones included, throws std::out_of_range. The reference
// holds only until the module sets the port count again, which rebuilds the array.
const ssInputPortInfo &HandoverRecord::inputPort(int k) const
{
    return block_->inputs.at(static_cast<size_t>(k));
}

const ssOutputPortInfo &HandoverRecord::outputPort(int k) const
{
    return block_->outputs.at(static_cast<size_t>(k));
}

std::vector<std::string> HandoverRecord::installedSlots() const
{
    std::vector<std::string> names;
    for (const SlotName &entry : SLOT_NAMES) {
        if (ssGetMethodSlot(&block_->record, entry.slot) != nullptr) {
            names.push_back(entry.name);
        }
    }
    return names;
}

namespace {

const SlotName *slotNamed(const std::string &name)
{
    for (const SlotName &entry : SLOT_NAMES) {
        if (name == entry.name) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

// Returns false both for a name missing from SLOT_NAMES and when ssSetMethodSlot reports 0.
bool HandoverRecord::setSlot(const std::string &slot, ssAnyMethod method)
{
    const SlotName *named = slotNamed(slot);
    return named != nullptr && ssSetMethodSlot(&block_->record, named->slot, method) != 0;
}

// A null result can mean an unknown name as well as a slot with no method in it.
ssAnyMethod HandoverRecord::slot(const std::string &slot) const
{
    const SlotName *named = slotNamed(slot);
    return named != nullptr ? ssGetMethodSlot(&block_->record, named->slot) : nullptr;
}

// Tests for a slot's location rather than its content, so a slot with a location is listed even
// while it holds no method. installedSlots lists the filled ones.
std::vector<std::string> HandoverRecord::slotNames() const
{
    std::vector<std::string> names;
    for (const SlotName &entry : SLOT_NAMES) {
        if (ssMethodSlotLocation(&block_->record, entry.slot) != nullptr) {
            names.push_back(entry.name);
        }
    }
    return names;
}

// Replaces the whole word, so bits the module set earlier are lost unless the caller passes them
// again.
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

// The status pointer and the no-error flag are reset together, and the other model flags are kept.
// The error text area is not wiped.
void HandoverRecord::clearErrorStatus()
{
    block_->root.errorStatus = nullptr;
    block_->info.modelFlags |= SS_MODEL_FLAG_NO_ERROR;
}

// Must follow a successful initialisation, since the buffers are sized from the widths and counts
// the module has set by then. Calling it again zeroes the signals, states and times, and pointers
// taken earlier from input, output or discStates may no longer be valid.
void HandoverRecord::prepareRun()
{
    Block &b = *block_;
    auto count = [](int32_t n) { return static_cast<size_t>(std::max(n, 0)); };
    // A port gets at least one element, so a width of -1 or 0 still yields a signal that can be
    // read. A negative count, by contrast, becomes 0.
    auto width = [](int w) { return static_cast<size_t>(std::max(w, 1)); };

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
    // Sized from sampleTimes so that each sample time has an offset at the same index.
    b.offsetTimes.assign(b.sampleTimes.size(), 0.0);
    b.record.sampleTimes = b.sampleTimes.empty() ? nullptr : b.sampleTimes.data();
    b.record.offsetTimes = b.offsetTimes.empty() ? nullptr : b.offsetTimes.data();
}

// Throws std::out_of_range until prepareRun has made the signals.
double *HandoverRecord::input(int port)
{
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

// Only the pointer to the dimensions is stored, so the caller must keep them alive while the
// module may read them.
void HandoverRecord::setPortRequest(int value, const ssDimsInfo *dims, double sampleTime,
                                    double offsetTime)
{
    block_->info.portRequestValue = value;
    block_->info.portRequestDims = dims;
    block_->info.portRequestSampleTime = sampleTime;
    block_->info.portRequestOffsetTime = offsetTime;
}

// Logs the request for the tests to inspect and answers 1, whatever its code, provided the record
// is registered; otherwise it logs nothing and answers 0. Texts are copied, so the log does not
// depend on the module's memory.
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
        // Taking the smaller count bounds the reads from the module's name list: with 5 declared
        // and 3 passed, three names are read. The list itself carries no length.
        int declared = std::min(b.record.sizes[SS_SIZE_NUM_SFCN_PARAMS], b.record.numSFcnParams);
        // A repeated registration replaces the earlier names, while the request log keeps both.
        b.runTimeNames.clear();
        for (int i = 0; i < declared; ++i) {
            r.texts.push_back(names[i] != nullptr ? names[i] : "");
            b.runTimeNames.push_back(r.texts.back());
        }
    } else if (request == SS_GENERIC_VERSION_GENERATED_IN && ref != nullptr) {
        r.texts.push_back(static_cast<const char *>(ref));
    }
    b.requests.push_back(r);
    return 1;
}

// Answers 0 and changes nothing for a negative count or when the options refuse. Otherwise it
// starts a fresh, zeroed port array, so settings made on earlier ports are gone, and updates the
// record's pointer and count to match.
int HandoverRecord::inputPortCount(void *arg, int count)
{
    Block &b = *static_cast<Block *>(arg);
    if (count < 0 || b.options.refuseInputPorts) {
        return 0;
    }
    b.inputs.assign(static_cast<size_t>(count), ssInputPortInfo{});
    // With a count of 0 the record gets a null pointer instead of the empty vector's data.
    b.record.inputPorts = b.inputs.empty() ? nullptr : b.inputs.data();
    b.record.sizes[SS_SIZE_NUM_INPUT_PORTS] = count;
    return 1;
}

// Works as inputPortCount does, with a refusal option of its own, so a test can refuse one side
// and accept the other.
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

}  // namespace host
