#include "sim_harness.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace sim_test {

namespace {

using Clock = std::chrono::steady_clock;

const double K = 16393005.0 / 2147483648.0;

int msLeft(Clock::time_point end)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

int removeEntry(const char *path, const struct stat *, int, struct FTW *)
{
    return ::remove(path);
}

std::vector<char *> argvOf(const std::string &program, const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &arg : args) {
        argv.push_back(const_cast<char *>(arg.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

// The master side of a raw pseudo-terminal and its slave's descriptor.
bool openRawPty(int *master, int *slave)
{
    *master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (*master < 0 || grantpt(*master) != 0 || unlockpt(*master) != 0) {
        return false;
    }
    *slave = open(ptsname(*master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (*slave < 0) {
        return false;
    }
    // No "\n" to "\r\n" on the way out: the test looks for the "\r"s that
    // the program itself writes.
    termios settings{};
    tcgetattr(*slave, &settings);
    cfmakeraw(&settings);
    tcsetattr(*slave, TCSANOW, &settings);
    return true;
}

// Reads both descriptors until each reports its end (EOF, or EIO on a
// pseudo-terminal's master once every slave is closed) or the deadline.
bool drainBoth(int out, int err, std::string *outText, std::string *errText, Clock::time_point end)
{
    int fds[2] = {out, err};
    std::string *texts[2] = {outText, errText};
    bool open[2] = {true, true};
    while (open[0] || open[1]) {
        pollfd p[2] = {{open[0] ? fds[0] : -1, POLLIN, 0}, {open[1] ? fds[1] : -1, POLLIN, 0}};
        int left = msLeft(end);
        if (left == 0) {
            return false;
        }
        int ready = poll(p, 2, left);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        for (int i = 0; i < 2; ++i) {
            if (!open[i] || p[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            ssize_t got = read(fds[i], buffer, sizeof buffer);
            if (got > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                open[i] = false;
            }
        }
    }
    return true;
}

}  // namespace

const char *simPath()
{
    return GYROTAP_SIM_PATH;
}

const char *fastModulePath()
{
    return GYROTAP_FAST_MODULE_PATH;
}

const char *realModulePath()
{
    return GYROTAP_REAL_MODULE_PATH;
}

const char *gyroPath()
{
    return VIRTUAL_GYRO_PATH;
}

TempDir::TempDir()
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/gyrotap-sim-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr) {
        path_ = buffer.data();
    }
}

TempDir::~TempDir()
{
    if (!path_.empty()) {
        nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
}

int SimResult::exitCode() const
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

SimResult runSim(const SimRun &run)
{
    SimResult result;
    int outPipe[2];
    int errRead = -1;
    int errWrite = -1;
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        return result;
    }
    if (run.stderrOnTerminal) {
        if (!openRawPty(&errRead, &errWrite)) {
            return result;
        }
    } else {
        int errPipe[2];
        if (pipe2(errPipe, O_CLOEXEC) != 0) {
            return result;
        }
        errRead = errPipe[0];
        errWrite = errPipe[1];
    }
    std::string program = simPath();
    std::vector<char *> argv = argvOf(program, run.args);
    Clock::time_point began = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errWrite, STDERR_FILENO);
        int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        if (chdir(run.cwd.c_str()) != 0) {
            _exit(126);
        }
        if (!run.path.empty()) {
            setenv("PATH", run.path.c_str(), 1);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errWrite);
    Clock::time_point end = began + std::chrono::milliseconds(run.timeoutMs);
    bool drained = drainBoth(outPipe[0], errRead, &result.out, &result.err, end);
    if (!drained) {
        result.timedOut = true;
        kill(pid, SIGKILL);
    }
    waitpid(pid, &result.status, 0);
    result.seconds = std::chrono::duration<double>(Clock::now() - began).count();
    close(outPipe[0]);
    close(errRead);
    return result;
}

std::vector<std::string> fastArgs(const std::vector<std::string> &more)
{
    std::vector<std::string> args = {"--module", fastModulePath()};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

std::vector<CsvRow> parseCsv(const std::string &text)
{
    std::vector<CsvRow> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        CsvRow row;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, ',')) {
            row.push_back(field);
        }
        rows.push_back(row);
    }
    return rows;
}

double number(const std::string &field)
{
    return std::strtod(field.c_str(), nullptr);
}

std::vector<TraceRow> readTraceRows(const std::string &path)
{
    std::vector<TraceRow> rows;
    std::vector<std::string> lines = readLines(path);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty() || lines[i][0] == '#') {
            continue;
        }
        TraceRow row;
        std::istringstream fields(lines[i]);
        std::string field;
        std::getline(fields, field, ',');
        row.seq = std::stol(field);
        std::getline(fields, field, ',');
        row.command = std::stoi(field);
        std::getline(fields, field, ',');
        row.rateCount = std::stoi(field);
        std::getline(fields, field, ',');
        row.angleCount = std::stoll(field);
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> readTraceNotes(const std::string &path)
{
    std::vector<std::string> notes;
    for (const std::string &line : readLines(path)) {
        if (!line.empty() && line[0] == '#') {
            notes.push_back(line);
        }
    }
    return notes;
}

std::vector<std::string> readLines(const std::string &path)
{
    std::vector<std::string> lines;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        lines.push_back(line);
    }
    return lines;
}

void writeFile(const std::string &path, const std::string &text)
{
    std::ofstream file(path);
    file << text;
}

double rateOf(int rateCount)
{
    return static_cast<double>(rateCount) * K;
}

double angleOf(long long angleCount)
{
    return (static_cast<double>(angleCount) / 1000.0) * K;
}

double wrapAngle(double angle)
{
    while (angle > 180.0) {
        angle -= 360.0;
    }
    while (angle <= -180.0) {
        angle += 360.0;
    }
    return angle;
}

Device::~Device()
{
    stop();
}

bool Device::start(const std::string &dir, const std::vector<std::string> &args)
{
    int outPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        return false;
    }
    std::string program = gyroPath();
    std::vector<std::string> all = {"--dir", dir};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv = argvOf(program, all);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    out_ = outPipe[0];
    std::string line;
    Clock::time_point end = Clock::now() + std::chrono::seconds(10);
    while (line.find('\n') == std::string::npos) {
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, msLeft(end)) <= 0) {
            return false;
        }
        char buffer[256];
        ssize_t got = read(out_, buffer, sizeof buffer);
        if (got <= 0) {
            return false;
        }
        line.append(buffer, static_cast<std::size_t>(got));
    }
    return line.rfind("ready ", 0) == 0;
}

void Device::stop()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    if (out_ >= 0) {
        close(out_);
        out_ = -1;
    }
}

}  // namespace sim_test
