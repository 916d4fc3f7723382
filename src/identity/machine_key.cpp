/*
 * Turns what the platform reads (the volume serial, the firmware's serial number or UUID, or the
 * network adapters' addresses) into a machine's key text for a name database, or into the reason
 * it has none. readMachineKey picks the source by kind; firmwareKey takes either the kernel's text
 * or an SMBIOS table and hands it to the public key builders, and macKey lists the adapters for
 * macKeyFromAdapters. Every refusal goes through noKey, so an empty text marks absence and the
 * reason carries words for the operator. impossibleKeyReason runs the same checks on a given key
 * text to tell whether any kind could yield it.
 */
#include "identity/machine_key.h"

#include <algorithm>
#include <cstddef>

#include "identity/smbios.h"
#include "os/console.h"
#include "os/text_rules.h"

namespace vorlane {

namespace {

// Indexed by one nibble, 0 to 15. Its letters are upper case, so every UUID and address formatted
// here is upper case: 0xA7 gives "A7".
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Texts that firmware vendors leave in place of a serial number. Compared
// whole and case-blind, after the blanks at both ends are removed.
constexpr std::string_view kSerialPlaceholders[] = {
    "To be filled by O.E.M.",
    "To be filled by OEM",
    "System Serial Number",
    "Chassis Serial Number",
    "Default string",
    "Default",
    "None",
    "Not Specified",
    "Not Applicable",
    "Not Available",
    "N/A",
    "Unknown",
    "Invalid",
    "O.E.M.",
    "OEM",
    "123456789",
    "0123456789",
    "1234567890",
    "Serial Number",
    "SerialNumber",
};

// The UUID that boards built on a common firmware kit leave unchanged.
constexpr std::array<std::uint8_t, 16> kKitUuid = {0x03, 0x00, 0x02, 0x00, 0x04, 0x00, 0x05, 0x00,
                                                   0x00, 0x06, 0x00, 0x07, 0x00, 0x08, 0x00, 0x09};

// MachineKey::found() reads the empty text as no key, so the reason is all such a key holds.
MachineKey noKey(std::string reason) {
    return {"", std::move(reason)};
}

std::string quoted(std::string_view text) {
    std::string result;
    result.reserve(text.size() + 2);
    result += '"';
    result.append(text);
    result += '"';
    return result;
}

// The view is given length 4 because a plain literal would end at its NUL, and the NUL itself
// would then never be searched for.
bool holdsForbiddenByte(std::string_view text) {
    return text.find_first_of(std::string_view("=\r\n\0", 4)) != std::string_view::npos;
}

// A byte below 0x20, or 0x7F.
bool holdsControlByte(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// Only spaces and tabs are blanks, and a text of blanks alone gives an empty view: "  AB \t" gives
// "AB".
std::string_view trimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last + 1 - first);
}

// -1 marks a byte that is no hex digit; every caller treats it as a malformed text.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A dash goes before bytes 4, 6, 8 and 10, so the groups are 4, 2, 2, 2 and 6 bytes: 8-4-4-4-12
// hex digits, 36 characters in all.
std::string formatUuid(const std::array<std::uint8_t, 16>& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHexDigits[bytes[i] >> 4];
        text += kHexDigits[bytes[i] & 0xF];
    }
    return text;
}

// The UUID in the usual order; no key for the placeholders.
MachineKey uuidKeyInOrder(const std::array<std::uint8_t, 16>& bytes) {
    // all(v) is true when every one of the 16 bytes equals v.
    const auto all = [&bytes](std::uint8_t value) {
        return std::all_of(bytes.begin(), bytes.end(), [value](auto b) { return b == value; });
    };
    // The bytes are already in the usual order here, so the kit UUID is matched after any field
    // swap that uuidKeyFromBytes makes.
    if (all(0x00) || all(0xFF) || bytes == kKitUuid) {
        return noKey("the firmware gives the placeholder UUID " + formatUuid(bytes));
    }
    return {formatUuid(bytes), ""};
}

std::string readFailure(SystemServices& system, const FirmwareReading& reading) {
    std::string text = "cannot read " + reading.source;
    const std::string why = system.systemErrorText(reading.error);
    // Some error codes have no text from the system; the message then stops after the source.
    if (!why.empty()) text += ": " + why;
    return text;
}

