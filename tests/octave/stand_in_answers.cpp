// The stand-in host's answers to the command-line calls that
// sizes_query_cases.m makes in Octave: the module is loaded as the stand-in
// host loads it, called with the same arguments under the same case names,
// and every answer printed as "NAME: ANSWER" in the form of
// sizes_query_answer.m, so that the two hosts' answers can be compared line
// by line.
//
//   stand_in_answers [--readable] MODULE
//
// An error is shown in message.m's fixed form of the tests (its identifier
// and arguments), or with --readable by the readable text the stand-in host
// made of them, as the message.m that ships with the Octave module does.

#include <stdio.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "host_api.h"

namespace {

struct QueryCase {
    const char *name;
    int nlhs;
    std::vector<const mxArray *> args;
};

std::string number(double value)
{
    char text[64];
    snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// As message.m shows an argument: texts in single quotes (a quote
// doubled), numbers with all their digits.
std::string shown(const host::MessageArgument &a)
{
    if (a.kind == host::MessageArgument::Text) {
        std::string text = "'";
        for (char c : a.text) {
            text += c == '\'' ? std::string("''") : std::string(1, c);
        }
        return text + "'";
    }
    if (a.kind == host::MessageArgument::Number) {
        return number(a.number);
    }
    return "?";
}

// The identifier given to "message", then its further arguments:
// ID(ARG1, ARG2, ...).
// An error that did not come from "message" is shown by its own text.
std::string messageText(const host::MexError &error)
{
    if (error.arguments.empty()) {
        return error.text;
    }
    std::string text = error.arguments[0].text + "(";
    for (size_t i = 1; i < error.arguments.size(); ++i) {
        text += (i > 1 ? ", " : "") + shown(error.arguments[i]);
    }
    return text + ")";
}

std::string answer(const host::CallOutcome &outcome, bool readable)
{
    if (outcome.raised) {
        return "error " + outcome.error.identifier + " " +
               (readable ? outcome.error.text : messageText(outcome.error));
    }
    const mxArray *column = outcome.outputs.empty() ? nullptr : outcome.outputs[0].get();
    if (column == nullptr) {
        return "result none";
    }
    if (mxIsDouble(column) && !mxIsComplex(column) && !mxIsSparse(column) && mxGetM(column) == 40 &&
        mxGetN(column) == 1 && mxGetPr(column) != nullptr) {
        std::string line = "sizes";
        for (size_t k = 0; k < 40; ++k) {
            line += " " + number(mxGetPr(column)[k]);
        }
        return line;
    }
    return "result ? " + std::to_string(mxGetM(column)) + "x" + std::to_string(mxGetN(column));
}

}  // namespace

int main(int argc, char **argv)
{
    bool readable = argc == 3 && std::string(argv[1]) == "--readable";
    if (argc != 2 && !readable) {
        fprintf(stderr, "usage: %s [--readable] MODULE\n", argv[0]);
        return 2;
    }
    host::Module module(argv[argc - 1]);
    if (!module.ok()) {
        fprintf(stderr, "%s\n", module.error().c_str());
        return 1;
    }

    host::Array e = host::makeEmpty();
    host::Array zero = host::makeDouble(0.0);
    host::Array minusZero = host::makeDouble(-0.0);
    host::Array int8Zero = host::makeNumeric(mxINT8_CLASS, 0);
    host::Array three = host::makeDouble(3.0);
    host::Array int8Three = host::makeInt8(3);
    host::Array int8Vector = host::makeInt8Vector({5, 6, 7});
    host::Array oneAndHalf = host::makeDouble(1.5);
    host::Array nan = host::makeNaN();
    host::Array twoPow31 = host::makeDouble(2147483648.0);
    host::Array row = host::makeDoubleMatrix(1, 2, {1.0, 2.0});
    host::Array complexZero = host::makeComplex(mxDOUBLE_CLASS, 0.0, 0.0);
    host::Array charA = host::makeChar("a");
    host::Array logicalTrue = host::makeLogical(true);

    // clang-format off
    const std::vector<QueryCase> cases = {
        {"four_arguments", 1, {e.get(), e.get(), e.get(), zero.get()}},
        {"four_arguments_no_result", 0, {e.get(), e.get(), e.get(), zero.get()}},
        {"int8_parameter", 1, {e.get(), e.get(), e.get(), zero.get(), int8Three.get()}},
        {"int8_vector_parameter", 1, {e.get(), e.get(), e.get(), zero.get(), int8Vector.get()}},
        {"double_parameter", 1, {e.get(), e.get(), e.get(), zero.get(), three.get()}},
        {"six_arguments", 1,
         {e.get(), e.get(), e.get(), zero.get(), int8Three.get(), int8Three.get()}},
        {"flag_minus_zero", 1, {e.get(), e.get(), e.get(), minusZero.get()}},
        {"flag_int8_zero", 1, {e.get(), e.get(), e.get(), int8Zero.get()}},
        {"three_arguments", 1, {e.get(), e.get(), e.get()}},
        {"two_results", 2, {e.get(), e.get(), e.get(), zero.get()}},
        {"flag_3", 1, {e.get(), e.get(), e.get(), three.get()}},
        {"flag_1_5", 1, {e.get(), e.get(), e.get(), oneAndHalf.get()}},
        {"flag_nan", 1, {e.get(), e.get(), e.get(), nan.get()}},
        {"flag_2_pow_31", 1, {e.get(), e.get(), e.get(), twoPow31.get()}},
        {"flag_row_1_2", 1, {e.get(), e.get(), e.get(), row.get()}},
        {"flag_complex_0", 1, {e.get(), e.get(), e.get(), complexZero.get()}},
        {"flag_char_a", 1, {e.get(), e.get(), e.get(), charA.get()}},
        {"flag_true", 1, {e.get(), e.get(), e.get(), logicalTrue.get()}},
    };
    // clang-format on
    for (const QueryCase &c : cases) {
        host::CallOutcome outcome = host::callMexFunction(module.mexFunction(), c.nlhs, c.args);
        printf("%s: %s\n", c.name, answer(outcome, readable).c_str());
    }
    return 0;
}
