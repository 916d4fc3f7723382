/*
 * Checks a computer name against the rename rule and turns the fault it finds into the words of a
 * refusal; the checks run in a fixed order, so each name gets one fault.
 */
#include "os/name_rule.h"

namespace vorlane {

NameFault computerNameFault(std::string_view name, bool hyphenAtEnds) {
    if (name.empty()) return NameFault::Empty;
    // Length comes before characters, so a 16-character name that also holds "_" reports TooLong.
    if (name.size() > kMaxNameLength) return NameFault::TooLong;
    bool allDigits = true;
    for (const char c : name) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '-') return NameFault::BadCharacter;
        allDigits = allDigits && digit;
    }
    // The empty name has already returned, so "1234" is AllDigits, while "12-4" is not, because
    // the "-" clears the flag.
    if (allDigits) return NameFault::AllDigits;
    if (!hyphenAtEnds && (name.front() == '-' || name.back() == '-')) return NameFault::HyphenAtEnd;
    return NameFault::None;
}

std::string refusalReason(NameFault fault) {
    const std::string invalid = "is not a valid computer name: ";
    switch (fault) {
        case NameFault::None:
            break;
        case NameFault::TooLong:
            return "is longer than " + std::to_string(kMaxNameLength) + " characters";
        case NameFault::Empty:
            return invalid + "it is empty";
        case NameFault::BadCharacter:
            return invalid + "it may hold only letters, digits and -";
        case NameFault::AllDigits:
            return invalid + "it is all digits";
        case NameFault::HyphenAtEnd:
            return invalid + "it may not begin or end with -";
    }
    // None ends here, giving the empty text.
    return "";
}

}  // namespace vorlane