MachineKey firmwareKey(SystemServices& system, FirmwareField field) {
    const FirmwareReading reading = system.readSystemFirmware(field);
    switch (reading.form) {
        case FirmwareReading::Form::Unreadable:
            return noKey(readFailure(system, reading));
        case FirmwareReading::Form::KernelText: {
            // The kernel's files end in a line feed.
            std::string_view text = reading.bytes;
            // Only one final line feed is removed here; blanks at the ends are trimmed by the key
            // builders themselves.
            if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
            return field == FirmwareField::SerialNumber ? serialKeyFromText(text)
                                                        : uuidKeyFromText(text);
        }
        case FirmwareReading::Form::SmbiosTable:
            break;
    }
    // A table problem makes every field unusable; a missing serial number has its own reason,
    // serialProblem.
    const SmbiosSystem table = parseSmbiosSystem(reading.bytes);
    if (!table.problem.empty()) return noKey(table.problem);
    if (field == FirmwareField::SerialNumber) {
        if (!table.serialNumber) return noKey(table.serialProblem);
        return serialKeyFromText(*table.serialNumber);
    }
    if (!table.uuid) return noKey("the SMBIOS system information is too short to hold a UUID");
    // The table's version is passed on to decide whether the first three UUID fields are stored
    // little-endian.
    return uuidKeyFromBytes(*table.uuid,
                            uuidFieldsLittleEndian(table.majorVersion, table.minorVersion));
}

MachineKey macKey(SystemServices& system) {
    std::vector<NetworkAdapter> adapters;
    if (!system.listNetworkAdapters(&adapters)) {
        std::string text = "cannot list the network adapters";
        // The error is read straight after the failed listing, before another call can change it.
        const std::string why = system.systemErrorText(system.GetLastError());
        if (!why.empty()) text += ": " + why;
        return noKey(text);
    }
    return macKeyFromAdapters(adapters);
}

}  // namespace

const char* keyKindName(KeyKind kind) {
    switch (kind) {
        case KeyKind::Volume:
            return "volume";
        case KeyKind::Serial:
            return "serial";
        case KeyKind::Uuid:
            return "uuid";
        case KeyKind::Mac:
            return "mac";
    }
    // Reached only for a value outside the enum's four kinds.
    return "volume";
}

std::optional<KeyKind> parseKeyKind(std::string_view text) {
    // An empty key= value means the default kind.
    if (text.empty()) return KeyKind::Volume;
    for (KeyKind kind : kAllKeyKinds) {
        // Each kind's own name is compared case-blind, so "MAC" gives KeyKind::Mac.
        if (equalIgnoringAsciiCase(text, keyKindName(kind))) return kind;
    }
    return std::nullopt;
}

MachineKey readMachineKey(SystemServices& system, KeyKind kind, VolumeSerial serial) {
    switch (kind) {
        case KeyKind::Volume:
            return {formatSerialKey(serial), ""};
        case KeyKind::Serial:
            return firmwareKey(system, FirmwareField::SerialNumber);
        case KeyKind::Uuid:
            return firmwareKey(system, FirmwareField::Uuid);
        case KeyKind::Mac:
            return macKey(system);
    }
    return {formatSerialKey(serial), ""};
}

MachineKey serialKeyFromText(std::string_view firmwareText) {
    const std::string_view text = trimBlanks(firmwareText);
    // The tests run on the trimmed text, so blanks at the ends never count; a text of blanks alone
    // passes them and is refused as empty just after.
    if (holdsControlByte(text) || holdsForbiddenByte(text)) {
        return noKey("the firmware's serial number holds \"=\" or a control byte: " +
                     printable(text));
    }
    if (text.empty()) return noKey("the firmware gives an empty serial number");
    const bool placeholder =
        std::any_of(std::begin(kSerialPlaceholders), std::end(kSerialPlaceholders),
                    [text](std::string_view p) { return equalIgnoringAsciiCase(text, p); }) ||
        text.find_first_not_of('0') == std::string_view::npos;
    if (placeholder) return noKey("the firmware gives the placeholder " + quoted(text));
    return {std::string(text), ""};
}

MachineKey uuidKeyFromBytes(const std::array<std::uint8_t, 16>& bytes, bool littleEndianFields) {
    std::array<std::uint8_t, 16> ordered = bytes;
    if (littleEndianFields) {
        // The first field is reversed as four bytes and the next two as two bytes each; the last
        // eight bytes stay as they are. Table bytes 33 22 11 00 55 44 77 66 become
        // 00112233-4455-6677.
        std::reverse(ordered.begin(), ordered.begin() + 4);
        std::reverse(ordered.begin() + 4, ordered.begin() + 6);
        std::reverse(ordered.begin() + 6, ordered.begin() + 8);
    }
    return uuidKeyInOrder(ordered);
}

