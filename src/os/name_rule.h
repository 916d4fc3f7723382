#pragma once

#include <string_view>

#include "os/system_services.h"

namespace vorlane {

// The rule both systems' renames apply to a computer name: 1 to 15 letters,
// digits and "-", not all digits (a name of digits reads as an address);
// where hyphenAtEnds is false, no "-" first or last either. The platforms
// pick the variant their rename applies.
NameFault computerNameFault(std::string_view name, bool hyphenAtEnds);

}  // namespace vorlane
