// Any text as a hosts file, with the old name "OldName" given up for "ws0".

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "os/hosts_file.h"

namespace {

using vorlane::hostsFileWithNewName;
using vorlane::fuzz::check;

// Splits at each LF only, so a CR stays at the end of its line; a text ending in LF gives a last
// empty line and an empty text gives one empty line, so line i of the input and line i of the
// output are compared as the same line.
std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto changed = hostsFileWithNewName(text, "OldName", "ws0");
    // No value means nothing was renamed; the checks below hold only for a changed file.
    if (!changed) return 0;
    check(*changed != text, "a changed file differs");

    // Only lines for 127.0.1.1 change, and each keeps its place.
    const auto before = linesOf(text);
    const auto after = linesOf(*changed);
    check(before.size() == after.size(), "the lines stay as many");
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i]) continue;
        check(before[i].find("127.0.1.1") != std::string_view::npos,
              "only a line for 127.0.1.1 changes");
        // Each swap drops 7 - 3 = 4 bytes, so a line naming OldName twice is 8 bytes shorter; any
        // other difference in size fails.
        check(after[i].size() < before[i].size() && (before[i].size() - after[i].size()) % 4 == 0,
              "each change puts the new name's 3 bytes for the old name's 7");
    }
    check(!hostsFileWithNewName(*changed, "OldName", "ws0"), "a second pass changes nothing");
    return 0;
}
