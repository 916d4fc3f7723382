#pragma once

#include <cstddef>
#include <string_view>

namespace vorlane {

// The system's rules for text a person typed or a file holds: which texts
// are equal but for case, and where a double-byte character begins. The
// parsers and the database model take only these, so that their tests need
// no more of the system than this. SystemServices is one.
class TextRules {
public:
    virtual ~TextRules() = default;

    // Case-blind equality in the user's default locale, compared whole
    // (Windows: CompareStringA with NORM_IGNORECASE; Linux: ASCII letters
    // only). Whatever the locale, two ASCII letters or digits that differ in
    // more than case are never equal: the database's searches rule lines out
    // by that before they ask.
    virtual bool equalIgnoringCase(std::string_view a, std::string_view b) = 0;

    // True when byte begins a double-byte character in the system's ANSI code
    // page; always false where there is no double-byte code page.
    virtual bool isLeadByte(unsigned char byte) = 0;
};

// An ASCII capital letter as its small letter; every other byte as it is.
constexpr char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// A small ASCII letter as its capital; every other byte as it is.
constexpr char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
}

// Equality of whole texts but for the case of ASCII letters; every other
// byte must be the same, whatever the locale.
constexpr bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

}  // namespace vorlane
