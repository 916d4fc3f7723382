#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// File format, reading: CR LF is one break, every other CR or LF a break of
// its own; the text ends at the end of the file or at the first NUL; a break
// at the very end adds no empty line; no byte-order mark is recognised.
// Writing: every line followed by CR LF; no lines is a file of 0 bytes.
class NameDatabase {
public:
    NameDatabase() = default;
    explicit NameDatabase(std::string bytes);

    // Every byte read, and the part of them the lines are read from: all of
    // them up to the first NUL.
    std::string_view bytes() const { return bytes_; }
    std::string_view text() const { return std::string_view(bytes_).substr(0, textSize_); }

    // True when there were bytes after a NUL: those are not among the lines,
    // so writing the lines back would drop them.
    bool hasBytesAfterNul() const { return textSize_ + 1 < bytes_.size(); }

    std::vector<std::string_view> lines() const;

    // True when bytes added after these would only add lines: there are
    // none, or no NUL among them and a break at their end. What a search
    // found before then holds for the lines there were.
    bool endsAtLineEnd() const;

    // Adds bytes that the file gained after those read.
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
    // another. Where the breaks are all CR LF they are stretches of the bytes
    // read and the edited line; otherwise the lines are put together in
    // storage, which the pieces then point into.
    std::vector<std::string_view> piecesWith(const LineEdit& edit, std::string& storage) const;

    // The same bytes in one string.
    std::string textWith(const LineEdit& edit) const;

private:
    std::string bytes_;
    std::size_t textSize_ = 0;
    bool breaksAreCrLf_ = true;  // every break in text() is CR LF, and it ends with one
};

}  // namespace vorlane
