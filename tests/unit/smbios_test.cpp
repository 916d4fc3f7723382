/*
 * Tests parseSmbiosSystem, which walks a raw SMBIOS table built by the smbios_tables helpers and
 * returns a SmbiosSystem with the header version, a problem text and an optional serial number and
 * UUID. The serial and UUID come from the first system information structure (type 1). The tests
 * cover string number zero and string numbers past the strings, the short 2.0 form, structures
 * below their minimum, tables without the structure, the stop at end-of-table, truncation at every
 * length, the header's length field and structure lengths below four. The last test covers
 * uuidFieldsLittleEndian, which decides the UUID's byte order from the version.
 */
#include "identity/smbios.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "smbios_tables.h"

namespace vorlane {
namespace {

using testing::biosInformation;
using testing::endOfTable;
using testing::smbiosData;
using testing::smbiosStructure;
using testing::systemInformation;

// Sixteen bytes handed to the system structure. Each test that reads a UUID expects exactly these
// bytes back, in this order.
constexpr std::array<std::uint8_t, 16> kUuid = {0x44, 0x45, 0x4C, 0x4C, 0x42, 0x00, 0x10, 0x35,
                                                0x80, 0x52, 0xB4, 0xC0, 0x4F, 0x4E, 0x4D, 0x31};

// The system structure most tests share, with the UUID above. Its last string, "CZC1234XYZ", is
// the serial every success case expects.
const std::string kSystem = systemInformation({"Maker", "Model", "1.0", "CZC1234XYZ"}, kUuid);

// Two type 1 structures: the earlier one wins, so "OTHER" must never come back. The version is
// taken from the table header, here 2 and 7.
TEST(ParseSmbiosSystemTest, FindsTheSerialAndUuidOfTheFirstSystemStructure) {
    const SmbiosSystem found = parseSmbiosSystem(
        smbiosData(2, 7,
                   {biosInformation(), kSystem, systemInformation({"a", "b", "c", "OTHER"}, {}),
                    endOfTable()}));
    // An empty problem means the table as a whole was read.
    EXPECT_EQ(found.problem, "");
    EXPECT_EQ(found.majorVersion, 2);
    EXPECT_EQ(found.minorVersion, 7);
    ASSERT_TRUE(found.serialNumber);
    EXPECT_EQ(*found.serialNumber, "CZC1234XYZ");
    ASSERT_TRUE(found.uuid);
    EXPECT_EQ(*found.uuid, kUuid);
}

// String number 0 means the firmware gives no string. Only the serial is missing, with its own
// serialProblem, while the table problem stays empty and the UUID is still read.
TEST(ParseSmbiosSystemTest, StringNumberZeroIsNoSerial) {
    const SmbiosSystem found =
        parseSmbiosSystem(smbiosData(2, 7, {systemInformation({"Maker"}, kUuid, 0)}));
    EXPECT_EQ(found.problem, "");
    EXPECT_FALSE(found.serialNumber);
    EXPECT_EQ(found.serialProblem, "the firmware gives no serial number");
    EXPECT_TRUE(found.uuid);
}

TEST(ParseSmbiosSystemTest, AStringNumberPastTheStringsIsNoSerial) {
    // With one string, numbers 2, 5 and 255 all point past it. 255 is the top of the byte's range.
    for (const std::uint8_t index : {std::uint8_t{2}, std::uint8_t{5}, std::uint8_t{255}}) {
        const SmbiosSystem found =
            parseSmbiosSystem(smbiosData(2, 7, {systemInformation({"Maker"}, kUuid, index)}));
        EXPECT_FALSE(found.serialNumber) << int{index};
        EXPECT_EQ(found.serialProblem,
                  "the SMBIOS serial number's string number is past the strings");
    }
    // With no strings at all, even string number 1 is past them.
    const SmbiosSystem none =
        parseSmbiosSystem(smbiosData(2, 7, {systemInformation({}, kUuid, 1)}));
    EXPECT_FALSE(none.serialNumber);
}

// The four bytes after the header act as string numbers 1 to 4, so the serial field names the
// fourth string, "S-20". A structure this short ends before the UUID field, so no UUID is read.
TEST(ParseSmbiosSystemTest, AStructureOfTheTwoZeroFormHasASerialButNoUuid) {
    const SmbiosSystem found = parseSmbiosSystem(smbiosData(
        2, 0, {smbiosStructure(1, std::string("\x01\x02\x03\x04", 4), {"a", "b", "c", "S-20"})}));
    ASSERT_TRUE(found.serialNumber);
    EXPECT_EQ(*found.serialNumber, "S-20");
    EXPECT_FALSE(found.uuid);
}

// Two body bytes end before the serial field. The whole structure is refused: a problem is set and
// neither serial nor UUID is given.
TEST(ParseSmbiosSystemTest, AStructureBelowItsMinimumIsNoSystemInformation) {
    const SmbiosSystem found =
        parseSmbiosSystem(smbiosData(2, 7, {smbiosStructure(1, std::string("\x01\x02", 2), {})}));
    EXPECT_EQ(found.problem, "the SMBIOS system information is shorter than its minimum");
    EXPECT_FALSE(found.serialNumber);
    EXPECT_FALSE(found.uuid);
}

TEST(ParseSmbiosSystemTest, ATableWithoutSystemInformationSaysSo) {
    const SmbiosSystem found =
        parseSmbiosSystem(smbiosData(3, 0, {biosInformation(), endOfTable()}));
    // Only BIOS information and end-of-table are present, so no type 1 structure is found.
    EXPECT_EQ(found.problem, "the SMBIOS table has no system information");
    // After the end-of-table structure nothing counts.
    const SmbiosSystem after =
        parseSmbiosSystem(smbiosData(3, 0, {biosInformation(), endOfTable(), kSystem}));
    EXPECT_EQ(after.problem, "the SMBIOS table has no system information");
}

// Every truncation must either fail with a problem or give the full answers. A string cut short
// must never pass as a shorter serial.
TEST(ParseSmbiosSystemTest, EveryCutOfATableIsReadWithoutAGuess) {
    // Each prefix of a good table: either nothing, or exactly the whole
    // structure's answers; never a part of a string.
    const std::string whole = smbiosData(2, 8, {biosInformation(), kSystem, endOfTable()});
    // size runs from 0 to one less than the whole, so the cut falls in the header, in a formatted
    // area, in a string, or before end-of-table.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        const std::string cut = whole.substr(0, size);
        const SmbiosSystem found = parseSmbiosSystem(cut);
        if (found.problem.empty()) {
            ASSERT_TRUE(found.serialNumber) << size;
            EXPECT_EQ(*found.serialNumber, "CZC1234XYZ") << size;
            EXPECT_EQ(*found.uuid, kUuid) << size;
        }
    }
    // The header's length field runs through byte 7, so seven bytes are one short of an eight-byte
    // header.
    EXPECT_EQ(parseSmbiosSystem("").problem, "the SMBIOS table is shorter than its header");
    EXPECT_EQ(parseSmbiosSystem(whole.substr(0, 7)).problem,
              "the SMBIOS table is shorter than its header");
}

// Bytes 4 to 7 of the header hold the table length, least significant byte first.
TEST(ParseSmbiosSystemTest, TheHeadersLengthLimitsTheTable) {
    std::string data = smbiosData(2, 8, {biosInformation(), kSystem});
    // A length that leaves the system structure out.
    const std::size_t bios = biosInformation().size();
    // Setting the length to the BIOS structure's size alone ends the walk before kSystem.
    data[4] = static_cast<char>(bios);
    data[5] = data[6] = data[7] = 0;
    EXPECT_EQ(parseSmbiosSystem(data).problem, "the SMBIOS table has no system information");
    // A length past the data: what is there is read.
    data[7] = 0x7F;
    EXPECT_EQ(parseSmbiosSystem(data).problem, "");
}

// Byte 1 of a structure is its length. Two is below the four-byte structure header, so the walk
// stops there, and kSystem after it is never reached.
TEST(ParseSmbiosSystemTest, AStructureLengthBelowFourEndsTheWalk) {
    std::string bad = biosInformation();
    bad[1] = 2;
    EXPECT_EQ(parseSmbiosSystem(smbiosData(2, 8, {bad, kSystem})).problem,
              "the SMBIOS table has no system information");
}

// Version 1.9 is false although its minor number exceeds 6, so the check compares major and minor
// as a pair rather than the minor number alone.
TEST(UuidFieldsLittleEndianTest, FromVersionTwoSixOn) {
    EXPECT_FALSE(uuidFieldsLittleEndian(2, 4));
    EXPECT_FALSE(uuidFieldsLittleEndian(2, 5));
    EXPECT_TRUE(uuidFieldsLittleEndian(2, 6));
    EXPECT_TRUE(uuidFieldsLittleEndian(2, 8));
    EXPECT_TRUE(uuidFieldsLittleEndian(3, 0));
    EXPECT_FALSE(uuidFieldsLittleEndian(1, 9));
}

}  // namespace
}  // namespace vorlane
