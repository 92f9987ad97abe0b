// The tools' operating-system services on Windows. The cross compiler's
// default thread model has no std::thread, so the ticker uses the system's
// own thread and event.
#include "os.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <io.h>
#include <windows.h>

namespace os {

bool stderrIsTerminal()
{
    return _isatty(_fileno(stderr)) != 0;
}

int terminalColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
        return 0;
    }
    return info.srWindow.Right - info.srWindow.Left + 1;
}

void useBinaryStdout()
{
    _setmode(_fileno(stdout), _O_BINARY);
}

std::string executableFolder()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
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
    DWORD length = SearchPathA(nullptr, name.c_str(), ".exe", sizeof path, path, nullptr);
    if (length == 0 || length >= sizeof path) {
        return {};
    }
    return std::string(path, length);
}

struct ProgramInput::State {
    std::string program;
    FILE *pipe = nullptr;
    bool fed = true;
};

ProgramInput::ProgramInput() : state_(new State) {}

ProgramInput::~ProgramInput()
{
    std::string ignored;
    finish(&ignored);
}

bool ProgramInput::start(const std::string &program, std::string *error)
{
    // cmd.exe takes the outer quotes off and keeps the program's own.
    std::string command = "\"\"" + program + "\" >NUL\"";
    std::fflush(nullptr);
    state_->pipe = _popen(command.c_str(), "wb");
    if (state_->pipe == nullptr) {
        *error = "cannot run " + program;
        return false;
    }
    state_->program = program;
    state_->fed = true;
    return true;
}

bool ProgramInput::write(const std::string &text)
{
    if (state_->pipe == nullptr || !state_->fed) {
        return false;
    }
    state_->fed = std::fwrite(text.data(), 1, text.size(), state_->pipe) == text.size();
    return state_->fed;
}

bool ProgramInput::finish(std::string *error)
{
    if (state_->pipe == nullptr) {
        return false;
    }
    int status = _pclose(state_->pipe);
    state_->pipe = nullptr;
    if (status == 0 && state_->fed) {
        return true;
    }
    *error = state_->program + " ended with status " + std::to_string(status);
    return false;
}

bool readFileTail(const std::string &path, std::size_t maxBytes, std::string *tail)
{
    std::error_code failed;
    if (!std::filesystem::is_regular_file(path, failed)) {
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    file.seekg(0, std::ios::end);
    std::streamoff size = file.tellg();
    if (size < 0) {
        return false;
    }
    std::streamoff from = size > static_cast<std::streamoff>(maxBytes) ? size - static_cast<std::streamoff>(maxBytes) : 0;
    file.seekg(from);
    std::string read(static_cast<std::size_t>(size - from), '\0');
    file.read(&read[0], static_cast<std::streamsize>(read.size()));
    read.resize(static_cast<std::size_t>(file.gcount()));
    *tail = read;
    return true;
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
    state_->periodMs = periodMs;
    state_->tick = std::move(tick);
    state_->stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (state_->stopEvent == nullptr) {
        return;  // no progress shown; the simulation is not affected
    }
    state_->thread = CreateThread(nullptr, 0, runTicker, state_.get(), 0, nullptr);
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
    WaitForSingleObject(state_->thread, INFINITE);
    CloseHandle(state_->thread);
    CloseHandle(state_->stopEvent);
    state_->thread = nullptr;
    state_->stopEvent = nullptr;
}

}  // namespace os
