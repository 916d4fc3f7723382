#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "naming/name_pattern.h"
#include "os/system_services.h"

namespace vorlane {

// The numbers a pattern gives a name for. A pattern without a number
// directive gives its one name for every number: then anyNumber is set.
struct NumbersForName {
    bool anyNumber = false;
    std::vector<std::int32_t> numbers;
};

// The numbers for which expandPattern gives name, compared ignoring case.
// The name must begin with the pattern's fixed text before its first number
// directive; the number is read from the text after it in that directive's
// format (d: signed decimal, u: unsigned decimal, x: hexadecimal, with the
// width's blanks and the precision's zeros), and every number so read is
// checked by expanding the pattern again, so the rest of the pattern (later
// directives, "?0:" repeats, the text after) is held to the name too. The
// range is never scanned: a name of n characters costs at most n expansions.
// Raises as expandPattern does for a pattern without a number directive
// that it rejects; a number for which it rejects the pattern is not read.
NumbersForName numbersForName(SystemServices& system, const NamePattern& pattern,
                              std::string_view name);

}  // namespace vorlane
