#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "identity/volume_serial.h"
#include "os/system_services.h"

namespace vorlane {

// The kinds of key a machine can be known by in a name database (key=KIND).
enum class KeyKind { Volume, Serial, Uuid, Mac };

inline constexpr KeyKind kAllKeyKinds[] = {KeyKind::Volume, KeyKind::Serial, KeyKind::Uuid,
                                           KeyKind::Mac};

// "volume", "serial", "uuid" or "mac": the word key= takes.
const char* keyKindName(KeyKind kind);

// The kind a key= value names, compared case-blind; an empty value is the
// default, volume. Absent for any other text.
std::optional<KeyKind> parseKeyKind(std::string_view text);

// This machine's key of one kind: its text, or why it has none.
struct MachineKey {
    std::string text;    // empty when there is no key
    std::string reason;  // with no key: why, as words for the operator
    bool found() const { return !text.empty(); }
};

// Reads the machine's key of the given kind afresh. The volume key is
// formatSerialKey(serial) and always there; the others come from the
// firmware or the adapters and may be missing: a placeholder, an unreadable
// source or a malformed table gives no key, never a guess.
MachineKey readMachineKey(SystemServices& system, KeyKind kind, VolumeSerial serial);

// --- The key texts, from what the platform read -----------------------------

// A firmware serial number with blanks (spaces and tabs) at both ends
// removed; no key for a vendor's placeholder (compared case-blind), an empty
// text, a text of zeros only, or one holding "=" or a control byte (below
// 0x20, and 0x7F), which no database line could hold as it is; the reason
// then shows the text with those bytes escaped.
MachineKey serialKeyFromText(std::string_view firmwareText);

// 16 UUID bytes as the table holds them, with the first three fields
// swapped from little-endian when littleEndianFields; written 8-4-4-4-12 in
// upper case. No key for all 0 bytes, all FF bytes, or the UUID that many
// boards leave from their firmware kit (03000200-0400-0500-0006-000700080009).
MachineKey uuidKeyFromBytes(const std::array<std::uint8_t, 16>& bytes, bool littleEndianFields);

// The kernel's UUID text (already in the usual order), checked and upper-cased.
MachineKey uuidKeyFromText(std::string_view kernelText);

// Whether a 6-byte hardware address can be a key: not all zeros, not
// multicast, and universally administered (the 02h bit of the first byte
// clear).
bool isUniversalUnicastAddress(std::string_view address);

// The key's adapter: of the Ethernet adapters (not loopback, bridge, bond,
// tunnel or wireless) whose 6-byte address isUniversalUnicastAddress, the
// one with the lowest interface index. No key when there is none.
MachineKey macKeyFromAdapters(const std::vector<NetworkAdapter>& adapters);

// Why no machine could have key as its key of any kind, in words for the
// operator ("it is a placeholder"); nothing when some kind can be it. A text
// in the 8-4-4-4-12 form is judged as a UUID, one of six hex pairs joined by
// ":" as an adapter's address, and any other as a firmware serial number,
// which may be any text (a volume key's 8 hex digits among them) but a
// placeholder, a text with blanks at an end, or one with a control byte.
std::optional<std::string> impossibleKeyReason(std::string_view key);

// A 6-byte address as 12 upper-case hex digits in pairs joined by ":".
std::string formatMacAddress(std::string_view address);

}  // namespace vorlane
