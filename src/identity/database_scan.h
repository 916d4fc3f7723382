#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "os/text_rules.h"

namespace vorlane {

// The searches of a name database's text. A shared database may hold a
// million lines, and a run searches it several times, so these test sixteen
// places at a time for the bytes a match needs and look at a line only where
// those tests pass. Each gives exactly what a look at every line in turn
// gives (tests/support/database_reference holds them to that). Lines end at
// CR LF, CR or LF; the text ends where it ends (the caller cuts it at a NUL).

// The index of the first CR or LF at or after from, or text.size().
std::size_t nextBreak(std::string_view text, std::size_t from);

// Calls visit(line) for every line of text in order until it returns true;
// returns whether it did. A break at the very end adds no empty line.
template <typename Visit>
bool forEachLine(std::string_view text, Visit visit) {
    std::size_t start = 0;
    for (std::size_t at = nextBreak(text, 0); at < text.size(); at = nextBreak(text, start)) {
        if (visit(text.substr(start, at - start))) return true;
        if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
        start = at + 1;
    }
    return start < text.size() && visit(text.substr(start));
}

// True when line's key part (its text before the first "=") equals key,
// compared whole and case-blind by the rules.
bool keyPartMatches(TextRules& rules, std::string_view line, std::string_view key);

// The first line of text whose key part matches key.
std::optional<std::string_view> findLineWithKey(TextRules& rules, std::string_view text,
                                                std::string_view key);

// True when some line of text whose key part does not match key has name as
// its value (the text after the first "="), compared case-blind.
bool findNameOfAnotherKey(TextRules& rules, std::string_view text, std::string_view name,
                          std::string_view key);

// True when every break in text is CR LF and the text is empty or ends with
// one: written back line by line, such a text is the same bytes.
bool breaksAreCrLf(std::string_view text);

}  // namespace vorlane
