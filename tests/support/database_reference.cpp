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
    return lines.size();
}

bool givenToAnother(TextRules& rules, const std::vector<std::string>& lines, std::string_view name,
                    std::string_view key) {
    for (const std::string& line : lines) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string_view text(line);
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
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

}  // namespace vorlane::testing
