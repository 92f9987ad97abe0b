// virtual-gyro: a simulated gyro on a pseudo-terminal, for running and
// testing the block on a machine without the sensor. See --help.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "cli.h"
#include "device.h"
#include "virtual_gyro_options.h"
#include "pty_link.h"
#include "trace.h"

namespace {

using vgyro::Clock;

// Signals only write a byte here; the loop polls it, so a signal that
// arrives just before poll() still wakes it.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    int saved = errno;
    char byte = 1;
    ssize_t ignored = write(signalPipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

bool installSignalHandlers(std::string *error)
{
    if (pipe2(signalPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        *error = std::string("cannot create a pipe: ") + std::strerror(errno);
        return false;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(signalNumber, &action, nullptr);
    }
    // A launcher that stops reading our stdout must not kill us.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

// A peer that sends requests and never reads would otherwise grow the queue
// without end. A real device's bytes are lost on a line nobody reads, too.
const std::size_t MAX_QUEUED_BYTES = 64 * 1024;

void dropBeyondLimit(std::deque<vgyro::Chunk> &queue, vgyro::Trace &trace)
{
    std::size_t queued = 0;
    for (const vgyro::Chunk &chunk : queue) {
        queued += chunk.bytes.size();
    }
    std::size_t dropped = 0;
    while (queued > MAX_QUEUED_BYTES && queue.size() > 1) {
        queued -= queue.back().bytes.size();
        dropped += queue.back().bytes.size();
        queue.pop_back();
    }
    if (dropped > 0) {
        trace.note("dropped " + std::to_string(dropped) +
                   " bytes of output: the peer is not reading");
    }
}

// When the queue's next byte may go: not before its chunk's time, nor, for
// a paced chunk, before its pace allows; never while the queue is empty.
Clock::time_point nextByteAt(const std::deque<vgyro::Chunk> &queue, Clock::time_point nextPacedByte)
{
    if (queue.empty()) {
        return Clock::time_point::max();
    }
    const vgyro::Chunk &chunk = queue.front();
    return chunk.paced ? std::max(chunk.notBefore, nextPacedByte) : chunk.notBefore;
}

// Writes what is due from the queue. An unpaced chunk goes in one write
// (two-lines relies on it), a paced one a byte at a time. False when the
// pseudo-terminal cannot be written.
bool writeDue(int master, std::deque<vgyro::Chunk> &queue, const vgyro::Options &options,
              Clock::time_point *nextPacedByte)
{
    while (Clock::now() >= nextByteAt(queue, *nextPacedByte)) {
        vgyro::Chunk &chunk = queue.front();
        bool paced = chunk.paced;
        std::size_t count = paced ? 1 : chunk.bytes.size();
        ssize_t written = write(master, chunk.bytes.data(), count);
        if (written < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                return true;
            }
            std::fprintf(stderr, "virtual-gyro: write: %s\n", std::strerror(errno));
            return false;
        }
        chunk.bytes.erase(0, static_cast<std::size_t>(written));
        if (chunk.bytes.empty()) {
            queue.pop_front();
        }
        if (paced) {
            *nextPacedByte = Clock::now() + std::chrono::milliseconds(options.byteDelayMs);
        }
    }
    return true;
}

int serve(const vgyro::Options &options, int master, vgyro::Device &device, vgyro::Trace &trace)
{
    std::deque<vgyro::Chunk> queue;
    Clock::time_point nextPacedByte = Clock::now();
    bool idleLimited = options.exitAfterIdle > 0.0;
    auto idleSpan = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(options.exitAfterIdle));
    Clock::time_point idleDeadline = Clock::now() + idleSpan;

    for (;;) {
        pollfd fds[2] = {{signalPipe[0], POLLIN, 0}, {master, POLLIN, 0}};
        Clock::time_point wake = device.wakeAt();
        Clock::time_point nextByte = nextByteAt(queue, nextPacedByte);
        if (Clock::now() < nextByte) {
            wake = std::min(wake, nextByte);
        } else {
            fds[1].events |= POLLOUT;
        }
        if (idleLimited) {
            wake = std::min(wake, idleDeadline);
        }
        int timeout = -1;
        if (wake != Clock::time_point::max()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now());
            // Round up so poll() does not wake just before the moment and spin.
            timeout = left.count() <= 0 ? 0 : static_cast<int>(left.count() + 1);
        }

        int ready = poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) {
            std::fprintf(stderr, "virtual-gyro: poll: %s\n", std::strerror(errno));
            return 1;
        }
        if (fds[0].revents & POLLIN) {
            return 0;  // asked to stop
        }
        if (idleLimited && Clock::now() >= idleDeadline) {
            return 0;
        }
        if (fds[1].revents & POLLIN) {
            idleDeadline = Clock::now() + idleSpan;
            char buffer[4096];
            ssize_t got = read(master, buffer, sizeof buffer);
            if (got < 0 && errno != EAGAIN && errno != EINTR) {
                std::fprintf(stderr, "virtual-gyro: read: %s\n", std::strerror(errno));
                return 1;
            }
            if (got == 0) {
                std::fprintf(stderr, "virtual-gyro: the pseudo-terminal was closed\n");
                return 1;
            }
            if (got > 0 && device.receive(buffer, static_cast<std::size_t>(got), queue) ==
                               vgyro::Action::disconnect) {
                return 0;  // disconnect: main closes everything
            }
            dropBeyondLimit(queue, trace);
        } else if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // Cannot happen while we hold the slave, but must not spin.
            std::fprintf(stderr, "virtual-gyro: the pseudo-terminal hung up\n");
            return 1;
        }
        device.tick(queue);
        dropBeyondLimit(queue, trace);
        if (!writeDue(master, queue, options, &nextPacedByte)) {
            return 1;
        }
    }
}

// Says why the device cannot go on, and gives the exit status.
int fail(const std::string &message, int status)
{
    std::fprintf(stderr, "virtual-gyro: %s\n", message.c_str());
    return status;
}

}  // namespace

int main(int argc, char **argv)
{
    vgyro::Options options;
    std::string message;
    switch (vgyro::parseOptions(argc, argv, &options, &message)) {
    case vgyro::ParseResult::help:
        std::fputs(vgyro::usageText(), stdout);
        return 0;
    case vgyro::ParseResult::version:
        std::fputs(cli::versionText("virtual-gyro").c_str(), stdout);
        return 0;
    case vgyro::ParseResult::error:
        std::fprintf(stderr, "virtual-gyro: %s\nTry 'virtual-gyro --help'.\n", message.c_str());
        return 2;
    case vgyro::ParseResult::run:
        break;
    }

    // A log that cannot be replayed is refused before anything is set up.
    vgyro::ReplayStart replayStart;
    std::unique_ptr<vgyro::ReplayLog> replay;
    if (!options.replay.empty()) {
        replay = std::make_unique<vgyro::ReplayLog>();
        if (!vgyro::ReplayLog::check(options.replay, &replayStart, &message) ||
            !replay->open(options.replay, &message)) {
            return fail(message, 2);
        }
    }

    vgyro::Trace trace;
    vgyro::PtyLink link;
    if (!installSignalHandlers(&message) || !trace.open(options.trace, &message) ||
        !link.open(options.dir, options.port, &message)) {
        return fail(message, 1);
    }
    vgyro::Device device(options, trace, std::move(replay), replayStart);

    std::printf("ready %s %s\n", link.linkName().c_str(), link.slavePath().c_str());
    std::fflush(stdout);

    int status = serve(options, link.masterFd(), device, trace);
    link.close();
    return trace.failure().empty() ? status : fail(trace.failure(), 1);
}
