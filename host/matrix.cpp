// libmx of the stand-in host: arrays and memory, with the memory scope of
// one mexFunction call.

#include "matrix.h"

#include <stdint.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <vector>

// Implements arrays as records of typed byte buffers, and keeps a process-wide registry of the
// live arrays and memory blocks. The constructors build a record and enter it in the registry, and
// the accessors read the record directly. Between mxHostBeginCall and mxHostEndCall new arrays and
// blocks are also entered in per-call sets, which mxHostEndCall uses to release whatever the call
// did not hand back. Freeing first removes the pointer from the registry, so a pointer that is not
// registered is ignored.
struct mxArray {
    mxClassID classId = mxDOUBLE_CLASS;
    size_t rows = 0;
    size_t cols = 0;
    bool complex = false;
    bool sparse = false;
    // Element bytes: rows*cols elements dense, nzmax elements sparse.
    std::vector<unsigned char> real;
    std::vector<unsigned char> imag;
    std::vector<mwIndex> ir;  // sparse: row index of each stored value
    std::vector<mwIndex> jc;  // sparse: cols+1 column starts
    void *payload = nullptr;
    void (*release)(void *) = nullptr;
};

namespace {

// What is alive, and what the running call has made. A call's arrays and
// blocks are released when it ends, as the host owns them.
struct Registry {
    // Membership here decides ownership: a pointer is freed only after it has been erased from its
    // set. The per-call sets below hold a subset of these two.
    std::unordered_set<mxArray *> arrays;
    std::unordered_set<void *> blocks;
    bool inCall = false;
    std::unordered_set<mxArray *> callArrays;
    std::unordered_set<void *> callBlocks;
};

Registry &registry()
{
    // Never destroyed: a module may still free memory while the process
    // ends.
    static Registry *r = new Registry;
    return *r;
}

// Bytes per element. Classes whose elements are not plain values, such as cell, struct and object,
// give 0.
size_t elementSize(mxClassID classId)
{
    switch (classId) {
    case mxDOUBLE_CLASS:
    case mxINT64_CLASS:
    case mxUINT64_CLASS:
        return 8;
    case mxSINGLE_CLASS:
    case mxINT32_CLASS:
    case mxUINT32_CLASS:
        return 4;
    case mxINT16_CLASS:
    case mxUINT16_CLASS:
    case mxCHAR_CLASS:
        return 2;
    case mxINT8_CLASS:
    case mxUINT8_CLASS:
    case mxLOGICAL_CLASS:
        return 1;
    default:
        return 0;
    }
}

bool isNumericClass(mxClassID classId)
{
    switch (classId) {
    case mxDOUBLE_CLASS:
    case mxSINGLE_CLASS:
    case mxINT8_CLASS:
    case mxUINT8_CLASS:
    case mxINT16_CLASS:
    case mxUINT16_CLASS:
    case mxINT32_CLASS:
    case mxUINT32_CLASS:
    case mxINT64_CLASS:
    case mxUINT64_CLASS:
        return true;
    default:
        return false;
    }
}

// Registers a finished array. One made outside a call goes into the global set alone, so
// mxHostEndCall never touches it.
mxArray *track(mxArray *a)
{
    Registry &r = registry();
    r.arrays.insert(a);
    if (r.inCall) {
        r.callArrays.insert(a);
    }
    return a;
}

void *trackBlock(void *p)
{
    // A failed allocation passes through as null and is not registered.
    if (p == nullptr) {
        return nullptr;
    }
    Registry &r = registry();
    r.blocks.insert(p);
    if (r.inCall) {
        r.callBlocks.insert(p);
    }
    return p;
}

// Runs the payload's release function before the record goes. Callers take the array out of the
// registry first, so a release function that comes back to the same pointer finds it unregistered.
void destroy(mxArray *a)
{
    if (a->release != nullptr) {
        a->release(a->payload);
    }
    delete a;
}

// Common path of the dense constructors. A 2-by-3 complex single array gets 2 * 3 * 4 = 24 zero
// bytes in each of its two buffers; with a zero dimension both stay empty and the data accessors
// answer null.
mxArray *makeDense(size_t m, size_t n, mxClassID classId, bool complex)
{
    mxArray *a = new mxArray;
    a->classId = classId;
    a->rows = m;
    a->cols = n;
    a->complex = complex;
    size_t bytes = m * n * elementSize(classId);
    a->real.assign(bytes, 0);
    if (complex) {
        a->imag.assign(bytes, 0);
    }
    return track(a);
}

// Looks the pointer up by value without reading through it, so null or an already destroyed array
// can be asked about.
bool isLive(const mxArray *a)
{
    return a != nullptr && registry().arrays.count(const_cast<mxArray *>(a)) != 0;
}

void *dataOf(const std::vector<unsigned char> &bytes)
{
    return bytes.empty() ? nullptr : const_cast<unsigned char *>(bytes.data());
}

// Reads the first element through memcpy because the storage is plain bytes. The caller must have
// checked that the buffer is not empty. 64-bit integers beyond 2^53 may be rounded in the
// conversion to double.
template <typename T>
double firstAs(const mxArray *a)
{
    T value;
    std::memcpy(&value, a->real.data(), sizeof value);
    return static_cast<double>(value);
}

}  // namespace

