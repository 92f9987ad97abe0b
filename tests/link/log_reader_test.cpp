// Reading a log file: its lines split as the block wrote them, whatever
// the blocks they are read in; a line beyond the limit kept as its head;
// only a regular file opened; a log that grows while it is read taken to
// the size it had when it was opened; the last part of a log from its
// first whole line.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "log_reader.h"
#include "temp_dir.h"
#include "test_files.h"

namespace {

using test_support::TempDir;

struct Read {
    std::vector<std::string> lines;  // as held
    std::vector<size_t> lengths;
    std::vector<LogLineKind> kinds;
    bool lastEnded = true;
    int systemError = 0;
};

Read readAll(LogReader *reader)
{
    Read read;
    LogReadLine line;
    LogLine parsed;
    while (readLogLine(reader, &line, &parsed)) {
        read.lines.emplace_back(line.text, line.size);
        read.lengths.push_back(line.length);
        read.kinds.push_back(parsed.kind);
        read.lastEnded = line.ended;
        EXPECT_EQ(line.number, (long)read.lines.size());
    }
    read.systemError = reader->systemError;
    closeLogReader(reader);
    return read;
}

Read readFile(const std::string &path)
{
    auto reader = std::make_unique<LogReader>();
    LogFileRefusal why{};
    EXPECT_TRUE(openLogReader(reader.get(), path.c_str(), &why)) << path;
    return readAll(reader.get());
}

const std::string EXCHANGE =
    "0.010000(0.000000)\t14:03:07.263\t\t:14:03:07.275\t\t:===> 1.526718 dps, -3.435115 deg";

TEST(LogReader, SplitsLinesAsWrittenAndParsesEach)
{
    TempDir dir;
    test_support::writeFile(dir.file("debug.txt"),
                            "fopen; COM5, 115200 baud\r\n" + EXCHANGE + "\n\nhello\n" + EXCHANGE);
    Read read = readFile(dir.file("debug.txt"));
    ASSERT_EQ(read.lines.size(), 5u);
    EXPECT_EQ(read.lines[0], "fopen; COM5, 115200 baud\r");
    EXPECT_EQ(read.kinds[0], LOG_LINE_SETUP_OPENING);
    EXPECT_EQ(read.kinds[1], LOG_LINE_EXCHANGE);
    EXPECT_EQ(read.lines[2], "");
    EXPECT_EQ(read.kinds[3], LOG_LINE_NOT_THE_BLOCKS);
    EXPECT_EQ(read.lines[4], EXCHANGE);
    EXPECT_EQ(read.kinds[4], LOG_LINE_EXCHANGE);
    EXPECT_FALSE(read.lastEnded);
    EXPECT_EQ(read.systemError, 0);
}

// Lines across the reader's blocks, of every length about a block's end,
// are read whole; one beyond the limit is its head and its whole length.
TEST(LogReader, LinesAcrossBlocksAreWholeAndLongOnesCut)
{
    TempDir dir;
    std::string text;
    std::vector<std::string> written;
    while (text.size() < 3 * LOG_READ_BLOCK_BYTES) {
        std::string line = EXCHANGE;
        if (written.size() % 7 == 3) {
            line = std::string(written.size() % 2 == 0 ? 4096 : 4097 + written.size(), 'x');
        }
        written.push_back(line);
        text += line + "\n";
    }
    test_support::writeFile(dir.file("debug.txt"), text);
    Read read = readFile(dir.file("debug.txt"));
    ASSERT_EQ(read.lines.size(), written.size());
    for (size_t k = 0; k < written.size(); ++k) {
        size_t kept = written[k].size() <= LOG_LINE_LIMIT_BYTES ? written[k].size()
                                                                : LOG_LINE_LIMIT_BYTES + 1;
        EXPECT_EQ(read.lines[k], written[k].substr(0, kept)) << "line " << k + 1;
        EXPECT_EQ(read.lengths[k], written[k].size()) << "line " << k + 1;
        EXPECT_EQ(read.kinds[k],
                  written[k] == EXCHANGE ? LOG_LINE_EXCHANGE : LOG_LINE_NOT_THE_BLOCKS);
    }
    EXPECT_TRUE(read.lastEnded);
}

// What is no regular file is refused before it is opened: a FIFO with no
// writer would hold the open, or the read, for ever.
TEST(LogReader, OpensRegularFilesOnly)
{
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    const std::pair<std::string, std::string> refused[] = {
        {dir.file("fifo"), "a FIFO"},
        {dir.file("folder"), "a folder"},
        {"/dev/null", "a character device"},
    };
    for (const auto &path : refused) {
        auto reader = std::make_unique<LogReader>();
        LogFileRefusal why{};
        EXPECT_FALSE(openLogReader(reader.get(), path.first.c_str(), &why)) << path.first;
        ASSERT_NE(why.kind, nullptr) << path.first;
        EXPECT_EQ(std::string(why.kind), path.second);
    }
    auto reader = std::make_unique<LogReader>();
    LogFileRefusal why{};
    EXPECT_FALSE(openLogReader(reader.get(), dir.file("missing").c_str(), &why));
    EXPECT_EQ(why.kind, nullptr);
    EXPECT_EQ(why.systemError, ENOENT);
}

// Lines appended after the open, more than a block of them, are not read:
// a log that another process keeps writing ends where it was.
TEST(LogReader, AGrowingLogIsReadToItsSizeAtTheOpen)
{
    TempDir dir;
    std::string before;
    for (int k = 0; k < 1000; ++k) {
        before += EXCHANGE + "\n";
    }
    test_support::writeFile(dir.file("debug.txt"), before + "end i");
    auto reader = std::make_unique<LogReader>();
    LogFileRefusal why{};
    ASSERT_TRUE(openLogReader(reader.get(), dir.file("debug.txt").c_str(), &why));
    FILE *file = std::fopen(dir.file("debug.txt").c_str(), "ab");
    ASSERT_NE(file, nullptr);
    std::string after = "nit\n";
    while (after.size() < 4 * LOG_READ_BLOCK_BYTES) {
        after += EXCHANGE + "\n";
    }
    ASSERT_EQ(std::fwrite(after.data(), 1, after.size(), file), after.size());
    ASSERT_EQ(std::fclose(file), 0);

    Read read = readAll(reader.get());
    ASSERT_EQ(read.lines.size(), 1001u);
    EXPECT_EQ(read.lines.back(), "end i");
    EXPECT_FALSE(read.lastEnded);
}

TEST(LogReader, ATailBeginsAtItsFirstWholeLine)
{
    TempDir dir;
    test_support::writeFile(dir.file("debug.txt"), "first\nsecond\nthird\nstart sleep\n");
    struct Case {
        size_t tail;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {1000, {"first", "second", "third", "start sleep"}},
        {31, {"first", "second", "third", "start sleep"}},  // the whole file
        {30, {"second", "third", "start sleep"}},           // "first\n" but its first byte
        {25, {"second", "third", "start sleep"}},           // from "second": the byte before is LF
        {24, {"third", "start sleep"}},
        {12, {"start sleep"}},
        {11, {}},
    };
    for (const Case &c : cases) {
        auto reader = std::make_unique<LogReader>();
        LogFileRefusal why{};
        ASSERT_TRUE(openLogReaderTail(reader.get(), dir.file("debug.txt").c_str(), c.tail, &why));
        EXPECT_EQ(readAll(reader.get()).lines, c.lines) << "tail of " << c.tail;
    }
}

}  // namespace
