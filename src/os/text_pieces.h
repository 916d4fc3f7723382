#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vorlane {

// A text made of pieces that follow one another, so that a large text with a
// small change need not be copied into one string to be written or compared.
using TextPieces = std::span<const std::string_view>;

std::uint64_t totalSize(TextPieces pieces);

// Compares a text that arrives in parts, such as the reads of a file, with
// pieces: each part must be the pieces' next bytes.
class PiecesMatcher {
public:
    explicit PiecesMatcher(TextPieces pieces) : pieces_(pieces) {}

    // True when part is the next bytes of the pieces; they are then used up.
    bool matchNext(std::string_view part);

    // True when every byte of the pieces has been matched.
    bool atEnd();

private:
    TextPieces pieces_;
    std::size_t used_ = 0;  // bytes of pieces_.front() already matched
};

// Takes the bytes of a file that arrive in parts, such as its reads: the
// first must be the bytes of start, and those after them are appended to
// *rest, up to sizeLimit bytes of file in all.
class StartThenRest {
public:
    StartThenRest(std::string_view start, std::uint64_t sizeLimit, std::string* rest)
        : start_(start), left_(sizeLimit), rest_(rest) {}

    // False when part does not go on with the bytes of start, or passes the
    // limit.
    bool take(std::string_view part);

    // True when every byte of start has been taken.
    bool startTaken() const { return start_.empty(); }

private:
    std::string_view start_;  // what is still to come of it
    std::uint64_t left_;
    std::string* rest_;
};

}  // namespace vorlane
