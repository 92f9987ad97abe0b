// The Windows backend. The cross compiler's default thread model has no
// std::thread, so the ticker uses the system's own thread and event.
#include "platform.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace gsim {

bool stderrIsTerminal()
{
    return _isatty(_fileno(stderr)) != 0;
}

void useBinaryStdout()
{
    _setmode(_fileno(stdout), _O_BINARY);
}

std::string executableFolder()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    // A length that fills the buffer means the path was cut off, so it counts as unknown.
    if (length == 0 || length >= sizeof path) {
        return {};
    }
    std::string full(path, length);
    std::size_t slash = full.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : full.substr(0, slash);
}

std::string findProgram(const std::string &name)
{
    char path[MAX_PATH];
    // ".exe" is added only when the name has no extension. If the buffer is too small, the result
    // is the size needed, which the next test refuses.
    DWORD length = SearchPathA(nullptr, name.c_str(), ".exe", sizeof path, path, nullptr);
    if (length == 0 || length >= sizeof path) {
        return {};
    }
    return std::string(path, length);
}

struct Ticker::State {
    HANDLE thread = nullptr;
    HANDLE stopEvent = nullptr;
    int periodMs = 0;
    std::function<void()> tick;
};

namespace {

DWORD WINAPI runTicker(LPVOID argument)
{
    Ticker::State *state = static_cast<Ticker::State *>(argument);
    // Calls first and waits afterwards. A timeout means that a period has passed; any other
    // result, such as the event being set, ends the thread.
    do {
        state->tick();
    } while (WaitForSingleObject(state->stopEvent, static_cast<DWORD>(state->periodMs)) == WAIT_TIMEOUT);
    return 0;
}

}  // namespace

Ticker::Ticker() : state_(new State) {}

Ticker::~Ticker()
{
    stop();
}

void Ticker::start(int periodMs, std::function<void()> tick)
{
    stop();
    // The new thread reads these fields without a lock, so they are all set before CreateThread.
    state_->periodMs = periodMs;
    state_->tick = std::move(tick);
    // A new event for each start, not yet set. It is manual-reset, so it stays set once stop() has
    // signalled it, even during a call.
    state_->stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (state_->stopEvent == nullptr) {
        return;  // no progress shown; the simulation is not affected
    }
    state_->thread = CreateThread(nullptr, 0, runTicker, state_.get(), 0, nullptr);
    // stop() does nothing without a thread, so the event has to be closed here.
    if (state_->thread == nullptr) {
        CloseHandle(state_->stopEvent);
        state_->stopEvent = nullptr;
    }
}

void Ticker::stop()
{
    if (state_->thread == nullptr) {
        return;
    }
    SetEvent(state_->stopEvent);
    // The thread still uses the event and State, so its end is awaited before the handles are
    // closed.
    WaitForSingleObject(state_->thread, INFINITE);
    CloseHandle(state_->thread);
    CloseHandle(state_->stopEvent);
    state_->thread = nullptr;
    state_->stopEvent = nullptr;
}

}  // namespace gsim
