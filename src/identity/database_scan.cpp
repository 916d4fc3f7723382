#include "identity/database_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace vorlane {

namespace {

// The index of the first CR or LF at or after from, or size. Sixteen bytes
// are tested at a time, with the compiler's vector types: a compare gives 0xFF
// in each byte that matches, and the lowest set bit marks the first. On a
// large file this is several times faster than a byte at a time.
std::size_t scanForBreak(const char* text, std::size_t from, std::size_t size) {
    static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");
    using Bytes = char __attribute__((vector_size(16)));
    while (from + 16 <= size) {
        Bytes block;
        std::memcpy(&block, text + from, sizeof block);
        const auto marks = (block == '\n') | (block == '\r');
        std::uint64_t halves[2];
        std::memcpy(halves, &marks, sizeof halves);
        if (halves[0] != 0) return from + static_cast<std::size_t>(std::countr_zero(halves[0])) / 8;
        if (halves[1] != 0) {
            return from + 8 + static_cast<std::size_t>(std::countr_zero(halves[1])) / 8;
        }
        from += 16;
    }
    while (from < size && text[from] != '\n' && text[from] != '\r') ++from;
    return from;
}

bool isAsciiAlphanumeric(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isAscii(char c) {
    return static_cast<unsigned char>(c) < 0x80;
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return isAscii(c); });
}

bool isBreak(char c) {
    return c == '\r' || c == '\n';
}

// A test of the byte at a fixed distance after a place in the text. It passes
// when the byte is one of two values or, with orHigh, any byte from 0x80 up.
struct ByteTest {
    std::size_t distance;
    char one;
    char other;
    bool orHigh;
};

// The test that lets through what a case-blind comparison with c may call
// equal: c in either case, or any byte a code page may fold into it.
ByteTest eitherCase(std::size_t distance, char c) {
    return {distance, asciiLower(c), asciiUpper(c), true};
}

// Calls visit(place) in order for every place in text where every test
// passes, until visit returns true; returns whether it did. A byte past the
// end of the text passes every test: the tests only rule places out cheaply,
// and visit decides. Sixteen places are tested at a time, with the
// compiler's vector types.
template <std::size_t N, typename Visit>
bool forEachPlaceWhere(std::string_view text, const std::array<ByteTest, N>& tests, Visit visit) {
    using Bytes = signed char __attribute__((vector_size(16)));
    struct VectorTest {
        std::size_t distance;
        Bytes one;
        Bytes other;
        Bytes high;  // all ones where a byte from 0x80 up passes
    };
    std::array<VectorTest, N> vectorTests;
    std::size_t reach = 0;
    for (std::size_t i = 0; i < N; ++i) {
        const ByteTest& test = tests[i];
        const auto all = [](char c) { return Bytes{} + static_cast<signed char>(c); };
        vectorTests[i] = {test.distance, all(test.one), all(test.other),
                          test.orHigh ? ~Bytes{} : Bytes{}};
        reach = std::max(reach, test.distance);
    }
    const char* const data = text.data();
    const std::size_t size = text.size();
    std::size_t place = 0;
    for (; place + reach + 16 <= size; place += 16) {
        Bytes passed = ~Bytes{};
        for (const VectorTest& test : vectorTests) {
            Bytes block;
            std::memcpy(&block, data + place + test.distance, sizeof block);
            passed &= (block == test.one) | (block == test.other) | ((block < 0) & test.high);
        }
        std::uint64_t halves[2];
        std::memcpy(halves, &passed, sizeof halves);
        if ((halves[0] | halves[1]) == 0) continue;
        for (std::size_t half = 0; half < 2; ++half) {
            // One bit a byte; the lowest is the first place.
            for (std::uint64_t marks = halves[half] & 0x0101010101010101u; marks != 0;
                 marks &= marks - 1) {
                const std::size_t at =
                    half * 8 + static_cast<std::size_t>(std::countr_zero(marks)) / 8;
                if (visit(place + at)) return true;
            }
        }
    }
    for (; place < size; ++place) {
        const bool passes = std::all_of(tests.begin(), tests.end(), [&](const ByteTest& test) {
            const std::size_t at = place + test.distance;
            if (at >= size) return true;
            const char c = data[at];
            return c == test.one || c == test.other || (test.orHigh && !isAscii(c));
        });
        if (passes && visit(place)) return true;
    }
    return false;
}

}  // namespace

std::size_t nextBreak(std::string_view text, std::size_t from) {
    return scanForBreak(text.data(), from, text.size());
}

