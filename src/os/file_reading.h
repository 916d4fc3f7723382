#pragma once

// The reading loops both platforms' file stores share. Each takes the
// platform's read as `readPart(buffer, size)`, which returns how many bytes
// it read, 0 at the end of the file, or a negative number on a read error
// (with the platform's last error set).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "os/file_store.h"
#include "os/text_pieces.h"

namespace vorlane {

// Reads a part at a time and gives each part to take, until the end of the
// file, a read error, or take returns false. True when the end was reached.
template <typename ReadPart, typename Take>
bool readInParts(ReadPart readPart, Take take) {
    char part[1 << 16];
    for (;;) {
        const long long got = readPart(part, sizeof part);
        if (got <= 0) return got == 0;
        if (!take(std::string_view(part, static_cast<std::size_t>(got)))) return false;
    }
}

// True when a file of size bytes holds exactly the text of pieces. The
// size is compared first, so a file of another length is not read.
template <typename ReadPart>
bool partsHold(std::uint64_t size, ReadPart readPart, TextPieces pieces) {
    if (size != totalSize(pieces)) return false;
    PiecesMatcher expected(pieces);
    return readInParts(readPart, [&](std::string_view part) { return expected.matchNext(part); }) &&
           expected.atEnd();
}

// The body of FileStore::readFileAfter, once the file is open: *rest is left
// as it was when the file does not begin with start.
template <typename ReadPart>
bool readAfterStart(ReadPart readPart, std::string_view start, std::uint64_t sizeLimit,
                    std::string* rest) {
    const std::size_t had = rest->size();
    StartThenRest taken(start, sizeLimit, rest);
    const bool begins =
        readInParts(readPart, [&](std::string_view part) { return taken.take(part); }) &&
        taken.startTaken();
    if (!begins) rest->resize(had);
    return begins;
}

// The body of FileStore::readWholeFile, once the file is open and known to
// be a regular file of size bytes. prepare(buffer, capacity) may ready the
// memory before it is first touched. A file that shrinks while it is read
// is taken as far as it goes.
template <typename ReadPart, typename Prepare>
ReadResult readWhole(std::uint64_t size, ReadPart readPart, std::string* contents,
                     Prepare prepare) {
    contents->clear();
    contents->reserve(static_cast<std::size_t>(size) + kReadRoom);
    prepare(contents->data(), contents->capacity());
    contents->resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < contents->size()) {
        const long long got = readPart(contents->data() + done, contents->size() - done);
        if (got < 0) return ReadResult::CannotOpen;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    contents->resize(done);
    return ReadResult::Read;
}

}  // namespace vorlane
