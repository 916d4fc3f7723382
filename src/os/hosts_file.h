#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorlane {

// The text of a hosts file with the machine's old name given up for the new
// one on every line for 127.0.1.1 that names it: the old name itself, and the
// first label of a longer name on that line that begins with it
// ("old.lab.example" becomes "new.lab.example"). Names compare ignoring case,
// as the resolver compares them; everything else stays byte for byte.
// Nothing when no line names the old name, or when nothing would change.
std::optional<std::string> hostsFileWithNewName(std::string_view text, std::string_view oldName,
                                                std::string_view newName);

}  // namespace vorlane
