#include "os/console.h"

#include <string>

namespace vorlane {

void writeLine(SystemServices& system, std::initializer_list<std::string_view> pieces) {
    std::string line;
    for (std::string_view piece : pieces) line.append(piece);
    line.append(system.lineEnd());
    system.writeOutput(line);
}

std::string printable(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
            continue;
        }
        shown += "\\x";
        shown += kHex[byte >> 4];
        shown += kHex[byte & 0xF];
    }
    return shown;
}

void waitForEnter(SystemServices& system) {
    for (int read = 0; read < kMaxEnterLine; ++read) {
        const int byte = system.readInputByte();
        if (byte < 0 || byte == '\n') return;
        if (byte == '\r') {
            // The LF of a CR LF belongs to this line; anything else is left
            // unread only in principle, since the process ends right after.
            system.readInputByte();
            return;
        }
    }
}

}  // namespace vorlane
