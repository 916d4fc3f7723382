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

}  // namespace vorlane::testing
