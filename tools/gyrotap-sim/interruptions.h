// gyrotap-sim's handling of SIGINT and SIGTERM (Ctrl-C and Ctrl-Break on
// Windows), one backend a file: interruptions_posix.cpp and
// interruptions_win32.cpp.
#pragma once

#include <memory>
#include <string>

namespace gsim {

// Interruptions: while an InterruptionWatch lives, the first SIGINT or
// SIGTERM (Ctrl-C or Ctrl-Break on Windows) is only recorded and said on
// stderr, so that the program can end the run after the step it came in;
// a second one ends the program at once. Make it before any other thread
// is started: no thread but the watcher's is ever interrupted by them, so
// the module's waits and reads go on undisturbed. One a program.
class InterruptionWatch {
public:
    InterruptionWatch();
    ~InterruptionWatch();

    struct State;

private:
    std::unique_ptr<State> state_;
};
// What the first interruption's message says of when the run ends: "after
// this step" unless set otherwise (while a start holds the simulation, no
// step is under way). The text must live as long as the program.
void setInterruptionEnd(const char *whenTheRunEnds);
// The signal of the first interruption, or 0.
int interruption();
// Its name ("SIGINT") and the exit status that tells of it (128 + number).
std::string interruptionName(int signal);
inline int interruptionStatus(int signal)
{
    return 128 + signal;
}

}  // namespace gsim
