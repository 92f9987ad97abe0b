// Fuzzes the module's entry as the command line calls it: any number of
// left-hand results, any right-hand arguments of any class, size and value.
// The call must not crash, must raise nothing but the entry's own argument
// errors (and the right one for the arguments given), must otherwise hand
// back the block's sizes column, and must leave no array or block behind.
//
// The second argument is never the host's handover array: that carries the
// address of a record the host made, which only the host can give.
//
// Input: one byte (bits 0-1 the left-hand count, bits 2-4 the right-hand
// count), then for each right-hand argument a class byte, a size byte and
// as many data bytes as its elements take (missing bytes are zero).

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "host_api.h"

namespace {

const char *const ARGUMENT_ERRORS[] = {
    "Simulink:SFunctions:SimStructTooFewRHSArguments",
    "Simulink:SFunctions:SimStructTooManyLHSArguments",
    "Simulink:SFunctions:SimStructForthRHSArgIsNotInteger",
    "Simulink:SFunctions:SimStructInvalidFlagPassedToSfcn",
    "Simulink:SFunctions:SimStructSFunctionNameMismatch",
};
const double RECORD_VERSION = 8480229.0;

[[noreturn]] void fail(const char *what, const std::string &detail)
{
    fprintf(stderr, "mex arguments fuzzer: %s\n%s\n", what, detail.c_str());
    abort();
}

void check(bool ok, const char *what, const std::string &detail = "")
{
    if (!ok) {
        fail(what, detail);
    }
}

class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    void fill(void *to, size_t count)
    {
        unsigned char *out = static_cast<unsigned char *>(to);
        for (size_t i = 0; i < count; ++i) {
            out[i] = byte();
        }
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

// What the fuzzer knows of an argument it made, to tell which error the
// entry must raise.
struct Made {
    mxArray *array = nullptr;
    bool numeric = false;
    bool complex = false;
    bool sparse = false;
    bool int8 = false;
    size_t elements = 0;
    double firstValue = 0.0;  // the real part of the first element, by its class
};

// clang-format off
const mxClassID NUMERIC_CLASSES[] = {
    mxDOUBLE_CLASS, mxSINGLE_CLASS, mxINT8_CLASS,  mxUINT8_CLASS,  mxINT16_CLASS,
    mxUINT16_CLASS, mxINT32_CLASS,  mxUINT32_CLASS, mxINT64_CLASS, mxUINT64_CLASS,
};
// clang-format on

double valueOf(mxClassID id, const void *p)
{
    switch (id) {
    case mxDOUBLE_CLASS:
        return *static_cast<const double *>(p);
    case mxSINGLE_CLASS:
        return *static_cast<const float *>(p);
    case mxINT8_CLASS:
        return *static_cast<const int8_t *>(p);
    case mxUINT8_CLASS:
        return *static_cast<const uint8_t *>(p);
    case mxINT16_CLASS:
        return *static_cast<const int16_t *>(p);
    case mxUINT16_CLASS:
        return *static_cast<const uint16_t *>(p);
    case mxINT32_CLASS:
        return *static_cast<const int32_t *>(p);
    case mxUINT32_CLASS:
        return *static_cast<const uint32_t *>(p);
    case mxINT64_CLASS:
        return static_cast<double>(*static_cast<const int64_t *>(p));
    case mxUINT64_CLASS:
        return static_cast<double>(*static_cast<const uint64_t *>(p));
    default:
        return 0.0;
    }
}

// Class byte: bits 0-3 the kind (ten numeric classes, logical, char,
// sparse double, an object of the host's, and double twice more, as the
// class the entry reads most); bit 4 complex, for the numeric kinds.
// Size byte: rows (bits 0-2) and columns (bits 3-5), each 0 to 4.
Made makeArgument(Input &in)
{
    uint8_t kind = in.byte();
    uint8_t shape = in.byte();
    size_t rows = (shape & 7u) % 5u;
    size_t cols = ((shape >> 3) & 7u) % 5u;
    bool complex = (kind & 0x10u) != 0;
    Made made;
    made.elements = rows * cols;
    switch (kind & 0x0Fu) {
    case 10:
        made.array = mxCreateLogicalMatrix(rows, cols);
        in.fill(mxGetData(made.array), made.elements);
        return made;
    case 11: {
        std::string text;
        for (size_t i = 0; i < cols; ++i) {
            char c = static_cast<char>(in.byte());
            text.push_back(c == '\0' ? '0' : c);
        }
        made.array = mxCreateString(text.c_str());
        made.elements = text.size();
        return made;
    }
    case 12: {
        // One stored value at (0, 0) when there is room for it.
        made.array = mxCreateSparse(rows, cols, 1, complex ? mxCOMPLEX : mxREAL);
        made.numeric = true;
        made.sparse = true;
        made.complex = complex;
        double value = 0.0;
        in.fill(&value, sizeof value);
        if (made.elements > 0) {
            mxGetPr(made.array)[0] = value;
            mxGetIr(made.array)[0] = 0;
            mwIndex *jc = mxGetJc(made.array);
            for (size_t c = 1; c <= cols; ++c) {
                jc[c] = 1;
            }
            made.firstValue = value;
        }
        return made;
    }
    case 13:
        made.array = mxHostCreateObject(nullptr, nullptr);
        made.elements = mxGetNumberOfElements(made.array);
        return made;
    default:
        break;
    }
    unsigned k = kind & 0x0Fu;
    mxClassID id = k < 10 ? NUMERIC_CLASSES[k] : mxDOUBLE_CLASS;
    made.array = mxCreateNumericMatrix(rows, cols, id, complex ? mxCOMPLEX : mxREAL);
    made.numeric = true;
    made.complex = complex;
    made.int8 = id == mxINT8_CLASS;
    size_t bytes = made.elements * mxGetElementSize(made.array);
    if (bytes > 0) {
        in.fill(mxGetData(made.array), bytes);
        made.firstValue = valueOf(id, mxGetData(made.array));
        if (complex) {
            in.fill(mxGetImagData(made.array), bytes);
        }
    }
    return made;
}

// A dense double with three rows whose third element is the record
// version would be taken for the host's handover array.
void keepFromHandover(Made &made)
{
    const mxArray *a = made.array;
    if (mxIsDouble(a) && !mxIsSparse(a) && mxGetM(a) == 3 && mxGetNumberOfElements(a) >= 3 &&
        mxGetPr(a)[2] == RECORD_VERSION) {
        mxGetPr(made.array)[2] = 0.0;
    }
}

// The error the entry must raise for these arguments, "" for none.
std::string expectedError(int nlhs, const std::vector<Made> &args)
{
    if (args.size() < 4) {
        return ARGUMENT_ERRORS[0];
    }
    if (nlhs > 1) {
        return ARGUMENT_ERRORS[1];
    }
    const Made &flag = args[3];
    if (flag.elements != 1 || flag.complex || !flag.numeric) {
        return ARGUMENT_ERRORS[2];
    }
    double v = flag.firstValue;
    if (!(v >= -2147483648.0 && v <= 2147483647.0) || v != trunc(v)) {
        return ARGUMENT_ERRORS[2];
    }
    if (v != 0.0) {
        return ARGUMENT_ERRORS[3];
    }
    return "";
}

// The sizes column of the block as the command line sees it: with exactly
// one dialog parameter that is a real, non-empty int8 array, the block's
// full declaration; otherwise the parameter check fails and the column
// holds only what is declared before it.
void checkSizesColumn(const mxArray *column, const std::vector<Made> &args)
{
    check(column != nullptr, "no sizes column");
    check(mxIsDouble(column) && !mxIsComplex(column) && !mxIsSparse(column) &&
              mxGetM(column) == 40 && mxGetN(column) == 1,
          "the sizes column is not 40-by-1 real double");
    double want[40] = {};
    bool declared = args.size() == 5 && args[4].int8 && !args[4].complex && args[4].elements > 0;
    if (declared) {
        want[1] = 1;
        want[2] = 2;
        want[3] = 3;
        want[6] = 1;
        want[7] = 1;
        want[23] = 537403394.0;
        want[31] = 524290.0;
    } else {
        want[7] = 1;
        want[23] = 8192.0;
    }
    want[19] = RECORD_VERSION;
    const double *got = mxGetPr(column);
    for (int k = 0; k < 40; ++k) {
        char detail[96];
        snprintf(detail, sizeof detail, "element %d: %.17g, not %.17g", k, got[k], want[k]);
        check(got[k] == want[k], "a wrong sizes column", detail);
    }
}

host::MexFunction entry()
{
    return reinterpret_cast<host::MexFunction>(&mexFunction);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    uint8_t counts = in.byte();
    int nlhs = counts & 3;
    size_t nrhs = (counts >> 2) & 7;

    size_t arraysBefore = mxHostLiveArrayCount();
    size_t blocksBefore = mxHostLiveBlockCount();

    std::vector<Made> args;
    for (size_t i = 0; i < nrhs; ++i) {
        args.push_back(makeArgument(in));
        check(args.back().array != nullptr, "the host made no array");
    }
    if (args.size() >= 2) {
        keepFromHandover(args[1]);
    }
    std::vector<const mxArray *> rhs;
    for (const Made &m : args) {
        rhs.push_back(m.array);
    }

    host::CallOutcome outcome = host::callMexFunction(entry(), nlhs, rhs);

    std::string want = expectedError(nlhs, args);
    if (outcome.raised) {
        bool known = false;
        for (const char *id : ARGUMENT_ERRORS) {
            known = known || outcome.error.identifier == id;
        }
        check(known, "an error that is not an argument error", outcome.error.identifier);
        check(outcome.error.identifier == want, "the wrong argument error",
              outcome.error.identifier + " instead of " + (want.empty() ? "none" : want));
        for (const host::Array &out : outcome.outputs) {
            check(out == nullptr, "a result handed back with an error");
        }
    } else {
        check(want.empty(), "no error where one was due", want);
        check(!outcome.outputs.empty(), "no result slot");
        checkSizesColumn(outcome.outputs[0].get(), args);
    }

    outcome.outputs.clear();
    for (Made &m : args) {
        mxDestroyArray(m.array);
    }
    check(mxHostLiveArrayCount() == arraysBefore, "the call left arrays behind");
    check(mxHostLiveBlockCount() == blocksBefore, "the call left memory blocks behind");
    return 0;
}