extern "C" {

void *mxCalloc(size_t n, size_t size)
{
    // A request for nothing still gives a block the caller may free.
    if (n == 0 || size == 0) {
        return trackBlock(std::calloc(1, 1));
    }
    return trackBlock(std::calloc(n, size));
}

void *mxMalloc(size_t n)
{
    return trackBlock(std::malloc(n == 0 ? 1 : n));
}

void mxFree(void *ptr)
{
    Registry &r = registry();
    if (ptr == nullptr || r.blocks.erase(ptr) == 0) {
        return;  // not ours, or freed already
    }
    r.callBlocks.erase(ptr);
    std::free(ptr);
}

mxArray *mxCreateDoubleMatrix(size_t m, size_t n, mxComplexity complexity)
{
    return makeDense(m, n, mxDOUBLE_CLASS, complexity == mxCOMPLEX);
}

mxArray *mxCreateDoubleMatrix_700(int m, int n, mxComplexity complexity)
{
    // A negative size is refused before the cast, which would turn it into a huge unsigned count.
    if (m < 0 || n < 0) {
        return nullptr;
    }
    return mxCreateDoubleMatrix(static_cast<size_t>(m), static_cast<size_t>(n), complexity);
}

mxArray *mxCreateDoubleScalar(double value)
{
    mxArray *a = makeDense(1, 1, mxDOUBLE_CLASS, false);
    std::memcpy(a->real.data(), &value, sizeof value);
    return a;
}

mxArray *mxCreateNumericMatrix(size_t m, size_t n, mxClassID classid, mxComplexity complexity)
{
    // Logical and char are not numeric classes here, so they also get null; they have constructors
    // of their own.
    if (!isNumericClass(classid)) {
        return nullptr;
    }
    return makeDense(m, n, classid, complexity == mxCOMPLEX);
}

mxArray *mxCreateLogicalMatrix(size_t m, size_t n)
{
    return makeDense(m, n, mxLOGICAL_CLASS, false);
}

mxArray *mxCreateLogicalScalar(bool value)
{
    mxArray *a = makeDense(1, 1, mxLOGICAL_CLASS, false);
    a->real[0] = value ? 1 : 0;
    return a;
}

mxArray *mxCreateString(const char *str)
{
    size_t length = str != nullptr ? std::strlen(str) : 0;
    // Null and "" both give a 0-by-0 array. "ab" gives a 1-by-2 array of 4 bytes holding the code
    // units 97 and 98.
    mxArray *a = makeDense(length == 0 ? 0 : 1, length, mxCHAR_CLASS, false);
    for (size_t i = 0; i < length; ++i) {
        // Going through unsigned char keeps bytes above 127 positive: 0xE9 becomes 233, not the
        // sign-extended 65513.
        mxChar c = static_cast<unsigned char>(str[i]);
        std::memcpy(a->real.data() + i * sizeof c, &c, sizeof c);
    }
    return a;
}

mxArray *mxCreateSparse(size_t m, size_t n, size_t nzmax, mxComplexity complexity)
{
    mxArray *a = new mxArray;
    a->classId = mxDOUBLE_CLASS;
    a->rows = m;
    a->cols = n;
    a->sparse = true;
    a->complex = complexity == mxCOMPLEX;
    size_t stored = nzmax == 0 ? 1 : nzmax;
    a->real.assign(stored * sizeof(double), 0);
    if (a->complex) {
        a->imag.assign(stored * sizeof(double), 0);
    }
    a->ir.assign(stored, 0);
    // Column j owns the stored values from jc[j] up to, but not including, jc[j+1]. With all n+1
    // starts at 0 every column is empty, whatever room was reserved.
    a->jc.assign(n + 1, 0);
    return track(a);
}

mxArray *mxDuplicateArray(const mxArray *pa)
{
    if (!isLive(pa)) {
        return nullptr;
    }
    // The record's copy constructor copies the buffers too, so the duplicate shares no element
    // storage with its source.
    mxArray *a = new mxArray(*pa);
    // A payload belongs to its one object; the copy holds none.
    a->payload = nullptr;
    a->release = nullptr;
    return track(a);
}

void mxDestroyArray(mxArray *pa)
{
    Registry &r = registry();
    if (pa == nullptr || r.arrays.erase(pa) == 0) {
        return;  // not one of ours, or destroyed already
    }
    // Keeps the per-call set a subset of the live set when a module destroys its own array before
    // the call ends.
    r.callArrays.erase(pa);
    destroy(pa);
}

mxClassID mxGetClassID(const mxArray *pa)
{
    return pa->classId;
}

size_t mxGetM(const mxArray *pa)
{
    return pa->rows;
}

size_t mxGetN(const mxArray *pa)
{
    return pa->cols;
}

size_t mxGetNumberOfElements(const mxArray *pa)
{
    // Counts rows times columns for a sparse array too, not its stored values.
    return pa->rows * pa->cols;
}

size_t mxGetElementSize(const mxArray *pa)
{
    return elementSize(pa->classId);
}

bool mxIsNumeric(const mxArray *pa)
{
    return isNumericClass(pa->classId);
}

bool mxIsLogical(const mxArray *pa)
{
    return pa->classId == mxLOGICAL_CLASS;
}

bool mxIsChar(const mxArray *pa)
{
    return pa->classId == mxCHAR_CLASS;
}

bool mxIsDouble(const mxArray *pa)
{
    return pa->classId == mxDOUBLE_CLASS;
}

bool mxIsInt8(const mxArray *pa)
{
    return pa->classId == mxINT8_CLASS;
}

bool mxIsEmpty(const mxArray *pa)
{
    return pa->rows * pa->cols == 0;
}

bool mxIsSparse(const mxArray *pa)
{
    return pa->sparse;
}

bool mxIsComplex(const mxArray *pa)
{
    return pa->complex;
}

double *mxGetPr(const mxArray *pa)
{
    // The class test comes first, since the bytes of another class must not be read as doubles. A
    // sparse array passes, as its class is double.
    if (pa->classId != mxDOUBLE_CLASS) {
        return nullptr;
    }
    return static_cast<double *>(mxGetData(pa));
}

double *mxGetPi(const mxArray *pa)
{
    if (pa->classId != mxDOUBLE_CLASS) {
        return nullptr;
    }
    return static_cast<double *>(mxGetImagData(pa));
}

void *mxGetData(const mxArray *pa)
{
    return dataOf(pa->real);
}

void *mxGetImagData(const mxArray *pa)
{
    return dataOf(pa->imag);
}

mwIndex *mxGetIr(const mxArray *pa)
{
    return pa->sparse ? const_cast<mwIndex *>(pa->ir.data()) : nullptr;
}

mwIndex *mxGetJc(const mxArray *pa)
{
    return pa->sparse ? const_cast<mwIndex *>(pa->jc.data()) : nullptr;
}

double mxGetScalar(const mxArray *pa)
{
    // Guards the reads below, which need at least one element in the buffer. Object arrays leave
    // here too, having no element bytes.
    if (pa->real.empty()) {
        return 0.0;
    }
    switch (pa->classId) {
    case mxDOUBLE_CLASS:
        return firstAs<double>(pa);
    case mxSINGLE_CLASS:
        return firstAs<float>(pa);
    case mxINT8_CLASS:
        return firstAs<int8_t>(pa);
    case mxUINT8_CLASS:
        return firstAs<uint8_t>(pa);
    case mxINT16_CLASS:
        return firstAs<int16_t>(pa);
    case mxUINT16_CLASS:
        return firstAs<uint16_t>(pa);
    case mxINT32_CLASS:
        return firstAs<int32_t>(pa);
    case mxUINT32_CLASS:
        return firstAs<uint32_t>(pa);
    case mxINT64_CLASS:
        return firstAs<int64_t>(pa);
    case mxUINT64_CLASS:
        return firstAs<uint64_t>(pa);
    case mxLOGICAL_CLASS:
        // Any non-zero byte counts as true, so a stored 7 gives 1.0.
        return pa->real[0] != 0 ? 1.0 : 0.0;
    case mxCHAR_CLASS:
        return firstAs<mxChar>(pa);
    default:
        return 0.0;
    }
}

double mxGetNaN(void)
{
    return std::numeric_limits<double>::quiet_NaN();
}

double mxGetInf(void)
{
    return std::numeric_limits<double>::infinity();
}

void mxHostBeginCall(void)
{
    Registry &r = registry();
    // From here on track and trackBlock also enter new pointers in the per-call sets.
    r.inCall = true;
    r.callArrays.clear();
    r.callBlocks.clear();
}

void mxHostEndCall(mxArray *const *keep, int keepCount)
{
    Registry &r = registry();
    for (int i = 0; i < keepCount; ++i) {
        if (keep != nullptr && keep[i] != nullptr) {
            // A kept array leaves the per-call set but stays in the live set, so it lasts until
            // mxDestroyArray. Null slots are skipped.
            r.callArrays.erase(keep[i]);
        }
    }
    // Destroying one array may release a payload that destroys others, so
    // take the set over before walking it.
    std::unordered_set<mxArray *> arrays;
    arrays.swap(r.callArrays);
    std::unordered_set<void *> blocks;
    blocks.swap(r.callBlocks);
    // Cleared before the release functions run, so that anything they create is not charged to the
    // finished call.
    r.inCall = false;
    for (mxArray *a : arrays) {
        // The erase tells whether the array is still alive; one that an earlier payload already
        // destroyed is skipped, not deleted twice. The block loop below relies on the same test.
        if (r.arrays.erase(a) != 0) {
            destroy(a);
        }
    }
    for (void *p : blocks) {
        if (r.blocks.erase(p) != 0) {
            std::free(p);
        }
    }
}

mxArray *mxHostCreateObject(void *payload, void (*release)(void *payload))
{
    mxArray *a = new mxArray;
    a->classId = mxOBJECT_CLASS;
    // The object counts as one element, so mxIsEmpty is false, yet it has no element bytes and
    // mxGetData answers null.
    a->rows = 1;
    a->cols = 1;
    a->payload = payload;
    a->release = release;
    return track(a);
}

void *mxHostGetObject(const mxArray *pa)
{
    // The liveness test must come first, as the class can be read only from an array that still
    // exists. A duplicate of an object passes both tests but gives null, since it carries no
    // payload.
    if (!isLive(pa) || pa->classId != mxOBJECT_CLASS) {
        return nullptr;
    }
    return pa->payload;
}

size_t mxHostLiveArrayCount(void)
{
    return registry().arrays.size();
}

size_t mxHostLiveBlockCount(void)
{
    return registry().blocks.size();
}

}  // extern "C"
