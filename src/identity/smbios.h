#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlane {

// What the firmware's SMBIOS system-information structure (type 1) says of
// the machine, as read from a raw table. Every field is absent when the table
// does not hold it whole.
struct SmbiosSystem {
    // Why the structure could not be used; empty when it was found. Texts
    // such as "the SMBIOS table is malformed", for the operator.
    std::string problem;
    std::uint8_t majorVersion = 0;
    std::uint8_t minorVersion = 0;
    // The serial number string (offset 07h) as the table holds it. Absent
    // when the string index is 0 ("no string") or points past the strings;
    // serialProblem then tells which.
    std::optional<std::string> serialNumber;
    std::string serialProblem;
    // The 16 UUID bytes (offset 08h) in the table's order. Absent when the
    // structure is shorter than the 2.1 minimum of 19h bytes.
    std::optional<std::array<std::uint8_t, 16>> uuid;
};

// Reads the raw SMBIOS data as GetSystemFirmwareTable('RSMB') gives it: an
// 8-byte header (calling method, major and minor version, DMI revision, the
// table's length as a 32-bit little-endian number), then the structures.
// The first type 1 structure counts. Never reads past data: a table cut
// short, a structure length below 4 or past the end, strings without their
// terminating double NUL all end the walk, and what was not read whole is
// absent.
SmbiosSystem parseSmbiosSystem(std::string_view data);

// True when SMBIOS version major.minor stores the UUID's first three fields
// little-endian (2.6 and later), as Windows and the Linux kernel read it.
bool uuidFieldsLittleEndian(std::uint8_t major, std::uint8_t minor);

}  // namespace vorlane
