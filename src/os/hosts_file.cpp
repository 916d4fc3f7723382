#include "os/hosts_file.h"

#include <vector>

#include "os/text_rules.h"

namespace vorlane {

namespace {

// The resolver's field separators: white space within a line.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The fields of a line, up to a "#" that starts a comment.
std::vector<std::string_view> fieldsOf(std::string_view line) {
    line = line.substr(0, line.find('#'));
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        if (isBlank(line[at])) {
            ++at;
            continue;
        }
        const std::size_t start = at;
        while (at < line.size() && !isBlank(line[at])) ++at;
        fields.push_back(line.substr(start, at - start));
    }
    return fields;
}

// The line with the old name replaced, or the line as it is when it is not
// the machine's own line.
void appendLine(std::string& out, std::string_view line, std::string_view oldName,
                std::string_view newName) {
    const std::vector<std::string_view> fields = fieldsOf(line);
    bool ours = false;
    for (std::size_t i = 1; i < fields.size(); ++i) {
        ours = ours || equalIgnoringAsciiCase(fields[i], oldName);
    }
    if (fields.empty() || fields[0] != "127.0.1.1" || !ours) {
        out.append(line);
        return;
    }
    std::size_t copied = 0;  // of line
    for (std::size_t i = 1; i < fields.size(); ++i) {
        const std::string_view name = fields[i];
        const bool whole = equalIgnoringAsciiCase(name, oldName);
        const bool firstLabel = name.size() > oldName.size() && name[oldName.size()] == '.' &&
                                equalIgnoringAsciiCase(name.substr(0, oldName.size()), oldName);
        if (!whole && !firstLabel) continue;
        const auto start = static_cast<std::size_t>(name.data() - line.data());
        out.append(line.substr(copied, start - copied));
        out.append(newName);
        copied = start + oldName.size();
    }
    out.append(line.substr(copied));
}

}  // namespace

std::optional<std::string> hostsFileWithNewName(std::string_view text, std::string_view oldName,
                                                std::string_view newName) {
    if (oldName.empty()) return std::nullopt;
    std::string out;
    out.reserve(text.size() + 64);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view line = text.substr(start, end - start);
        const bool broken = !line.empty() && line.back() == '\n';
        if (broken) line.remove_suffix(1);
        appendLine(out, line, oldName, newName);
        if (broken) out.push_back('\n');
        start = end;
    }
    if (out == text) return std::nullopt;
    return out;
}

}  // namespace vorlane