// Only a line whose first "=" stands at key.size() has a key part as long as
// key, and two ASCII letters or digits that differ in more than case differ in
// every locale. Lines ruled out by these tests never reach the system's
// comparison, which matters on large files: almost every line is ruled out.
// Past a byte from 0x80 up the letter test stops: a byte there may be the
// second of a double-byte character.
bool keyPartMatches(TextRules& rules, std::string_view line, std::string_view key) {
    const std::size_t n = key.size();
    if (line.size() <= n || line[n] != '=') return false;
    bool ascii = true;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = line[i];
        if (c == '=') return false;
        ascii = ascii && isAscii(c) && isAscii(key[i]);
        if (ascii && isAsciiAlphanumeric(c) && isAsciiAlphanumeric(key[i]) &&
            asciiLower(c) != asciiLower(key[i])) {
            return false;
        }
    }
    return rules.equalIgnoringCase(line.substr(0, n), key);
}

// A line whose key part matches key starts with key's first letter or digit
// and has its last one in place, in either case; where key has none there,
// the "=" after the key part is tested instead.
std::optional<std::string_view> findLineWithKey(TextRules& rules, std::string_view text,
                                                std::string_view key) {
    const ByteTest equals{key.size(), '=', '=', false};
    std::array<ByteTest, 2> tests{equals, equals};
    if (!key.empty() && isAscii(key)) {
        if (isAsciiAlphanumeric(key.front())) tests[0] = eitherCase(0, key.front());
        if (isAsciiAlphanumeric(key.back())) tests[1] = eitherCase(key.size() - 1, key.back());
    }
    std::optional<std::string_view> found;
    forEachPlaceWhere(text, tests, [&](std::size_t place) {
        if (place != 0 && !isBreak(text[place - 1])) return false;
        const std::string_view line = text.substr(place, nextBreak(text, place) - place);
        if (!keyPartMatches(rules, line, key)) return false;
        found = line;
        return true;
    });
    return found;
}

// The places tested are those of the "=" before such a value: it
// is followed by name's first letter or digit, and name's last one stands
// in place, in either case; where name has none there, the "=" itself and
// the break after the value are tested instead.
bool findNameOfAnotherKey(TextRules& rules, std::string_view text, std::string_view name,
                          std::string_view key) {
    const std::size_t n = name.size();
    std::array<ByteTest, 2> tests{ByteTest{0, '=', '=', false}, ByteTest{n + 1, '\r', '\n', false}};
    if (isAscii(name)) {
        if (isAsciiAlphanumeric(name.front())) tests[0] = eitherCase(1, name.front());
        if (isAsciiAlphanumeric(name.back())) tests[1] = eitherCase(n, name.back());
    }
    return forEachPlaceWhere(text, tests, [&](std::size_t at) {
        const std::size_t end = at + 1 + n;
        if (text[at] != '=') return false;
        if (end > text.size() || (end < text.size() && !isBreak(text[end]))) return false;
        std::size_t start = at;
        while (start > 0 && !isBreak(text[start - 1])) --start;
        // The value begins after the line's first "=".
        if (text.substr(start, at - start).find('=') != std::string_view::npos) return false;
        if (!rules.equalIgnoringCase(text.substr(at + 1, n), name)) return false;
        return !keyPartMatches(rules, text.substr(start, end - start), key);
    });
}

// Sixteen pairs of neighbouring bytes are tested at a time: a CR must come right before an LF,
// and an LF right after a CR.
bool breaksAreCrLf(std::string_view text) {
    const std::size_t size = text.size();
    if (size == 0) return true;
    if (size < 2 || text[size - 2] != '\r' || text[size - 1] != '\n' || text[0] == '\n') {
        return false;
    }
    using Bytes = char __attribute__((vector_size(16)));
    std::size_t at = 0;
    for (; at + 17 <= size; at += 16) {
        Bytes here;
        Bytes next;
        std::memcpy(&here, text.data() + at, sizeof here);
        std::memcpy(&next, text.data() + at + 1, sizeof next);
        const auto mismatched = (here == '\r') != (next == '\n');
        std::uint64_t halves[2];
        std::memcpy(halves, &mismatched, sizeof halves);
        if ((halves[0] | halves[1]) != 0) return false;
    }
    for (; at + 1 < size; ++at) {
        if ((text[at] == '\r') != (text[at + 1] == '\n')) return false;
    }
    return true;
}

}  // namespace vorlane
