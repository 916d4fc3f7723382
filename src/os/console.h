#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "os/system_services.h"

namespace vorlane {

// Writes the pieces to standard output as bytes, then the system's line end.
void writeLine(SystemServices& system, std::initializer_list<std::string_view> pieces);

// text with every control byte (below 0x20, and 0x7F) written as \xHH: for a
// name or path that came from a file or an argument, so that it can never
// move the cursor, clear the screen or retitle the terminal it is shown on.
std::string printable(std::string_view text);

// How much input waitForEnter reads at most.
inline constexpr int kMaxEnterLine = 4096;

// Reads standard input up to and including the next line end, until the
// input ends, or kMaxEnterLine bytes at most, and discards it. A CR ends the
// line (with the LF after it, if one follows); so does a lone LF, which is
// what a Linux terminal sends.
void waitForEnter(SystemServices& system);

}  // namespace vorlane
