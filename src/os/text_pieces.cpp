/*
 * Checks or collects text that arrives in parts against text held as pieces. PiecesMatcher tracks
 * the front piece and how many of its bytes are matched. StartThenRest checks a fixed start and
 * appends what follows to *rest.
 */
#include "os/text_pieces.h"

#include <algorithm>

namespace vorlane {

std::uint64_t totalSize(TextPieces pieces) {
    std::uint64_t size = 0;
    for (const std::string_view piece : pieces) size += piece.size();
    return size;
}

// A part may span pieces: for example, "abcd" against pieces "ab" and "cde" matches 2 bytes, then
// 2 more, and leaves used_ at 2 inside "cde".
bool PiecesMatcher::matchNext(std::string_view part) {
    while (!part.empty()) {
        if (atEnd()) return false;
        const std::string_view rest = pieces_.front().substr(used_);
        const std::size_t length = std::min(rest.size(), part.size());
        if (part.substr(0, length) != rest.substr(0, length)) return false;
        part.remove_prefix(length);
        used_ += length;
    }
    return true;
}

bool StartThenRest::take(std::string_view part) {
    // The limit is charged before the start is checked, so a refused part still uses up part of
    // the limit.
    if (part.size() > left_) return false;
    left_ -= part.size();
    const std::size_t length = std::min(start_.size(), part.size());
    if (part.substr(0, length) != start_.substr(0, length)) return false;
    start_.remove_prefix(length);
    rest_->append(part.substr(length));
    return true;
}

bool PiecesMatcher::atEnd() {
    // Pieces used up, and empty ones, are passed over.
    while (!pieces_.empty() && used_ == pieces_.front().size()) {
        pieces_ = pieces_.subspan(1);
        used_ = 0;
    }
    return pieces_.empty();
}

}  // namespace vorlane
