#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorlane {

// The longest computer name the system accepts: a NetBIOS name's length.
inline constexpr std::size_t kMaxNameLength = 15;

// Why the system would refuse a computer name.
enum class NameFault {
    None,
    Empty,
    TooLong,       // over kMaxNameLength characters
    BadCharacter,  // anything but letters, digits and "-"
    AllDigits,
    HyphenAtEnd,  // a "-" first or last (Linux)
};

// The rule both systems' renames apply to a computer name: 1 to
// kMaxNameLength letters, digits and "-", not all digits (a name of digits
// reads as an address); where hyphenAtEnds is false, no "-" first or last
// either. The platforms pick the variant their rename applies.
NameFault computerNameFault(std::string_view name, bool hyphenAtEnds);

// What the line that refuses a name says after `The name "<name>" `:
// "is longer than 15 characters", or "is not a valid computer name: " and
// the reason, such as "it is all digits". Empty for None.
std::string refusalReason(NameFault fault);

}  // namespace vorlane