MachineKey uuidKeyFromText(std::string_view kernelText) {
    const std::string_view text = trimBlanks(kernelText);
    std::array<std::uint8_t, 16> bytes{};
    bool wellFormed = text.size() == 36;
    std::size_t next = 0;
    for (std::size_t i = 0; wellFormed && i < text.size(); ++i) {
        // Positions 8, 13, 18 and 23 must be dashes; every other position starts a hex pair.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            wellFormed = text[i] == '-';
            continue;
        }
        const int high = hexValue(text[i]);
        const int low = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
        wellFormed = high >= 0 && low >= 0;
        if (wellFormed) bytes[next++] = static_cast<std::uint8_t>(high << 4 | low);
        // Together with the loop's own step this skips the pair's second digit. The pairs never
        // straddle a dash, so a well-formed text fills exactly 16 bytes.
        ++i;
    }
    if (!wellFormed || holdsForbiddenByte(text)) {
        return noKey("the firmware's UUID is not in the 8-4-4-4-12 form");
    }
    return uuidKeyInOrder(bytes);
}

bool isUniversalUnicastAddress(std::string_view address) {
    if (address.size() != 6) return false;
    const auto first = static_cast<std::uint8_t>(address[0]);
    if ((first & 0x03) != 0) return false;  // multicast, or locally administered
    return address.find_first_not_of('\0') != std::string_view::npos;
}

std::optional<std::string> impossibleKeyReason(std::string_view key) {
    if (key.empty()) return "it is empty";
    if (trimBlanks(key) != key) return "it has blanks at an end";
    // A 36-character text with dashes in the UUID places is judged only as a UUID: a placeholder
    // UUID gives its reason without the serial-number test.
    if (key.size() == 36 && key[8] == '-' && key[13] == '-' && key[18] == '-' && key[23] == '-') {
        if (uuidKeyFromText(key).found()) return std::nullopt;
        return "it is a placeholder UUID";
    }
    // 17 characters fit six hex pairs joined by five colons. The loop stops at the first bad pair
    // or separator, and only six full pairs make an address; anything else falls through to the
    // serial-number test.
    if (key.size() == 17) {
        std::string address;
        for (std::size_t i = 0; i < key.size(); i += 3) {
            const int high = hexValue(key[i]);
            const int low = hexValue(key[i + 1]);
            if (high < 0 || low < 0 || (i + 2 < key.size() && key[i + 2] != ':')) break;
            address += static_cast<char>(high << 4 | low);
        }
        if (address.size() == 6) {
            if (isUniversalUnicastAddress(address)) return std::nullopt;
            return "it is no adapter's own address (zero, multicast or locally administered)";
        }
    }
    // Any text not judged as a UUID or an address is tested as a firmware serial number, so a
    // volume key's 8 hex digits pass here.
    const MachineKey serial = serialKeyFromText(key);
    if (serial.found()) return std::nullopt;
    // Empty texts and blanks at the ends have already returned, so a refused serial number here is
    // either one with a bad byte or a placeholder.
    if (holdsControlByte(key) || holdsForbiddenByte(key)) return "it holds a control byte";
    return "it is a placeholder";
}

std::string formatMacAddress(std::string_view address) {
    std::string text;
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (i != 0) text += ':';
        const auto byte = static_cast<std::uint8_t>(address[i]);
        text += kHexDigits[byte >> 4];
        text += kHexDigits[byte & 0xF];
    }
    return text;
}

MachineKey macKeyFromAdapters(const std::vector<NetworkAdapter>& adapters) {
    const NetworkAdapter* chosen = nullptr;
    const NetworkAdapter* passedOver = nullptr;  // the first Ethernet adapter left out
    for (const NetworkAdapter& adapter : adapters) {
        if (adapter.kind != NetworkAdapter::Kind::Ethernet) continue;
        if (!isUniversalUnicastAddress(adapter.address)) {
            // Of the Ethernet adapters refused, the one with the lowest index is kept, so the
            // reason names a single address. With refused adapters at indexes 5 and 3, the one at
            // 3 is shown.
            if (passedOver == nullptr || adapter.index < passedOver->index) passedOver = &adapter;
            continue;
        }
        // Adapter order in the list does not matter: the lowest interface index wins wherever it
        // stands.
        if (chosen == nullptr || adapter.index < chosen->index) chosen = &adapter;
    }
    if (chosen == nullptr) {
        std::string reason = "no Ethernet adapter has a universally administered address";
        if (passedOver != nullptr) {
            reason +=
                " (" + passedOver->name + " has " + formatMacAddress(passedOver->address) + ")";
        }
        return noKey(reason);
    }
    return {formatMacAddress(chosen->address), ""};
}

}  // namespace vorlane
