// The host's readable texts for the diagnostics a block sets as its error
// status.

#include <string>

#include "host_api.h"

namespace host {

namespace {

struct DiagnosticText {
    const char *identifier;
    const char *text;  // {1}: the first argument
};

// Looked up by exact identifier in describeErrorStatus. An identifier without an entry is still
// reported, only without a sentence.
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

// Returns the text between the two marks and moves *from past the closing one, so that the next
// search carries on from there. If either mark is missing, the result is empty and *from stays
// put.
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
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // Plain text passes through unchanged.
    if (s.rfind("<diag_root>", 0) != 0) {
        return s;
    }
    size_t at = 0;
    std::string identifier = between(s, "<diag id=\"", "\"", &at);
    // The shared position makes this search begin after the identifier.
    std::string firstArgument = between(s, "<arg type=\"string\">", "</arg>", &at);
    for (const DiagnosticText &known : diagnosticTexts) {
        if (identifier != known.identifier) {
            continue;
        }
        std::string text(known.text);
        size_t mark = text.find("{1}");
        // Without an argument in the status, the mark is replaced by nothing.
        if (mark != std::string::npos) {
            text.replace(mark, 3, firstArgument);
        }
        return text + " [" + identifier + "]";
    }
    // An unknown identifier is shown in brackets; a status with no identifier comes back whole.
    return identifier.empty() ? s : "[" + identifier + "]";
}

}  // namespace host
