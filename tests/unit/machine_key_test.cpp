/*
 * Tests how each kind of machine key is obtained. parseKeyKind maps a word to a KeyKind. The
 * serial, UUID and MAC builders each return a MachineKey holding either the key text or a reason,
 * and found() tells the two apart. readMachineKey picks its source from the kind: a passed-in
 * volume serial, an SMBIOS table built by smbiosData, the kernel's firmware texts, or the fake's
 * adapter list. A source that cannot be read becomes a reason that quotes the system's error text.
 */
#include "identity/machine_key.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "fake_system_services.h"
#include "smbios_tables.h"

namespace vorlane {
namespace {

using testing::FakeSystemServices;
using testing::smbiosData;
using testing::systemInformation;

// The UUID 4C4C4544-0042-3510-8052-B4C04F4E4D31 as a 2.6+ table holds it:
// the first three fields little-endian.
constexpr std::array<std::uint8_t, 16> kSwappedUuid = {
    0x44, 0x45, 0x4C, 0x4C, 0x42, 0x00, 0x10, 0x35, 0x80, 0x52, 0xB4, 0xC0, 0x4F, 0x4E, 0x4D, 0x31};
constexpr char kUuidText[] = "4C4C4544-0042-3510-8052-B4C04F4E4D31";

// Each int becomes one raw byte, so an adapter's address is a plain six-byte string, as the fake's
// adapter list holds it.
std::string address(std::initializer_list<int> bytes) {
    std::string text;
    for (int byte : bytes) text += static_cast<char>(byte);
    return text;
}

// The name only matters in the texts that explain a refusal, so it defaults to "eth".
NetworkAdapter adapter(Dword index, NetworkAdapter::Kind kind, std::string bytes,
                       std::string name = "eth") {
    return {index, kind, std::move(name), std::move(bytes)};
}

// Case does not matter, but the word must match exactly: no trimming (" mac" fails) and no longer
// word ("macs" fails). An unknown word gives an empty result.
TEST(ParseKeyKindTest, TheFourWordsCaseBlindAndEmptyIsVolume) {
    EXPECT_EQ(parseKeyKind(""), KeyKind::Volume);
    EXPECT_EQ(parseKeyKind("volume"), KeyKind::Volume);
    EXPECT_EQ(parseKeyKind("SERIAL"), KeyKind::Serial);
    EXPECT_EQ(parseKeyKind("Uuid"), KeyKind::Uuid);
    EXPECT_EQ(parseKeyKind("mac"), KeyKind::Mac);
    EXPECT_FALSE(parseKeyKind("macs"));
    EXPECT_FALSE(parseKeyKind(" mac"));
    EXPECT_FALSE(parseKeyKind("disk"));
}

// Blanks and tabs are trimmed only at the ends, and the case of the text is kept.
TEST(SerialKeyFromTextTest, BlanksAtBothEndsGoInnerOnesStay) {
    EXPECT_EQ(serialKeyFromText("CZC1234XYZ").text, "CZC1234XYZ");
    EXPECT_EQ(serialKeyFromText("  CZC1234XYZ \t").text, "CZC1234XYZ");
    EXPECT_EQ(serialKeyFromText("VMware-56 4d 1a 2b").text, "VMware-56 4d 1a 2b");
    EXPECT_EQ(serialKeyFromText("abc-def").text, "abc-def");  // case kept
}

// A placeholder matches only as the whole trimmed text, ignoring case, which is why "0A" and
// "None1" are keys. The reason quotes the trimmed placeholder, and an all-blank text gets its own
// reason.
TEST(SerialKeyFromTextTest, PlaceholdersAreNoKeyWhateverTheirCase) {
    for (const char* text :
         {"To be filled by O.E.M.", "TO BE FILLED BY O.E.M.", "System Serial Number",
          "Default string", "0", "None", "none", " None ", "Not Specified", "000000000", ""}) {
        const MachineKey key = serialKeyFromText(text);
        EXPECT_FALSE(key.found()) << text;
        EXPECT_NE(key.reason, "") << text;
    }
    EXPECT_EQ(serialKeyFromText("  Default string ").reason,
              "the firmware gives the placeholder \"Default string\"");
    EXPECT_EQ(serialKeyFromText("   ").reason, "the firmware gives an empty serial number");
    EXPECT_TRUE(serialKeyFromText("0A").found());
    EXPECT_TRUE(serialKeyFromText("None1").found());
}

// The reason shows the trimmed text with each control byte, including NUL and 0x7F, written as \x
// followed by two upper-case hex digits. The NUL case needs the explicit length, because a C
// string would end there.
TEST(SerialKeyFromTextTest, ATextThatCannotBeAKeyPartIsNoKey) {
    const struct {
        std::string text;
        const char* shown;
    } cases[] = {
        {"A=B", "A=B"},
        {"AB\r", "AB\\x0D"},
        {"A\nB", "A\\x0AB"},
        {std::string("AB\0C", 4), "AB\\x00C"},
        {" A\tB\x1B[2J ", "A\\x09B\\x1B[2J"},
        {"AB\x7F", "AB\\x7F"},
    };
    for (const auto& c : cases) {
        const MachineKey key = serialKeyFromText(c.text);
        EXPECT_FALSE(key.found()) << c.shown;
        EXPECT_EQ(
            key.reason,
            std::string("the firmware's serial number holds \"=\" or a control byte: ") + c.shown);
    }
}

// The flag says whether the table is version 2.6 or later. When set, the first three fields are
// reversed from little-endian before printing.
TEST(UuidKeyFromBytesTest, TwoSixAndLaterSwapTheFirstThreeFields) {
    EXPECT_EQ(uuidKeyFromBytes(kSwappedUuid, true).text, kUuidText);
    // Before 2.6 the bytes are taken in the order they stand.
    EXPECT_EQ(uuidKeyFromBytes(kSwappedUuid, false).text, "44454C4C-4200-1035-8052-B4C04F4E4D31");
}

// All-zero and all-0xFF UUIDs are refused either way. The reason shows the UUID after the swap:
// the bytes 00 02 00 03 read little-endian print as 03000200.
TEST(UuidKeyFromBytesTest, PlaceholderUuidsAreNoKey) {
    std::array<std::uint8_t, 16> bytes{};
    EXPECT_EQ(uuidKeyFromBytes(bytes, true).reason,
              "the firmware gives the placeholder UUID 00000000-0000-0000-0000-000000000000");
    bytes.fill(0xFF);
    EXPECT_FALSE(uuidKeyFromBytes(bytes, false).found());
    const std::array<std::uint8_t, 16> kit = {0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05,
                                              0x00, 0x06, 0x00, 0x07, 0x00, 0x08, 0x00, 0x09};
    EXPECT_EQ(uuidKeyFromBytes(kit, true).reason,
              "the firmware gives the placeholder UUID 03000200-0400-0500-0006-000700080009");
}

// The text must be exactly 36 characters after trimming, with hex digits in groups of 8-4-4-4-12
// separated by dashes; anything else fails. Lower-case digits are upper-cased, and the same
// placeholders as the byte form are refused.
TEST(UuidKeyFromTextTest, TheKernelsTextUpperCased) {
    EXPECT_EQ(uuidKeyFromText("4c4c4544-0042-3510-8052-b4c04f4e4d31").text, kUuidText);
    EXPECT_EQ(uuidKeyFromText(" 4C4C4544-0042-3510-8052-B4C04F4E4D31 ").text, kUuidText);
    for (const char* bad :
         {"", "4c4c4544004235108052b4c04f4e4d31", "4c4c4544-0042-3510-8052-b4c04f4e4d3",
          "4c4c4544-0042-3510-8052-b4c04f4e4d3g", "4c4c4544-0042-3510-8052_b4c04f4e4d31",
          "4c4c4544-0042-3510-8052-b4c04f4e4d31a"}) {
        EXPECT_EQ(uuidKeyFromText(bad).reason, "the firmware's UUID is not in the 8-4-4-4-12 form")
            << bad;
    }
    EXPECT_FALSE(uuidKeyFromText("ffffffff-ffff-ffff-ffff-ffffffffffff").found());
    EXPECT_FALSE(uuidKeyFromText("00000000-0000-0000-0000-000000000000").found());
    EXPECT_FALSE(uuidKeyFromText("03000200-0400-0500-0006-000700080009").found());
}

// Only an Ethernet adapter with a six-byte address counts, and the address must not be locally
// administered, multicast or all zero. Among those, the lowest index wins whatever the list order:
// index 9 beats 10, and once 9 is dropped, 10 is chosen.
TEST(MacKeyFromAdaptersTest, TheEthernetAdapterWithTheLowestIndexAndAUniversalAddress) {
    using Kind = NetworkAdapter::Kind;
    const std::string universal = address({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
    const std::vector<NetworkAdapter> adapters = {
        adapter(9, Kind::Ethernet, address({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x99})),
        adapter(1, Kind::Loopback, address({0, 0, 0, 0, 0, 0})),
        adapter(2, Kind::Bridge, address({0x00, 0x11, 0x11, 0x11, 0x11, 0x11})),
        adapter(3, Kind::Bond, address({0x00, 0x22, 0x22, 0x22, 0x22, 0x22})),
        adapter(4, Kind::Tunnel, address({0x00, 0x33, 0x33, 0x33, 0x33, 0x33})),
        adapter(5, Kind::Wireless, address({0x00, 0x44, 0x44, 0x44, 0x44, 0x44})),
        adapter(6, Kind::Ethernet, address({0x02, 0x55, 0x55, 0x55, 0x55, 0x55})),  // local
        adapter(7, Kind::Ethernet, address({0x01, 0x00, 0x5E, 0x00, 0x00, 0x01})),  // multicast
        adapter(8, Kind::Ethernet, address({0, 0, 0, 0, 0, 0})),
        adapter(10, Kind::Ethernet, universal),
        adapter(11, Kind::Ethernet, address({0x00, 0x1A, 0x2B, 0x3C, 0x4D})),  // 5 bytes
        adapter(12, Kind::Other, universal),
    };
    EXPECT_EQ(macKeyFromAdapters(adapters).text, "00:1A:2B:3C:4D:99");
    std::vector<NetworkAdapter> rest(adapters.begin() + 1, adapters.end());
    EXPECT_EQ(macKeyFromAdapters(rest).text, "00:1A:2B:3C:4D:5E");
}

// An empty list gives the bare reason. Here eth0 at index 4 (locally administered) and vk1 at
// index 3 (all zero) are both passed over. The reason names vk1 with its address and leaves out
// the loopback adapter.
TEST(MacKeyFromAdaptersTest, NoneLeftIsNoKeyAndNamesTheAdapterPassedOver) {
    using Kind = NetworkAdapter::Kind;
    EXPECT_EQ(macKeyFromAdapters({}).reason,
              "no Ethernet adapter has a universally administered address");
    EXPECT_EQ(
        macKeyFromAdapters({adapter(4, Kind::Ethernet, address({0x02, 0xFC, 0, 0, 0, 1}), "eth0"),
                            adapter(3, Kind::Ethernet, address({0, 0, 0, 0, 0, 0}), "vk1"),
                            adapter(1, Kind::Loopback, address({0, 0, 0, 0, 0, 0}), "lo")})
            .reason,
        "no Ethernet adapter has a universally administered address (vk1 has "
        "00:00:00:00:00:00)");
}

// 0x1A2B is written as eight upper-case hex digits, 00001A2B, and the fake records no call at all.
TEST(ReadMachineKeyTest, TheVolumeKeyIsTheSerialsEightDigitsAndAsksNothingElse) {
    FakeSystemServices fake;
    EXPECT_EQ(readMachineKey(fake, KeyKind::Volume, 0x1A2B).text, "00001A2B");
    EXPECT_EQ(fake.calls, std::vector<std::string>{});
}

// A 2.6 table gives the swapped UUID text, while a 2.4 table gives the bytes in the order they
// stand. The serial is trimmed either way, and a three-byte table is refused as shorter than its
// header.
TEST(ReadMachineKeyTest, FromASmbiosTable) {
    FakeSystemServices fake;
    fake.firmwareTable =
        smbiosData(2, 6, {systemInformation({"M", "P", "V", " CZC1234XYZ "}, kSwappedUuid)});
    EXPECT_EQ(readMachineKey(fake, KeyKind::Serial, 0).text, "CZC1234XYZ");
    EXPECT_EQ(readMachineKey(fake, KeyKind::Uuid, 0).text, kUuidText);
    fake.firmwareTable =
        smbiosData(2, 4, {systemInformation({"To be filled by O.E.M."}, kSwappedUuid, 1)});
    EXPECT_EQ(readMachineKey(fake, KeyKind::Serial, 0).reason,
              "the firmware gives the placeholder \"To be filled by O.E.M.\"");
    EXPECT_EQ(readMachineKey(fake, KeyKind::Uuid, 0).text, "44454C4C-4200-1035-8052-B4C04F4E4D31");
    fake.firmwareTable = std::string("\0\2\7", 3);
    EXPECT_EQ(readMachineKey(fake, KeyKind::Uuid, 0).reason,
              "the SMBIOS table is shorter than its header");
}

// The kernel's texts end in a newline, which trimming removes. The placeholder rule still applies
// to them.
TEST(ReadMachineKeyTest, FromTheKernelsTexts) {
    FakeSystemServices fake;
    fake.firmwareTexts[FirmwareField::SerialNumber] = "CZC1234XYZ\n";
    fake.firmwareTexts[FirmwareField::Uuid] = "4c4c4544-0042-3510-8052-b4c04f4e4d31\n";
    EXPECT_EQ(readMachineKey(fake, KeyKind::Serial, 0).text, "CZC1234XYZ");
    EXPECT_EQ(readMachineKey(fake, KeyKind::Uuid, 0).text, kUuidText);
    fake.firmwareTexts[FirmwareField::SerialNumber] = "Default string\n";
    EXPECT_FALSE(readMachineKey(fake, KeyKind::Serial, 0).found());
}

// The reason is what could not be read, followed by the system's error text: code 13 comes from
// errorTexts, and failAlways with code 5 gives "Access is denied".
TEST(ReadMachineKeyTest, AnUnreadableSourceIsNoKeyWithTheSystemsReason) {
    FakeSystemServices fake;
    fake.errorTexts[13] = "Permission denied";
    EXPECT_EQ(readMachineKey(fake, KeyKind::Serial, 0).reason,
              "cannot read firmware serial: Permission denied");
    fake.failAlways("listNetworkAdapters", 5);
    EXPECT_EQ(readMachineKey(fake, KeyKind::Mac, 0).reason,
              "cannot list the network adapters: Access is denied");
}

TEST(FormatMacAddressTest, UpperCasePairsJoinedByColons) {
    // Lower-case input bytes such as 0x0a come out as upper-case pairs.
    EXPECT_EQ(formatMacAddress(address({0x00, 0x0a, 0xbc, 0xde, 0xf0, 0x01})), "00:0A:BC:DE:F0:01");
}

}  // namespace
}  // namespace vorlane
