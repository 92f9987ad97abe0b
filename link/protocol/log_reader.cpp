#include "log_reader.h"

#include <string.h>

namespace {

void startReader(LogReader *reader)
{
    reader->opened = true;
    reader->at = 0;
    reader->have = 0;
    reader->heldSize = 0;
    reader->heldLength = 0;
    reader->holding = false;
    reader->skipping = false;
    reader->ended = false;
    reader->lines = 0;
    reader->systemError = 0;
}

// Reads the next block; false at the end or on a failed read.
bool fillBlock(LogReader *reader)
{
    if (reader->ended) {
        return false;
    }
    long got =
        readLogSource(&reader->source, reader->block, sizeof reader->block, &reader->systemError);
    if (got <= 0) {
        reader->ended = true;
        return false;
    }
    reader->at = 0;
    reader->have = (size_t)got;
    return true;
}

// Adds bytes of a line that goes on past its block to what is held of it.
void hold(LogReader *reader, const char *bytes, size_t count)
{
    size_t room = sizeof reader->held - reader->heldSize;
    size_t kept = count < room ? count : room;
    memcpy(reader->held + reader->heldSize, bytes, kept);
    reader->heldSize += kept;
    reader->heldLength += count;
    reader->holding = true;
}

void give(LogReader *reader, const char *text, size_t size, size_t length, bool ended,
          LogReadLine *line, LogLine *parsed)
{
    line->text = text;
    line->size = size;
    line->length = length;
    line->ended = ended;
    line->number = ++reader->lines;
    parseLogLine(text, size, parsed);
}

}  // namespace

bool openLogReader(LogReader *reader, const char *path, LogFileRefusal *why)
{
    reader->opened = false;
    if (!openLogSource(path, &reader->source, why)) {
        return false;
    }
    startReader(reader);
    return true;
}

namespace {

// An open reader moved to the first line that begins at `offset` or after.
bool startAt(LogReader *reader, long long offset, LogFileRefusal *why)
{
    if (offset > reader->source.size) {
        reader->ended = true;
        return true;
    }
    // From the byte before: a line feed there makes the first line whole.
    if (offset > 0) {
        why->kind = nullptr;
        if (!seekLogSource(&reader->source, offset - 1, &why->systemError)) {
            closeLogReader(reader);
            return false;
        }
        reader->skipping = true;
    }
    return true;
}

}  // namespace

bool openLogReaderFrom(LogReader *reader, const char *path, long long offset, LogFileRefusal *why)
{
    return openLogReader(reader, path, why) && startAt(reader, offset, why);
}

bool openLogReaderTail(LogReader *reader, const char *path, size_t tailBytes, LogFileRefusal *why)
{
    if (!openLogReader(reader, path, why)) {
        return false;
    }
    long long size = reader->source.size;
    return size <= (long long)tailBytes || startAt(reader, size - (long long)tailBytes, why);
}

bool readLogLine(LogReader *reader, LogReadLine *line, LogLine *parsed)
{
    for (;;) {
        if (reader->at == reader->have && !fillBlock(reader)) {
            // The end: a last line without its LF is still a line.
            if (!reader->holding || reader->skipping || reader->systemError != 0) {
                return false;
            }
            reader->holding = false;
            give(reader, reader->held, reader->heldSize, reader->heldLength, false, line, parsed);
            return true;
        }
        const char *start = reader->block + reader->at;
        size_t left = reader->have - reader->at;
        const char *feed = (const char *)memchr(start, '\n', left);
        if (feed == nullptr) {
            if (!reader->skipping) {
                hold(reader, start, left);
            }
            reader->at = reader->have;
            continue;
        }
        size_t count = (size_t)(feed - start);
        reader->at += count + 1;
        if (reader->skipping) {
            reader->skipping = false;
            continue;
        }
        if (!reader->holding) {
            // A whole line in the block, read where it is.
            size_t kept = count < sizeof reader->held ? count : sizeof reader->held;
            give(reader, start, kept, count, true, line, parsed);
            return true;
        }
        hold(reader, start, count);
        reader->holding = false;
        give(reader, reader->held, reader->heldSize, reader->heldLength, true, line, parsed);
        reader->heldSize = 0;
        reader->heldLength = 0;
        return true;
    }
}

void closeLogReader(LogReader *reader)
{
    if (reader->opened) {
        closeLogSource(&reader->source);
        reader->opened = false;
    }
}
