// The tools' operating-system services on Windows.
#include "os.h"

#include <fcntl.h>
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
    // Both edges belong to the window: Left 0 and Right 119 make 120 columns. The visible window
    // counts here, not the screen buffer, which may be wider.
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
    // A path too long for the buffer is cut and comes back with the buffer's size as its length;
    // it is refused rather than used in part.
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
    // ".exe" is added only to a name without an extension. When the buffer is too small, the
    // length returned is the one needed, hence the second test below.
    DWORD length = SearchPathA(nullptr, name.c_str(), ".exe", sizeof path, path, nullptr);
    if (length == 0 || length >= sizeof path) {
        return {};
    }
    return std::string(path, length);
}

bool ProgramInput::start(const std::string &program, std::string *error)
{
    // cmd.exe takes the outer quotes off and keeps the program's own.
    std::string command = "\"\"" + program + "\" >NUL\"";
    std::fflush(nullptr);
    // "b" keeps line ends in the input as they are. What starts is cmd.exe, so a pipe does not
    // prove that the program could be run; that shows in the status finish() gets.
    pipe_ = _popen(command.c_str(), "wb");
    if (pipe_ == nullptr) {
        *error = "cannot run " + program;
        return false;
    }
    program_ = program;
    fed_ = true;
    return true;
}

bool ProgramInput::write(const std::string &text)
{
    if (pipe_ == nullptr || !fed_) {
        return false;
    }
    // The text may only have reached the stream's buffer, so a program that has ended can go
    // unnoticed until a later write.
    fed_ = std::fwrite(text.data(), 1, text.size(), pipe_) == text.size();
    return fed_;
}

bool ProgramInput::finish(std::string *error)
{
    if (pipe_ == nullptr) {
        return false;
    }
    // Closes the input first and then waits for cmd.exe, whose status is handed back.
    int status = _pclose(pipe_);
    // Makes a later call, such as the destructor's, return at once instead of closing the pipe
    // twice.
    pipe_ = nullptr;
    if (status == 0) {
        if (fed_) {
            return true;
        }
        *error = program_ + " did not take all of its input";
        return false;
    }
    *error = program_ + " ended with status " + std::to_string(status);
    return false;
}

FileMark markFile(const std::string &path)
{
    FileMark mark;
    WIN32_FILE_ATTRIBUTE_DATA data;
    // Device and inode are not filled in here and stay 0, so a replaced file shows only by its
    // size, time or kind.
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
        return mark;
    }
    mark.exists = true;
    mark.regular = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    // Widened before the shift, which would otherwise lose the high half: high 1 and low 0 make
    // 4294967296 bytes.
    mark.size = (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    // 100 ns units.
    mark.modifiedNs = ((static_cast<long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                       data.ftLastWriteTime.dwLowDateTime) *
                      100;
    return mark;
}

std::string systemErrorText(int systemError)
{
    char text[512];
    // Some system messages hold placeholders such as %1; with no arguments to fill them, they must
    // be left as they are.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, (DWORD)systemError, 0, text, sizeof text, nullptr);
    // The system ends its messages with a full stop and a line break, which would split the text:
    // "Access is denied.\r\n" with code 5 becomes "Access is denied (error 5)".
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                          text[length - 1] == ' ' || text[length - 1] == '.')) {
        length--;
    }
    std::string message(text, length);
    if (message.empty()) {
        message = "system error";
    }
    return message + " (error " + std::to_string(systemError) + ")";
}

bool canWriteFile(const std::string &path, FileRefusal *why)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    bool existed = attributes != INVALID_FILE_ATTRIBUTES;
    if (existed && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *why = {"a folder", ""};
        return false;
    }
    // OPEN_ALWAYS creates a missing file but leaves the content of an existing one, which
    // CREATE_ALWAYS would empty.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *why = {"", systemErrorText((int)GetLastError())};
        return false;
    }
    CloseHandle(file);
    if (!existed) {
        DeleteFileA(path.c_str());
    }
    return true;
}

std::string whyFileCannotBeWritten(const std::string &path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            return "it is a folder";
        }
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            return "it is read-only";
        }
    }
    return {};
}

void Ticker::start(int periodMs, std::function<void()> tick)
{
    stop();
    // The thread reads these members through its Ticker pointer, so they are set after the old
    // thread has ended and before the new one starts.
    periodMs_ = periodMs;
    tick_ = std::move(tick);
    // A manual-reset event, unset at first: once set it stays set, so a stop() during a tick is
    // still seen at the next wait.
    stopEvent_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (stopEvent_ == nullptr) {
        return;  // no progress shown; the simulation is not affected
    }
    auto run = [](LPVOID argument) -> DWORD {
        Ticker *ticker = static_cast<Ticker *>(argument);
        // The wait is both the period's timer and the stop signal: a time-out means another tick,
        // anything else ends the thread. The first tick comes before any wait.
        do {
            ticker->tick_();
        } while (WaitForSingleObject(ticker->stopEvent_, static_cast<DWORD>(ticker->periodMs_)) ==
                 WAIT_TIMEOUT);
        return 0;
    };
    thread_ = CreateThread(nullptr, 0, run, this, 0, nullptr);
    if (thread_ == nullptr) {
        // stop() goes by thread_ alone and would return without closing the event, so it is closed
        // here.
        CloseHandle(stopEvent_);
        stopEvent_ = nullptr;
    }
}

void Ticker::stop()
{
    if (thread_ == nullptr) {
        return;
    }
    SetEvent(stopEvent_);
    // The thread still uses the event until it has ended, so both handles are closed only after
    // this wait. Called from the tick, it would wait for itself forever.
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    CloseHandle(stopEvent_);
    thread_ = nullptr;
    stopEvent_ = nullptr;
}

}  // namespace os
