/*
 * Classifies a file's first bytes as one of the FileEncoding cases and converts text between
 * UTF-16 units and UTF-8. detectEncoding looks for a mark first and only then runs the unmarked
 * UTF-16 test in both byte orders. byteOrderMark and unreadableReason map a case to the bytes to
 * write or the words to print. The two converters undo each other, lone surrogates included,
 * because nextCodePoint accepts the three-byte form that appendUtf8 gives a surrogate.
 */
#include "identity/text_encoding.h"

#include <cstddef>
#include <cstdint>

namespace vorlane {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

// The longest first line the test for UTF-16 without a mark looks at.
constexpr std::size_t kUnitsLookedAt = 256;

// The cast through unsigned char keeps bytes of 0x80 and up at 128 to 255 instead of
// sign-extending them.
std::uint32_t byteAt(std::string_view bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]);
}

std::uint32_t unitAt(std::string_view units, std::size_t at, bool bigEndian) {
    const std::uint32_t first = byteAt(units, at);
    const std::uint32_t second = byteAt(units, at + 1);
    // For the bytes 41 00, little-endian order gives 0x0041 and big-endian order gives 0x4100;
    // callers keep at + 1 inside the view.
    return bigEndian ? (first << 8 | second) : (second << 8 | first);
}

// This is the inverse of unitAt, and unit must be below 0x10000.
void appendUnit(std::string* units, std::uint32_t unit, bool bigEndian) {
    const auto high = static_cast<char>(unit >> 8);
    const auto low = static_cast<char>(unit & 0xFF);
    units->push_back(bigEndian ? high : low);
    units->push_back(bigEndian ? low : high);
}

