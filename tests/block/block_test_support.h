// Shared by the block's tests: the built modules, loaded as the host loads
// them, and the host's expected texts, written out here on their own so that
// the tests check the module's texts byte for byte. The files a run leaves
// (debug.txt, COMn links) go into a fresh folder of the test's (temp_dir.h).
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_api.h"
#include "temp_dir.h"

namespace blocktest {

// The module with the real clock, and the one whose sleeps cost nothing.
inline host::Module &realModule()
{
    static host::Module module(GYROTAP_MODULE_PATH);
    return module;
}

inline host::Module &fastModule()
{
    static host::Module module(GYROTAP_FAST_MODULE_PATH);
    return module;
}

inline const std::string BLOCK_TEXT = "MEX level2 S-function \"gyrotap\"";

inline std::string diag(const std::string &id)
{
    return "<diag_root><diag id=\"Simulink:SFunctions:" + id +
           "\"><arguments></arguments></diag></diag_root>";
}

inline std::string unexpectedCall(const std::string &method)
{
    return "<diag_root><diag id=\"Simulink:SFunctions:SimStructUnexpectedFunctionCall\">"
           "<arguments><arg type=\"string\">" +
           method + "</arg></arguments></diag></diag_root>";
}

inline const std::string PARAMETER_CHECK_MESSAGE =
    "The data type and or complexity of parameter 1 does not match the information specified "
    "in the S-function Builder dialog. For non-double parameters you will need to cast them "
    "using int8, int16, int32, uint8, uint16, uint32 or boolean.";

// Columns of the sizes query, element by element.
inline std::vector<double> columnWithoutParameter()
{
    std::vector<double> c(40, 0.0);
    c[7] = 1;
    c[19] = 8480229;
    c[23] = 8192;
    return c;
}

inline std::vector<double> columnWithInt8Parameter()
{
    std::vector<double> c(40, 0.0);
    c[1] = 1;
    c[2] = 2;
    c[3] = 3;
    c[6] = 1;
    c[7] = 1;
    c[19] = 8480229;
    c[23] = 537403394;  // 0x20082002
    c[31] = 524290;     // 0x80002
    return c;
}

// The sizes column a call handed back: 40-by-1 real double, or empty when
// there is none.
inline std::vector<double> columnOf(const host::CallOutcome &outcome)
{
    if (outcome.outputs.empty() || outcome.outputs[0] == nullptr) {
        return {};
    }
    const mxArray *a = outcome.outputs[0].get();
    EXPECT_TRUE(mxIsDouble(a));
    EXPECT_FALSE(mxIsComplex(a));
    EXPECT_EQ(mxGetM(a), 40u);
    EXPECT_EQ(mxGetN(a), 1u);
    const double *pr = mxGetPr(a);
    return std::vector<double>(pr, pr + mxGetNumberOfElements(a));
}

// A fresh folder for the files a run leaves, made current by the test.
using test_support::TempDir;

}  // namespace blocktest
