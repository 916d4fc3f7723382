#pragma once

#include <string>
#include <string_view>

namespace vorlane {

// A system's message for an error as a line shows it: the trailing control
// characters, blanks and full stops it may end in (".\r\n" on Windows)
// dropped. Bytes from 0x80 up are text and stay.
std::string trimMessage(std::string_view text);

}  // namespace vorlane
