#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorlane {

// The text of a hosts file with the machine's old name given up for the new
// one on every line for 127.0.1.1 that names it: on such a line, every name
// whose first label is the old name's first label gets the new name in that
// label's place. So "127.0.1.1 old.lab.example old" becomes
// "127.0.1.1 new.lab.example new" whether the old name was "old" or
// "old.lab.example": the domain stays, and the short alias moves with it.
// Names compare ignoring case, as the resolver compares them; everything
// else stays byte for byte.
// Nothing when no line names the old name, or when nothing would change.
std::optional<std::string> hostsFileWithNewName(std::string_view text, std::string_view oldName,
                                                std::string_view newName);

}  // namespace vorlane
