/*
 * Drops trailing bytes up to space, and full stops, from an error message, scanning from its end.
 */
#include "os/error_text.h"

namespace vorlane {

std::string trimMessage(std::string_view text) {
    while (!text.empty()) {
        const auto last = static_cast<unsigned char>(text.back());
        if (last >= 33 && last != '.') break;
        text.remove_suffix(1);
    }
    return std::string(text);
}

}  // namespace vorlane
