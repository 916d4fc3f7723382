#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vorlane::testing {

// Raw SMBIOS data for the parser's tests, as GetSystemFirmwareTable('RSMB')
// gives it: the 8-byte header, then the structures one after another.
inline std::string smbiosData(std::uint8_t major, std::uint8_t minor,
                              const std::vector<std::string>& structures) {
    std::string table;
    for (const std::string& structure : structures) table += structure;
    std::string data = {0, static_cast<char>(major), static_cast<char>(minor), 0};
    const auto length = static_cast<std::uint32_t>(table.size());
    for (int shift = 0; shift < 32; shift += 8) data += static_cast<char>(length >> shift & 0xFF);
    return data + table;
}

// One structure: type, the formatted area after the 4-byte header, and its
// strings (none gives the two NULs of an empty set).
inline std::string smbiosStructure(std::uint8_t type, const std::string& formattedRest,
                                   std::initializer_list<std::string> strings) {
    std::string structure = {static_cast<char>(type), static_cast<char>(4 + formattedRest.size()),
                             0x00, 0x01};
    structure += formattedRest;
    for (const std::string& text : strings) structure += text + std::string(1, '\0');
    if (strings.size() == 0) structure += std::string(1, '\0');
    structure += std::string(1, '\0');
    return structure;
}

// A type 1 structure of the 2.1 form (19h bytes): manufacturer, product,
// version and serial as string numbers 1 to 4 unless serialIndex says
// otherwise, then the UUID bytes as given and the wake-up type.
inline std::string systemInformation(std::initializer_list<std::string> strings,
                                     const std::array<std::uint8_t, 16>& uuid,
                                     std::uint8_t serialIndex = 4) {
    std::string rest = {1, 2, 3, static_cast<char>(serialIndex)};
    for (std::uint8_t byte : uuid) rest += static_cast<char>(byte);
    rest += static_cast<char>(6);  // wake-up type: power switch
    return smbiosStructure(1, rest, strings);
}

inline std::string endOfTable() {
    return smbiosStructure(127, "", {});
}

// A BIOS information structure (type 0) with a string, to stand before type 1.
inline std::string biosInformation() {
    return smbiosStructure(0, std::string("\x01\x02\x00\xF0\x03\x07", 6) + std::string(12, '\0'),
                           {"Vendor", "1.0"});
}

}  // namespace vorlane::testing