// The byte count follows the code point's range. For example, 0xE9 becomes C3 A9, and values from
// 0xD800 to 0xDFFF take the three-byte branch like any other.
void appendUtf8(std::string* text, std::uint32_t point) {
    const auto byte = [text](std::uint32_t value) { text->push_back(static_cast<char>(value)); };
    if (point < 0x80) {
        byte(point);
    } else if (point < 0x800) {
        byte(0xC0 | point >> 6);
        byte(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        byte(0xE0 | point >> 12);
        byte(0x80 | (point >> 6 & 0x3F));
        byte(0x80 | (point & 0x3F));
    } else {
        byte(0xF0 | point >> 18);
        byte(0x80 | (point >> 12 & 0x3F));
        byte(0x80 | (point >> 6 & 0x3F));
        byte(0x80 | (point & 0x3F));
    }
}

bool isHighSurrogate(std::uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(std::uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// True when the first line of bytes that is not empty, with the breaks
// before it and its own, read as units in that order, looks like ASCII
// text held in UTF-16.
bool firstLineLooksLikeUtf16(std::string_view bytes, bool bigEndian) {
    std::size_t units = 0;
    bool text = false;
    // A trailing odd byte is never read.
    for (std::size_t at = 0; at + 1 < bytes.size() && units < kUnitsLookedAt; at += 2) {
        const std::uint32_t unit = unitAt(bytes, at, bigEndian);
        // Read in the wrong order, ASCII has a non-zero high byte, so "A\0" read big-endian gives
        // 0x4100 and fails; at most one order passes.
        if (unit == 0 || unit > 0xFF) return false;
        ++units;
        const bool isBreak = unit == '\r' || unit == '\n';
        // A break that comes after text ends the line, and that break has already been counted.
        if (isBreak && text) break;
        text = text || !isBreak;
    }
    // A single unit such as "A\0" alone is too little evidence, so the file stays Plain.
    return units >= 2;
}

// The code point of the UTF-8 sequence at text[*at], past which *at is
// moved; none when there is no well-formed sequence there.
bool nextCodePoint(std::string_view text, std::size_t* at, std::uint32_t* point) {
    const std::uint32_t lead = byteAt(text, *at);
    std::size_t length = 1;
    std::uint32_t least = 0;
    if (lead < 0x80) {
        *point = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        least = 0x80;
        *point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        least = 0x800;
        *point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        least = 0x10000;
        *point = lead & 0x07;
    } else {
        return false;
    }
    // A sequence cut short by the end of the text is malformed, and *at stays where it was.
    if (text.size() - *at < length) return false;
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint32_t next = byteAt(text, *at + i);
        if ((next & 0xC0) != 0x80) return false;
        *point = *point << 6 | (next & 0x3F);
    }
    // This catches overlong forms, such as E0 80 80 decoding to 0 below 0x800, and F4 leads
    // decoding past 0x10FFFF.
    if (*point < least || *point > 0x10FFFF) return false;
    *at += length;
    return true;
}

}  // namespace

FileEncoding detectEncoding(std::string_view bytes) {
    if (bytes.starts_with(kUtf8Mark)) return FileEncoding::Utf8WithMark;
    const bool little = bytes.starts_with(kUtf16LeMark);
    if (little || bytes.starts_with(kUtf16BeMark)) {
        // A mark followed by an odd number of bytes would leave half a unit, so it is refused
        // rather than read.
        if (bytes.size() % 2 != 0) return FileEncoding::Utf16OddSize;
        return little ? FileEncoding::Utf16Le : FileEncoding::Utf16Be;
    }
    if (firstLineLooksLikeUtf16(bytes, false) || firstLineLooksLikeUtf16(bytes, true)) {
        return FileEncoding::Utf16WithoutMark;
    }
    return FileEncoding::Plain;
}

bool isUtf16(FileEncoding encoding) {
    return encoding == FileEncoding::Utf16Le || encoding == FileEncoding::Utf16Be;
}

std::string_view byteOrderMark(FileEncoding encoding) {
    switch (encoding) {
        case FileEncoding::Utf8WithMark:
            return kUtf8Mark;
        case FileEncoding::Utf16Le:
            return kUtf16LeMark;
        case FileEncoding::Utf16Be:
            return kUtf16BeMark;
        case FileEncoding::Plain:
        case FileEncoding::Utf16WithoutMark:
        case FileEncoding::Utf16OddSize:
            break;
    }
    return {};
}

std::string_view unreadableReason(FileEncoding encoding) {
    switch (encoding) {
        case FileEncoding::Utf16WithoutMark:
            return "is UTF-16 text without a byte-order mark";
        case FileEncoding::Utf16OddSize:
            return "is UTF-16 text of an odd number of bytes";
        case FileEncoding::Plain:
        case FileEncoding::Utf8WithMark:
        case FileEncoding::Utf16Le:
        case FileEncoding::Utf16Be:
            break;
    }
    return {};
}

std::string utf8FromUtf16(std::string_view units, bool bigEndian) {
    std::string text;
    text.reserve(units.size() / 2);
    for (std::size_t at = 0; at + 1 < units.size(); at += 2) {
        std::uint32_t point = unitAt(units, at, bigEndian);
        // at + 3 < size makes sure a whole second unit exists. A high surrogate without a low one
        // after it is written alone, and the next unit gets its own pass.
        if (isHighSurrogate(point) && at + 3 < units.size()) {
            const std::uint32_t next = unitAt(units, at + 2, bigEndian);
            if (isLowSurrogate(next)) {
                // D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                point = 0x10000 + ((point - 0xD800) << 10) + (next - 0xDC00);
                at += 2;
            }
        }
        appendUtf8(&text, point);
    }
    return text;
}

bool utf16FromUtf8(std::string_view text, bool bigEndian, std::string* units) {
    // Each UTF-8 byte yields at most two output bytes, so this reservation is always enough.
    units->reserve(units->size() + text.size() * 2);
    for (std::size_t at = 0; at < text.size();) {
        std::uint32_t point = 0;
        if (!nextCodePoint(text, &at, &point)) return false;
        if (point < 0x10000) {
            appendUnit(units, point, bigEndian);
        } else {
            // 0x1F600 becomes 0xF600, which splits into the units 0xD83D and 0xDE00.
            point -= 0x10000;
            appendUnit(units, 0xD800 + (point >> 10), bigEndian);
            appendUnit(units, 0xDC00 + (point & 0x3FF), bigEndian);
        }
    }
    return true;
}

}  // namespace vorlane
