#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "identity/name_database.h"
#include "os/text_rules.h"

namespace vorlane::testing {

// What a name database answers, worked out from its lines one at a time the
// plain way, to hold the database's own quicker answers against.

// The database's own lines, as strings.
std::vector<std::string> linesOf(const NameDatabase& database);

// The lines of a file's bytes, split one byte at a time.
std::vector<std::string> plainLinesOf(std::string_view bytes);

// The index of the first line whose text before its first "=" is key, case
// aside; lines.size() when there is none.
std::size_t firstLineUnder(TextRules& rules, const std::vector<std::string>& lines,
                           std::string_view key);

// Whether a line whose text before its first "=" is not key has name as the
// text after it, case aside.
bool givenToAnother(TextRules& rules, const std::vector<std::string>& lines, std::string_view name,
                    std::string_view key);

// The edit a store makes: the first line under key becomes key=name, or the
// line is appended.
LineEdit storeEdit(TextRules& rules, const NameDatabase& database, std::string_view key,
                   std::string_view name);

// The lines, each followed by CR LF.
std::string crLfText(const std::vector<std::string>& lines);

// ASCII text as UTF-16 with its byte-order mark, or without one.
std::string utf16Text(std::string_view ascii, bool bigEndian, bool withMark = true);

// The text a file's bytes hold, worked out a unit at a time: the bytes after
// a UTF-8 mark, the UTF-16 after a UTF-16 one as UTF-8 (a surrogate without
// its pair as the three bytes of its code point), else the bytes themselves.
std::string plainTextOf(std::string_view bytes);

}  // namespace vorlane::testing
