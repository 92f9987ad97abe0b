/* The matrix library of the stand-in host (libmx): the array type and the
 * operations a MEX module calls, with the C signatures the host publishes,
 * plus the constructors the host program and the tests use.
 *
 * A module must use nothing here beyond the published names, so that it
 * builds unchanged against another MEX host's own matrix header.
 *
 * Memory: an array or block made while the host is running a module's
 * mexFunction belongs to that call and is released when the call returns,
 * except the arrays the call hands back in its left-hand slots. Outside a
 * call (host program, tests) everything lives until mxDestroyArray/mxFree.
 */
#ifndef GYROTAP_HOST_MATRIX_H
#define GYROTAP_HOST_MATRIX_H

#include <stddef.h>

#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(_WIN32)
#if defined(GYROTAP_BUILDING_LIBMX)
#define MX_API __declspec(dllexport)
#else
#define MX_API __declspec(dllimport)
#endif
#else
#define MX_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mxArray mxArray;

typedef size_t mwSize;
typedef size_t mwIndex;
typedef unsigned short mxChar; /* one UTF-16 code unit of a char array */
typedef bool mxLogical;

/* The classes of an array, in the host's published order. */
typedef enum {
    mxUNKNOWN_CLASS = 0,
    mxCELL_CLASS,
    mxSTRUCT_CLASS,
    mxLOGICAL_CLASS,
    mxCHAR_CLASS,
    mxVOID_CLASS,
    mxDOUBLE_CLASS,
    mxSINGLE_CLASS,
    mxINT8_CLASS,
    mxUINT8_CLASS,
    mxINT16_CLASS,
    mxUINT16_CLASS,
    mxINT32_CLASS,
    mxUINT32_CLASS,
    mxINT64_CLASS,
    mxUINT64_CLASS,
    mxFUNCTION_CLASS,
    mxOPAQUE_CLASS,
    mxOBJECT_CLASS
} mxClassID;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

/* ---- memory ------------------------------------------------------------ */

/* Zero-filled memory for n elements of `size` bytes. */
MX_API void *mxCalloc(size_t n, size_t size);
MX_API void *mxMalloc(size_t n);
MX_API void mxFree(void *ptr);

/* ---- construction ------------------------------------------------------ */

MX_API mxArray *mxCreateDoubleMatrix(size_t m, size_t n, mxComplexity complexity);
/* The older form with int sizes, which modules built for the 32-bit-index
 * interface call. */
MX_API mxArray *mxCreateDoubleMatrix_700(int m, int n, mxComplexity complexity);
MX_API mxArray *mxCreateDoubleScalar(double value);
/* Dense m-by-n array of a numeric class, zero-filled. */
MX_API mxArray *mxCreateNumericMatrix(size_t m, size_t n, mxClassID classid,
                                      mxComplexity complexity);
MX_API mxArray *mxCreateLogicalMatrix(size_t m, size_t n);
MX_API mxArray *mxCreateLogicalScalar(bool value);
/* A 1-by-N char row of the text's bytes (0-by-0 for ""). */
MX_API mxArray *mxCreateString(const char *str);
/* Sparse double m-by-n with room for nzmax non-zeros (at least one); all
 * elements zero until set through mxGetPr/mxGetIr/mxGetJc. */
MX_API mxArray *mxCreateSparse(size_t m, size_t n, size_t nzmax, mxComplexity complexity);
MX_API mxArray *mxDuplicateArray(const mxArray *pa);
MX_API void mxDestroyArray(mxArray *pa);

/* ---- inspection -------------------------------------------------------- */

MX_API mxClassID mxGetClassID(const mxArray *pa);
MX_API size_t mxGetM(const mxArray *pa);
MX_API size_t mxGetN(const mxArray *pa);
MX_API size_t mxGetNumberOfElements(const mxArray *pa);
MX_API size_t mxGetElementSize(const mxArray *pa);

MX_API bool mxIsNumeric(const mxArray *pa);
MX_API bool mxIsLogical(const mxArray *pa);
MX_API bool mxIsChar(const mxArray *pa);
MX_API bool mxIsDouble(const mxArray *pa);
MX_API bool mxIsInt8(const mxArray *pa);
MX_API bool mxIsEmpty(const mxArray *pa);
MX_API bool mxIsSparse(const mxArray *pa);
MX_API bool mxIsComplex(const mxArray *pa);

/* Real and imaginary data. mxGetPr and mxGetPi read the data as doubles
 * and so answer null for an array of another class, as well as for an
 * array with no data (empty, or no imaginary part). mxGetData and
 * mxGetImagData give the elements of any class, null when there are none.
 * For a sparse array the data are its nzmax stored values. */
MX_API double *mxGetPr(const mxArray *pa);
MX_API double *mxGetPi(const mxArray *pa);
MX_API void *mxGetData(const mxArray *pa);
MX_API void *mxGetImagData(const mxArray *pa);
MX_API mwIndex *mxGetIr(const mxArray *pa);
MX_API mwIndex *mxGetJc(const mxArray *pa);

/* The real part of the first element as a double (a logical or char
 * element gives its value); 0 for an array with no elements. */
MX_API double mxGetScalar(const mxArray *pa);

MX_API double mxGetNaN(void);
MX_API double mxGetInf(void);

/* ---- the host's own side (not for modules) ------------------------------
 * Used by libmex and the host program; a MEX module never calls these. */

/* Opens and closes the memory scope of one mexFunction call. mxHostEndCall
 * releases every array and block made since mxHostBeginCall, except the
 * arrays in keep[0..keepCount-1], which pass to the caller. Calls do not
 * nest. */
MX_API void mxHostBeginCall(void);
MX_API void mxHostEndCall(mxArray *const *keep, int keepCount);

/* An array of class mxOBJECT_CLASS that carries a payload of the host's;
 * `release` is called on the payload when the array is destroyed. */
MX_API mxArray *mxHostCreateObject(void *payload, void (*release)(void *payload));
MX_API void *mxHostGetObject(const mxArray *pa);

/* How many arrays and mxCalloc/mxMalloc blocks are alive: the tests use them
 * to see that a call leaves nothing behind. */
MX_API size_t mxHostLiveArrayCount(void);
MX_API size_t mxHostLiveBlockCount(void);

#ifdef __cplusplus
}
#endif

#endif
