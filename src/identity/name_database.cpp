/*
 * Keeps a name database file's bytes beside the text its lines are read from, finds key lines in
 * that text, and builds the bytes to write after one LineEdit. The constructor fixes the encoding,
 * where the text starts and ends, and whether every break is CR LF; append extends these when the
 * file grows. A found line is a view into text(), and a LineEdit names lines by that address.
 */
#include "identity/name_database.h"

#include "identity/database_scan.h"

namespace vorlane {

namespace {

constexpr std::string_view kCrLf = "\r\n";

// The offset of a line of text in it.
std::size_t offsetIn(std::string_view text, std::string_view line) {
    // Both views must point into one buffer, as lines found in text() do.
    return static_cast<std::size_t>(line.data() - text.data());
}

}  // namespace

NameDatabase::NameDatabase(std::string bytes)
    : bytes_(std::move(bytes)), encoding_(detectEncoding(bytes_)) {
    // An unreadable file keeps textStart_ and textEnd_ at 0, so text() is empty.
    if (!readable()) return;  // no lines
    if (isUtf16(encoding_)) {
        // The UTF-16 after the mark becomes a UTF-8 copy in decoded_, so the text starts at offset
        // 0 there: the mark is not in the copy.
        decoded_ = utf8FromUtf16(std::string_view(bytes_).substr(byteOrderMark(encoding_).size()),
                                 encoding_ == FileEncoding::Utf16Be);
    } else {
        textStart_ = byteOrderMark(encoding_).size();
    }
    const std::string& source = textSource();
    textEnd_ = std::min(source.find('\0', textStart_), source.size());
    breaksAreCrLf_ = breaksAreCrLf(text());
}

bool NameDatabase::canHold(std::string_view line) const {
    std::string units;
    // Only a UTF-16 file converts on writing; the converted units are discarded.
    return !isUtf16(encoding_) || utf16FromUtf8(line, false, &units);
}

bool NameDatabase::keepsEncoding(TextPieces written) const {
    if (encoding_ != FileEncoding::Plain) return true;
    constexpr std::size_t kLongestMark = 3;
    std::string start;
    for (const std::string_view piece : written) {
        // The first three bytes are gathered across pieces, so a mark split between two pieces is
        // still seen; the loop stops once three are held.
        start.append(piece.substr(0, kLongestMark - start.size()));
        if (start.size() == kLongestMark) break;
    }
    return detectEncoding(start) == FileEncoding::Plain;
}

std::vector<std::string_view> NameDatabase::lines() const {
    std::vector<std::string_view> lines;
    forEachLine(text(), [&lines](std::string_view line) {
        lines.push_back(line);
        return false;
    });
    return lines;
}

bool NameDatabase::endsAtLineEnd() const {
    if (bytes_.empty()) return true;
    return !isUtf16(encoding_) && readable() && textEnd_ == bytes_.size() &&
           (bytes_.back() == '\n' || bytes_.back() == '\r');
}

void NameDatabase::append(std::string_view more) {
    if (bytes_.empty()) {
        // Whatever the added bytes begin with, a mark among them, is read.
        *this = NameDatabase(std::string(more));
        return;
    }
    const std::size_t formerSize = text().size();
    const bool noNul = textEnd_ == bytes_.size();
    bytes_.append(more);
    // Only where the old bytes had no NUL does the text grow; the search starts at the old end, so
    // only the added bytes are scanned.
    if (noNul) textEnd_ = std::min(bytes_.find('\0', textEnd_), bytes_.size());
    // A text whose breaks were all CR LF, and so ended with one, stays so
    // when the added text is so; any other is looked at whole.
    breaksAreCrLf_ =
        breaksAreCrLf_ ? breaksAreCrLf(text().substr(formerSize)) : breaksAreCrLf(text());
}

std::optional<std::string_view> NameDatabase::lineWithKey(TextRules& rules, std::string_view key,
                                                          std::size_t from) const {
    return findLineWithKey(rules, text().substr(from), key);
}

std::string NameDatabase::lookup(TextRules& rules, std::string_view key) const {
    const std::optional<std::string_view> line = lineWithKey(rules, key);
    // The value starts after the key and its "=": key "AB" on the line "AB=host1" gives "host1".
    return line ? std::string(line->substr(key.size() + 1)) : std::string();
}

bool NameDatabase::givesNameToAnotherKey(TextRules& rules, std::string_view name,
                                         std::string_view key, std::size_t from) const {
    return !name.empty() && findNameOfAnotherKey(rules, text().substr(from), name, key);
}

std::vector<std::string_view> NameDatabase::linesWithKey(TextRules& rules,
                                                         std::string_view key) const {
    std::vector<std::string_view> found;
    std::size_t from = 0;
    while (const std::optional<std::string_view> line = lineWithKey(rules, key, from)) {
        found.push_back(*line);
        // The next search starts past this line's break; a CR LF is one break, so both its bytes
        // are stepped over, leaving from at a line's start as lineWithKey requires.
        from = nextBreak(text(), offsetIn(text(), *line) + line->size());
        if (from < text().size() && text().substr(from, kCrLf.size()) == kCrLf) ++from;
        if (from < text().size()) ++from;
    }
    return found;
}

std::vector<std::string_view> NameDatabase::piecesWith(const LineEdit& edit,
                                                       std::string& storage) const {
    const std::string_view mark = byteOrderMark(encoding_);
    if (!isUtf16(encoding_)) {
        std::vector<std::string_view> pieces = textPiecesWith(edit, storage);
        if (!mark.empty()) pieces.insert(pieces.begin(), mark);
        return pieces;
    }
    std::string text;
    // The pieces may point into storage, so they are joined into a copy before storage is
    // overwritten with the mark.
    for (const std::string_view piece : textPiecesWith(edit, storage)) text.append(piece);
    storage.assign(mark);
    utf16FromUtf8(text, encoding_ == FileEncoding::Utf16Be, &storage);
    return {storage};
}

std::vector<std::string_view> NameDatabase::textPiecesWith(const LineEdit& edit,
                                                           std::string& storage) const {
    const std::string_view text = this->text();
    // Lines are matched by address, not content, so an equal line elsewhere in the file stays.
    const auto removed = [&edit](std::string_view line) {
        for (const std::string_view gone : edit.alsoRemoved) {
            if (line.data() == gone.data()) return true;
        }
        return false;
    };
    if (breaksAreCrLf_) {
        // Written as it stands, with the edited lines changed: a large file
        // is not copied to be written. Each piece runs up to the next line
        // that changes, and from its CR LF on.
        std::vector<std::string_view> pieces;
        std::size_t from = 0;
        // Cuts must come in text order, since from only moves forward. A replaced line's CR LF is
        // left for the next piece; a removed line skips its own. For "A=1\r\nB=2\r\n" with A=1
        // replaced by "A=9", the pieces are "", "A=9" and "\r\nB=2\r\n".
        const auto cut = [&](std::string_view line, const std::optional<std::string>& by) {
            const std::size_t start = offsetIn(text, line);
            pieces.push_back(text.substr(from, start - from));
            from = start + line.size();
            if (by) {
                pieces.push_back(*by);
            } else {
                from += kCrLf.size();
            }
        };
        if (edit.old) cut(*edit.old, edit.line);
        for (const std::string_view gone : edit.alsoRemoved) cut(gone, std::nullopt);
        pieces.push_back(text.substr(from));
        if (!edit.old && edit.line) pieces.insert(pieces.end(), {*edit.line, kCrLf});
        return pieces;
    }
    storage.clear();
    // Room for the text, for breaks growing from one byte to two (an eighth of its size), and for
    // a new line with its CR LF.
    storage.reserve(text.size() + text.size() / 8 + (edit.line ? edit.line->size() + 2 : 0));
    forEachLine(text, [&](std::string_view line) {
        if (edit.old && line.data() == edit.old->data()) {
            if (!edit.line) return false;
            line = *edit.line;
        } else if (removed(line)) {
            return false;
        }
        storage.append(line).append(kCrLf);
        return false;
    });
    if (!edit.old && edit.line) storage.append(*edit.line).append(kCrLf);
    return {storage};
}

std::string NameDatabase::textWith(const LineEdit& edit) const {
    std::string storage;
    std::string bytes;
    for (const std::string_view piece : piecesWith(edit, storage)) bytes.append(piece);
    return bytes;
}

}  // namespace vorlane
