/*
 * Walks a raw SMBIOS table structure by structure to the first system-information one and reads
 * its serial-number string and UUID bytes, checking each length against the data before reading.
 */
#include "identity/smbios.h"

#include <cstddef>

namespace vorlane {

namespace {

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kStructureHeader = 4;
constexpr std::uint8_t kSystemInformation = 1;
constexpr std::uint8_t kEndOfTable = 127;
constexpr std::size_t kSerialOffset = 0x07;
constexpr std::size_t kUuidOffset = 0x08;
constexpr std::size_t kSerialMinimumLength = 0x08;  // SMBIOS 2.0
constexpr std::size_t kUuidMinimumLength = 0x19;    // SMBIOS 2.1

std::uint8_t byteAt(std::string_view data, std::size_t at) {
    return static_cast<std::uint8_t>(data[at]);
}

// The string number index (1 is the first) of a structure whose strings
// are strings (each NUL-terminated, the set ended by one more NUL).
std::optional<std::string> stringNumber(std::string_view strings, std::size_t index) {
    std::size_t at = 0;
    // The set ends at an empty string, its closing double NUL. With strings "AB\0CD\0", index 2
    // gives "CD" and index 3 runs past the set and gives nothing.
    for (std::size_t number = 1; at < strings.size() && strings[at] != '\0'; ++number) {
        const std::size_t end = strings.find('\0', at);
        if (end == std::string_view::npos) return std::nullopt;
        if (number == index) return std::string(strings.substr(at, end - at));
        at = end + 1;
    }
    return std::nullopt;
}

void readSystemInformation(std::string_view formatted, std::string_view strings,
                           SmbiosSystem& system) {
    // The serial number's string number sits at offset 07h, so the structure must reach 08h bytes.
    if (formatted.size() < kSerialMinimumLength) {
        system.problem = "the SMBIOS system information is shorter than its minimum";
        return;
    }
    const std::size_t index = byteAt(formatted, kSerialOffset);
    if (index == 0) {
        system.serialProblem = "the firmware gives no serial number";
    } else {
        system.serialNumber = stringNumber(strings, index);
        if (!system.serialNumber) {
            system.serialProblem = "the SMBIOS serial number's string number is past the strings";
        }
    }
    // A shorter structure has no UUID, which then stays absent.
    if (formatted.size() >= kUuidMinimumLength) {
        std::array<std::uint8_t, 16> uuid{};
        for (std::size_t i = 0; i < uuid.size(); ++i) uuid[i] = byteAt(formatted, kUuidOffset + i);
        system.uuid = uuid;
    }
}

}  // namespace

bool uuidFieldsLittleEndian(std::uint8_t major, std::uint8_t minor) {
    // Version 2.5 gives false; 2.6 and 3.0 give true.
    return major > 2 || (major == 2 && minor >= 6);
}

SmbiosSystem parseSmbiosSystem(std::string_view data) {
    SmbiosSystem system;
    if (data.size() < kHeaderSize) {
        system.problem = "the SMBIOS table is shorter than its header";
        return system;
    }
    system.majorVersion = byteAt(data, 1);
    system.minorVersion = byteAt(data, 2);
    // Bytes 4 to 7 are the table's length, lowest byte first: 00 01 00 00 is 256.
    const std::uint32_t length = static_cast<std::uint32_t>(byteAt(data, 4)) |
                                 static_cast<std::uint32_t>(byteAt(data, 5)) << 8 |
                                 static_cast<std::uint32_t>(byteAt(data, 6)) << 16 |
                                 static_cast<std::uint32_t>(byteAt(data, 7)) << 24;
    std::string_view table = data.substr(kHeaderSize);
    // A length past the data given: only what is there is read.
    if (length < table.size()) table = table.substr(0, length);

    std::size_t at = 0;
    // The four-byte structure header must fit before a structure is read.
    while (table.size() - at >= kStructureHeader) {
        const std::uint8_t type = byteAt(table, at);
        const std::size_t structureLength = byteAt(table, at + 1);
        // The length covers only the formatted part, header included; the strings follow it.
        if (structureLength < kStructureHeader || structureLength > table.size() - at) break;
        const std::size_t stringsBegin = at + structureLength;
        // The strings end at the first double NUL after the formatted part; a structure without
        // strings still ends with two NULs, found right at its start.
        const std::size_t stringsEnd = table.find(std::string_view("\0\0", 2), stringsBegin);
        if (stringsEnd == std::string_view::npos) break;
        if (type == kSystemInformation) {
            readSystemInformation(table.substr(at, structureLength),
                                  table.substr(stringsBegin, stringsEnd + 1 - stringsBegin),
                                  system);
            return system;
        }
        if (type == kEndOfTable) break;
        // The next structure starts just past the double NUL.
        at = stringsEnd + 2;
    }
    system.problem = "the SMBIOS table has no system information";
    return system;
}

}  // namespace vorlane
