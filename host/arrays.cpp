// The stand-in host's arrays for the host program and the tests: each made
// with libmx's own constructors and owned by a host::Array.

#include <stdint.h>

#include <algorithm>
#include <cstring>

#include "host_api.h"

namespace host {

namespace {

// Stores `value` as element 0 of `data`, converted to the array's class.
void storeAs(mxClassID classId, void *data, double value)
{
    // The casts drop any fraction, so 2.7 is stored as 2 in an integer class, and C++ defines them
    // only for values the target type can hold.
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
    // A class without a case above, such as mxLOGICAL_CLASS, writes nothing and leaves the element
    // as it was created.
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

// The values fill the matrix column by column, as MATLAB stores it. Surplus values are ignored and
// missing ones stay zero: 2 by 2 from {1, 2, 3} gives the columns 1, 2 and 3, 0.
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

Array makeInt8Vector(const std::vector<int8_t> &values)
{
    Array a(mxCreateNumericMatrix(1, values.size(), mxINT8_CLASS, mxREAL));
    // An empty list yields a 1-by-0 array. The copy is skipped then because memcpy must not be
    // given a null pointer, even for zero bytes.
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

// The real and imaginary parts live in separate blocks, so each is stored as element 0 of its own.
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

// A zero is represented by having no stored entry. For 5.0 the value goes in Pr[0], its row 0 in
// Ir[0], and Jc becomes {0, 1}, meaning column 0 holds one entry.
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
    // At least one dimension has to be zero, so a request for 3 by 4 becomes 0 by 4, while 0 by 5
    // is kept.
    if (rows != 0 && cols != 0) {
        rows = 0;
    }
    switch (classId) {
    case mxLOGICAL_CLASS:
        return Array(mxCreateLogicalMatrix(rows, cols));
    case mxCHAR_CLASS:
        // The requested rows and columns do not reach a char array.
        return Array(mxCreateString(""));
    default:
        return Array(mxCreateNumericMatrix(rows, cols, classId, mxREAL));
    }
}

}  // namespace host
