// The operating-system services the tools share, one backend a file:
// os_posix.cpp and os_win32.cpp. The tools ask the system for nothing
// else, apart from the serial ports, which only the link's own port code
// opens (port_info.h tells what can be learnt of them).
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <condition_variable>
#include <mutex>
#include <sys/types.h>
#include <thread>
#endif

struct LogFileRefusal;

namespace os {

// Whether stderr is a terminal that a person watches.
bool stderrIsTerminal();

// The width of the terminal on stderr in columns, or 0 when it cannot be
// told.
int terminalColumns();

// Makes stdout write "\n" as it is, so that what a tool prints (a CSV, a
// report) is the same bytes on every platform.
void useBinaryStdout();

// The folder of the running executable, or "" when it cannot be told.
std::string executableFolder();

// The full path of a program found on PATH, or "" when there is none.
std::string findProgram(const std::string &name);

// Runs `program` with its input written to its stdin piece by piece as it
// is made, so that a long input is never held whole, and its stdout
// discarded (a program that draws into a file must not write into our
// stdout when it cannot open that file); its stderr is ours.
class ProgramInput {
public:
    ProgramInput() = default;
    ProgramInput(const ProgramInput &) = delete;
    ProgramInput &operator=(const ProgramInput &) = delete;
    // An input still open is closed and the program waited for.
    ~ProgramInput()
    {
        std::string ignored;
        finish(&ignored);
    }

    bool start(const std::string &program, std::string *error);
    // False once the program no longer takes its input (it ended); the
    // rest is then dropped, and finish() says why.
    bool write(const std::string &text);
    // Closes the input and waits for the program: false and a message
    // when it did not end with status 0 or did not take all of its input.
    bool finish(std::string *error);

private:
    std::string program_;
    bool fed_ = true;  // every write taken
#if defined(_WIN32)
    std::FILE *pipe_ = nullptr;
#else
    pid_t pid_ = -1;
    int input_ = -1;
#endif
};

// Which file a path names at one moment and how far it has been written:
// a file replaced, emptied, grown or rewritten in place shows in a later
// mark.
struct FileMark {
    bool exists = false;
    bool regular = false;
    unsigned long long device = 0;
    unsigned long long inode = 0;  // 0 where the platform tells none
    long long size = 0;
    long long modifiedNs = 0;
    bool sameState(const FileMark &other) const
    {
        return exists == other.exists && regular == other.regular && device == other.device &&
               inode == other.inode && size == other.size && modifiedNs == other.modifiedNs;
    }
};
FileMark markFile(const std::string &path);

// Why a file could not be read or written as one: what is there instead,
// or the system's error.
struct FileRefusal {
    // What is there, when it is no regular file: "a folder", "a FIFO",
    // "no file on a disk" (Windows) ...
    std::string kind;
    // Else the system's error in opening or reading it.
    std::string error;
};

// Reads `path`, a regular file (or a link to one), once from its start to
// the size it had when it was opened, handing each block read to `block`
// in turn until it returns false: a file that another process keeps
// writing is read to where it was, not followed. False with the reason in
// *why when it is not a regular file or could not be read. Never waits,
// whatever the path names. The file is opened as the log's reader opens a
// log (log_reader.h).
bool readRegularFile(const std::string &path,
                     const std::function<bool(const char *bytes, std::size_t size)> &block,
                     FileRefusal *why);

// The reason the log's reader gives for a file it did not read, in words.
FileRefusal refusalOf(const LogFileRefusal &why);

// Whether a file can be written at `path` (created, or an existing regular
// file replaced), tried as a program that writes it would open it, without
// emptying it and without waiting on a FIFO; a file made for the try is
// removed again. False with the reason in *why.
bool canWriteFile(const std::string &path, FileRefusal *why);

// The system's text for one of its error codes: errno's on POSIX
// systems, GetLastError()'s with its number on Windows.
std::string systemErrorText(int systemError);

#if !defined(_WIN32)
// "a regular file", "a folder", "a FIFO", ... for a file's st_mode; "no
// terminal device" for a device of another kind.
const char *kindOfFile(mode_t mode);

// How a child program is started: its stdin from `input` and its stdout
// to `output` (-1: /dev/null), its stderr ours; in a process group of its
// own, so that a terminal's Ctrl-C reaches it only through us; ended with
// this process where the system can (Linux). `execFailed` is written to
// stderr when the program cannot be run.
struct ChildSetup {
    int input = -1;
    int output = -1;
    bool ownGroup = false;
    bool endWithParent = false;
    const char *execFailed = nullptr;
};

// Starts `args` (args[0] the program's path) as a child, with every signal
// let through to it. Its pid, or -1 with errno set.
pid_t startChild(const std::vector<std::string> &args, const ChildSetup &setup);
#endif

// Why a program could not write a file at `path` in its folder, in a few
// words ("it is a FIFO", "it is read-only", "this folder cannot be written:
// Permission denied"), or "" when nothing that can be seen keeps it out.
// Writes nothing.
std::string whyFileCannotBeWritten(const std::string &path);

// Calls a function on a thread of its own, at once and then every period,
// until stop() (or the destructor). The function must not throw.
class Ticker {
public:
    Ticker() = default;
    Ticker(const Ticker &) = delete;
    Ticker &operator=(const Ticker &) = delete;
    ~Ticker() { stop(); }

    void start(int periodMs, std::function<void()> tick);
    // Returns once the thread has ended; the function is not called again.
    void stop();

private:
#if defined(_WIN32)
    // The system's thread and event (HANDLEs): the cross compiler's default
    // thread model has no std::thread.
    void *thread_ = nullptr;
    void *stopEvent_ = nullptr;
    int periodMs_ = 0;
    std::function<void()> tick_;
#else
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
#endif
};

}  // namespace os
