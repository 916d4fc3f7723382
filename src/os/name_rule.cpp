#include "os/name_rule.h"

namespace vorlane {

NameFault computerNameFault(std::string_view name, bool hyphenAtEnds) {
    if (name.empty()) return NameFault::Empty;
    if (name.size() > 15) return NameFault::TooLong;
    bool allDigits = true;
    for (const char c : name) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '-') return NameFault::BadCharacter;
        allDigits = allDigits && digit;
    }
    if (allDigits) return NameFault::AllDigits;
    if (!hyphenAtEnds && (name.front() == '-' || name.back() == '-')) return NameFault::HyphenAtEnd;
    return NameFault::None;
}

}  // namespace vorlane
