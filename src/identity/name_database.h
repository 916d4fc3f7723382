#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "identity/text_encoding.h"
#include "os/text_pieces.h"
#include "os/text_rules.h"

namespace vorlane {

// One change to a database's lines: the line `old` (a view into the text of
// the database the edit was made from) is replaced by `line`, or removed when
// there is no `line`; without an `old` line, `line` is appended. The lines in
// `alsoRemoved` (views into that text too, after `old`, in order) go as well.
struct LineEdit {
    std::optional<std::string_view> old;
    std::optional<std::string> line;
    std::vector<std::string_view> alsoRemoved;
};

// A name database file as read. A line "KEY=name" gives the machine with that
// key its name; any other line is carried along unchanged. The lines are
// views into the bytes read; a change is a LineEdit beside them, made into
// the bytes to write by piecesWith.
//
// File format, reading: the text follows a UTF-8 byte-order mark, or is
// the UTF-16 after a UTF-16 one, as UTF-8 (text_encoding.h); CR LF is one
// break, every other CR or LF a break of its own; the text ends at the end
// of the file or at the first NUL; a break at the very end adds no empty
// line. Writing: the mark the file had, then every line followed by CR LF,
// in the file's encoding; no lines and no mark is a file of 0 bytes.
//
// The text of a file without a mark or with the UTF-8 one is a view into
// the bytes read, so the million-line searches read the file's own bytes;
// a UTF-16 file's text is a UTF-8 copy beside them.
class NameDatabase {
public:
    NameDatabase() = default;
    explicit NameDatabase(std::string bytes);

    // Every byte read, as the file holds them, and the part the lines are
    // read from: the text after the mark up to the first NUL.
    std::string_view bytes() const { return bytes_; }
    std::string_view text() const {
        return std::string_view(textSource()).substr(textStart_, textEnd_ - textStart_);
    }

    FileEncoding encoding() const { return encoding_; }

    // False when the file's text cannot be read as lines (UTF-16 without a
    // mark); it then has none, and writing them would lose the file.
    bool readable() const { return unreadableReason(encoding_).empty(); }

    // True when there were bytes after a NUL: those are not among the lines,
    // so writing the lines back would drop them.
    bool hasBytesAfterNul() const { return textEnd_ + 1 < textSource().size(); }

    // True when line, written into this file, reads back as itself: in a
    // UTF-16 file, when it is UTF-8.
    bool canHold(std::string_view line) const;

    // True when the bytes to write (as piecesWith gives them) read back in
    // this file's encoding: false when a file without a mark would begin
    // with one, as a key whose first bytes are a mark's, written first, does.
    bool keepsEncoding(TextPieces written) const;

    std::vector<std::string_view> lines() const;

    // True when bytes added after these would only add lines: there are
    // none, or no NUL among them and a break at their end, and the text is
    // the file's own bytes (not UTF-16). What a search found before then
    // holds for the lines there were.
    bool endsAtLineEnd() const;

    // Adds bytes that the file gained after those read; only where
    // endsAtLineEnd() holds.
    void append(std::string_view more);

    // The first line whose key part (the text before its first "=") equals
    // key, compared whole and case-blind by the rules. Searches the lines
    // from offset `from` of the text on, which must be a line's start.
    std::optional<std::string_view> lineWithKey(TextRules& rules, std::string_view key,
                                                std::size_t from = 0) const;

    // Every line whose key part equals key, as lineWithKey finds the first.
    std::vector<std::string_view> linesWithKey(TextRules& rules, std::string_view key) const;

    // The value of that line; empty when there is none.
    std::string lookup(TextRules& rules, std::string_view key) const;

    // True when some line whose key part is not key has name as its value,
    // compared case-blind: the name belongs to another machine. From `from`
    // on, as lineWithKey.
    bool givesNameToAnotherKey(TextRules& rules, std::string_view name, std::string_view key,
                               std::size_t from = 0) const;

    // The bytes of the file with edit made, as pieces to be written one after
    // another. Where the breaks are all CR LF they are the mark, stretches of
    // the bytes read and the edited line; otherwise, and for a UTF-16 file,
    // the file is put together in storage, which the pieces then point into.
    // The edit's line must be one the file canHold.
    std::vector<std::string_view> piecesWith(const LineEdit& edit, std::string& storage) const;

    // The same bytes in one string.
    std::string textWith(const LineEdit& edit) const;

private:
    // What text() is a part of: the bytes read, or a UTF-16 file's text.
    const std::string& textSource() const { return isUtf16(encoding_) ? decoded_ : bytes_; }

    // The pieces of the text with edit made, without the mark.
    std::vector<std::string_view> textPiecesWith(const LineEdit& edit, std::string& storage) const;

    std::string bytes_;
    std::string decoded_;  // a UTF-16 file's text as UTF-8
    FileEncoding encoding_ = FileEncoding::Plain;
    std::size_t textStart_ = 0;  // in textSource(): after the mark
    std::size_t textEnd_ = 0;    // in textSource(): the first NUL, or its end
    bool breaksAreCrLf_ = true;  // every break in text() is CR LF, and it ends with one
};

}  // namespace vorlane
