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

// The name's first label, before its first ".".
std::string_view firstLabel(std::string_view name) {
    return name.substr(0, name.find('.'));
}

// The line with the old name replaced, or the line as it is when it is not
// the machine's own line. Every name on it whose first label is the old
// name's gets the new name in that label's place, so that both the full
// name (with its domain) and the short alias follow.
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
    const std::string_view oldLabel = firstLabel(oldName);
    std::size_t copied = 0;  // of line
    for (std::size_t i = 1; i < fields.size(); ++i) {
        const std::string_view label = firstLabel(fields[i]);
        if (!equalIgnoringAsciiCase(label, oldLabel)) continue;
        const auto start = static_cast<std::size_t>(label.data() - line.data());
        out.append(line.substr(copied, start - copied));
        out.append(newName);
        copied = start + label.size();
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
