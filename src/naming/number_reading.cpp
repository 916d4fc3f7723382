/*
 * Reads the number texts the naming settings give as 32-bit values, and draws random numbers below
 * a bound. readNumber skips leading blanks, then takes either a hexadecimal prefix or a sign, and
 * passes the digits to readDigits with the largest magnitude that fits. parseNumber puts a
 * fallback in place of any text that cannot be read.
 */
#include "naming/number_reading.h"

namespace vorlane {

namespace {

constexpr std::uint64_t kLargestMagnitude = 2147483648u;  // of -2147483648
constexpr std::uint64_t kLargestHex = 0xFFFFFFFFu;

std::optional<unsigned> digitValue(char c, unsigned base) {
    unsigned value;
    if (c >= '0' && c <= '9') {
        value = static_cast<unsigned>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
        value = static_cast<unsigned>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
        value = static_cast<unsigned>(c - 'a' + 10);
    } else {
        return std::nullopt;
    }
    // A letter above the base is no digit, so 'A' fails in decimal.
    if (value >= base) return std::nullopt;
    return value;
}

// The whole of digits as one number of the base, no bigger than limit. Stops
// as soon as the limit is passed, so any number of digits is safe.
std::optional<std::uint64_t> readDigits(std::string_view digits, unsigned base,
                                        std::uint64_t limit) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        const auto digit = digitValue(c, base);
        if (!digit) return std::nullopt;
        value = value * base + *digit;
        // The check runs after each digit, so the value before a step is at most 0xFFFFFFFF, and
        // value * 16 + 15 stays well inside 64 bits.
        if (value > limit) return std::nullopt;
    }
    return value;
}

std::size_t hexPrefixLength(std::string_view text) {
    if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X')) return 1;
    if (text.starts_with("0x") || text.starts_with("0X")) return 2;
    return 0;
}

}  // namespace

std::optional<std::int32_t> readNumber(std::string_view text) {
    // Only leading blanks are skipped: "12 " reads the trailing blank as a bad digit and gives
    // nullopt.
    const std::size_t firstNonBlank = text.find_first_not_of(' ');
    if (firstNonBlank == std::string_view::npos) return std::nullopt;
    text.remove_prefix(firstNonBlank);

    if (const std::size_t prefix = hexPrefixLength(text); prefix != 0) {
        const auto value = readDigits(text.substr(prefix), 16, kLargestHex);
        if (!value) return std::nullopt;
        // Hexadecimal has no sign: "$FFFFFFFF" reads as 4294967295 and comes back as -1.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(*value));
    }

    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) text.remove_prefix(1);
    // A minus allows one more, so "-2147483648" reads but "2147483648" does not.
    const auto magnitude =
        readDigits(text, 10, negative ? kLargestMagnitude : kLargestMagnitude - 1);
    if (!magnitude) return std::nullopt;
    const auto signedValue =
        negative ? -static_cast<std::int64_t>(*magnitude) : static_cast<std::int64_t>(*magnitude);
    return static_cast<std::int32_t>(signedValue);
}

std::int32_t parseNumber(std::string_view text, std::int32_t fallback) {
    return readNumber(text).value_or(fallback);
}

std::int32_t drawNumber(RandomEngine& engine, std::int32_t bound) {
    const auto range = static_cast<std::uint32_t>(bound);
    // The bound is read unsigned: 0 gives 0 alone, and -1 allows draws up to 4294967294, which
    // come back negative.
    if (range == 0) return 0;
    std::uniform_int_distribution<std::uint32_t> distribution(0, range - 1);
    return static_cast<std::int32_t>(distribution(engine));
}

}  // namespace vorlane
