/*
 * Test helpers for name database text. They split bytes into lines, find a key's line, check
 * whether a name already belongs to another key, and build the expected edit. They also make and
 * undo CR LF, UTF-16 and UTF-8 encodings, so that a file's bytes can be compared as plain text.
 */
#include "database_reference.h"

namespace vorlane::testing {

std::vector<std::string> linesOf(const NameDatabase& database) {
    std::vector<std::string> lines;
    for (const std::string_view line : database.lines()) lines.emplace_back(line);
    return lines;
}

std::vector<std::string> plainLinesOf(std::string_view bytes) {
    std::vector<std::string> lines;
    std::string line;
    bool open = false;  // a line has begun that no break has ended yet
    // Reading stops at the first NUL byte. A CR, an LF or a CR LF pair each ends one line, so
    // "a\r\n\nb" gives a, an empty line, and b.
    for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\0'; ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n') {
            line += c;
            open = true;
            continue;
        }
        lines.push_back(line);
        line.clear();
        open = false;
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    }
    // A final break adds no empty line: "a\n" gives only a.
    if (open) lines.push_back(line);
    return lines;
}

std::size_t firstLineUnder(TextRules& rules, const std::vector<std::string>& lines,
                           std::string_view key) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t equals = lines[i].find('=');
        if (equals != std::string::npos &&
            rules.equalIgnoringCase(std::string_view(lines[i]).substr(0, equals), key)) {
            return i;
        }
    }
    // lines.size() means no line has the key. The key is matched without regard to case against
    // the text before the first =.
    return lines.size();
}

bool givenToAnother(TextRules& rules, const std::vector<std::string>& lines, std::string_view name,
                    std::string_view key) {
    for (const std::string& line : lines) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string_view text(line);
        // This is true only when the value after the first = equals the name under a different
        // key, so the key's own line never counts.
        if (rules.equalIgnoringCase(text.substr(equals + 1), name) &&
            !rules.equalIgnoringCase(text.substr(0, equals), key)) {
            return true;
        }
    }
    return false;
}

LineEdit storeEdit(TextRules& rules, const NameDatabase& database, std::string_view key,
                   std::string_view name) {
    return {database.lineWithKey(rules, key), std::string(key) + "=" + std::string(name), {}};
}

std::string crLfText(const std::vector<std::string>& lines) {
    std::string text;
    // Every line ends in CR LF, the last one too; no lines give an empty string.
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

std::string utf16Text(std::string_view ascii, bool bigEndian, bool withMark) {
    // Each ASCII byte becomes two bytes with a zero high byte: "A" big-endian with the mark gives
    // FE FF 00 41.
    std::string bytes = withMark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (const char c : ascii) {
        bytes += bigEndian ? '\0' : c;
        bytes += bigEndian ? c : '\0';
    }
    return bytes;
}

std::string plainTextOf(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return std::string(bytes.substr(3));
    const bool little = bytes.starts_with("\xFF\xFE");
    if (!little && !bytes.starts_with("\xFE\xFF")) return std::string(bytes);
    std::vector<char32_t> units;
    // Decoding starts past the two-byte mark, and a trailing odd byte is dropped.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        units.push_back(little ? (char32_t{second} << 8 | first) : (char32_t{first} << 8 | second));
    }
    std::string text;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t point = units[i];
        if (point >= 0xD800 && point < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000
            // + 0x3D * 0x400 + 0x200 = 0x1F600.
            point = 0x10000 + (point - 0xD800) * 0x400 + (units[++i] - 0xDC00);
        }
        // The bytes of the code point, the first with as many high bits set
        // as there are bytes.
        const int length = point < 0x80 ? 1 : point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
        static constexpr unsigned char kLeads[] = {0, 0, 0xC0, 0xE0, 0xF0};
        for (int n = 0; n < length; ++n) {
            const int shift = 6 * (length - 1 - n);
            const auto bits = static_cast<unsigned char>(point >> shift);
            // For 0xE9 the length is 2, so the bytes are 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            text += static_cast<char>(n == 0 ? (length == 1 ? bits : kLeads[length] | bits)
                                             : 0x80 | (bits & 0x3F));
        }
    }
    return text;
}

}  // namespace vorlane::testing
