#include "naming/number_from_name.h"

#include <algorithm>
#include <optional>
#include <string>

#include "os/raised_error.h"

namespace vorlane {

namespace {

// The pattern up to its first number directive: the fixed text the
// expansion begins with, and the directive's type character ('\0' when the
// pattern has no finished directive).
struct Lead {
    std::string text;
    char type = '\0';
};

Lead leadOf(std::string_view pattern) {
    Lead lead;
    std::size_t pos = 0;
    while (pos < pattern.size()) {
        const char c = pattern[pos++];
        if (c != '%') {
            lead.text += c;
            continue;
        }
        if (pos == pattern.size()) break;
        if (pattern[pos] == '%') {
            lead.text += '%';
            ++pos;
            continue;
        }
        // Flags, widths, an index, a precision, "*": then the type.
        while (pos < pattern.size() &&
               std::string_view("-0123456789*:.").find(pattern[pos]) != std::string_view::npos) {
            ++pos;
        }
        if (pos < pattern.size()) lead.type = pattern[pos];
        break;
    }
    return lead;
}

int digitValue(char c, unsigned base) {
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    return value < static_cast<int>(base) ? value : -1;
}

// The number one directive of type writes as field (its padding blanks on
// either side); nullopt when field is no such text or its value does not
// fit the 32 bits the expansion takes.
std::optional<std::int32_t> readField(std::string_view field, char type) {
    while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
    while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    const bool isSigned = type == 'd' || type == 'D';
    const bool negative = isSigned && !field.empty() && field.front() == '-';
    if (negative) field.remove_prefix(1);
    const unsigned base = (type == 'x' || type == 'X') ? 16 : 10;
    const std::uint64_t most = isSigned ? (negative ? 0x80000000u : 0x7FFFFFFFu) : 0xFFFFFFFFu;
    if (field.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : field) {
        const int digit = digitValue(c, base);
        if (digit < 0) return std::nullopt;
        value = value * base + static_cast<unsigned>(digit);
        if (value > most) return std::nullopt;
    }
    const auto bits = static_cast<std::uint32_t>(value);
    return static_cast<std::int32_t>(negative ? 0u - bits : bits);
}

// Whether number gives name. A pattern may take its index or width from the
// number ("%*:d"), so it can be sound for the number the name was made of
// and rejected for another one read from the same text: that number does
// not give the name.
bool expandsTo(SystemServices& system, const NamePattern& pattern, std::int32_t number,
               std::string_view name) {
    try {
        return system.equalIgnoringCase(expandPattern(system, pattern, number), name);
    } catch (const RaisedError&) {
        return false;
    }
}

}  // namespace

NumbersForName numbersForName(SystemServices& system, const NamePattern& pattern,
                              std::string_view name) {
    NumbersForName found;
    const Lead lead = leadOf(pattern.text);
    if (lead.type == '\0') {
        found.anyNumber = system.equalIgnoringCase(expandPattern(system, pattern, 0), name);
        return found;
    }
    if (std::string_view("dDuUxX").find(lead.type) == std::string_view::npos) return found;
    if (name.size() <= lead.text.size() ||
        !system.equalIgnoringCase(lead.text, name.substr(0, lead.text.size()))) {
        return found;
    }
    const std::string_view rest = name.substr(lead.text.size());
    for (std::size_t length = 1; length <= rest.size(); ++length) {
        const auto number = readField(rest.substr(0, length), lead.type);
        if (!number ||
            std::find(found.numbers.begin(), found.numbers.end(), *number) != found.numbers.end()) {
            continue;
        }
        if (expandsTo(system, pattern, *number, name)) found.numbers.push_back(*number);
    }
    return found;
}

}  // namespace vorlane
