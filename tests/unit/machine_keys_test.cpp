// key=KIND and /k through whole runs against the fake.
#include "app/machine_keys.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "fake_system_services.h"
#include "run_sequence_with.h"
#include "smbios_tables.h"

namespace vorlane {
namespace {

using testing::FakeSystemServices;
using testing::run;
using testing::smbiosData;
using testing::systemInformation;
using Calls = std::vector<std::string>;

// These are the same bytes as in the single-key tests. Read from a 2.8 table, the first three
// fields are swapped, which gives kUuid.
constexpr std::array<std::uint8_t, 16> kUuidBytes = {
    0x44, 0x45, 0x4C, 0x4C, 0x42, 0x00, 0x10, 0x35, 0x80, 0x52, 0xB4, 0xC0, 0x4F, 0x4E, 0x4D, 0x31};
const std::string kUuid = "4C4C4544-0042-3510-8052-B4C04F4E4D31";
const std::string kMac = "00:1A:2B:3C:4D:5E";

// A machine with a volume serial, a firmware table and one Ethernet adapter.
FakeSystemServices keyedMachine(const std::string& serial = "CZC1234XYZ") {
    // The volume serial 0x1A2B gives the volume key 00001A2B. Only eth0 qualifies for the MAC key,
    // which is why kMac comes from its bytes.
    FakeSystemServices fake;
    fake.volumeSerial = 0x1A2B;
    fake.firmwareTable = smbiosData(2, 8, {systemInformation({"M", "P", "V", serial}, kUuidBytes)});
    fake.adapters = {
        {1, NetworkAdapter::Kind::Loopback, "lo", std::string(6, '\0')},
        {2, NetworkAdapter::Kind::Ethernet, "eth0", std::string("\x00\x1A\x2B\x3C\x4D\x5E", 6)},
    };
    return fake;
}

// Database lines are KEY=name, and a key matches regardless of case: "czc1234xyz" and the
// lower-case MAC find their machine. Leaving out key= falls back to the volume key.
TEST(KeyKindRunTest, EachKindLooksUpItsOwnLine) {
    const struct {
        const char* kind;
        const char* name;
    } cases[] = {{"volume", "byvolume"},
                 {"serial", "byserial"},
                 {"UUID", "byuuid"},
                 {"mac", "bymac"},
                 {"", "byvolume"}};
    for (const auto& c : cases) {
        FakeSystemServices fake = keyedMachine();
        fake.files["db.txt"].bytes = "00001A2B=byvolume\nczc1234xyz=byserial\n" + kUuid +
                                     "=byuuid\n00:1a:2b:3c:4d:5e=bymac\n";
        const std::vector<std::string> arguments =
            c.kind[0] ? std::vector<std::string>{std::string("key=") + c.kind, "file=db.txt"}
                      : std::vector<std::string>{"file=db.txt"};
        EXPECT_EQ(run(fake, arguments), 0) << c.kind;
        EXPECT_EQ(fake.output, std::string("My name is ") + c.name + "\r\n") << c.kind;
        EXPECT_EQ(fake.computerName, c.name);
    }
}

// With no host answering, name=pc?d picks pc0. /w appends a line with the chosen kind's key and
// keeps the file's CRLF ending.
TEST(KeyKindRunTest, TheRecordLineCarriesTheKindsKey) {
    const struct {
        const char* kind;
        std::string key;
    } cases[] = {{"serial", "CZC1234XYZ"}, {"uuid", kUuid}, {"mac", kMac}};
    for (const auto& c : cases) {
        FakeSystemServices fake = keyedMachine();
        fake.files["db.txt"].bytes = "00001A2B=byvolume\r\n";
        EXPECT_EQ(run(fake, {std::string("key=") + c.kind, "file=db.txt", "name=pc?d", "/w"}), 0);
        EXPECT_EQ(fake.files["db.txt"].bytes, "00001A2B=byvolume\r\n" + c.key + "=pc0\r\n");
    }
}

// pc0 belongs to another key in the file, so it counts as taken and pc1 is chosen and recorded.
TEST(KeyKindRunTest, ANameAnotherKeyOfTheKindHoldsIsTaken) {
    FakeSystemServices fake = keyedMachine();
    fake.files["db.txt"].bytes = "OTHERSERIAL=pc0\r\n";
    EXPECT_EQ(run(fake, {"key=serial", "file=db.txt", "name=pc?d", "/w"}), 0);
    EXPECT_EQ(fake.computerName, "pc1");
    EXPECT_EQ(fake.files["db.txt"].bytes, "OTHERSERIAL=pc0\r\nCZC1234XYZ=pc1\r\n");
}

TEST(KeyKindRunTest, NoKeyOfTheKindEndsTheRunBeforeAnythingIsTouched) {
    const struct {
        const char* kind;
        std::string line;
    } cases[] = {
        {"serial",
         "This machine has no serial key: the firmware gives the placeholder "
         "\"To be filled by O.E.M.\""},
        {"mac",
         "This machine has no mac key: no Ethernet adapter has a universally administered "
         "address (eth0 has 02:00:00:00:00:01)"},
    };
    // The run fails with exit code -7 and one explaining line, whether it was meant to write, look
    // up or expand a name. The file's CZC1234XYZ line is never read, since the serial is only a
    // placeholder.
    for (const auto& c : cases) {
        for (const std::vector<std::string>& extra :
             {std::vector<std::string>{"file=db.txt", "name=pc?d", "/w"},
              std::vector<std::string>{"file=db.txt", "/n"},
              std::vector<std::string>{"name=pc?d"}}) {
            FakeSystemServices fake = keyedMachine("To be filled by O.E.M.");
            // A locally administered address leaves eth0 unusable, so the mac kind has no key.
            fake.adapters[1].address = std::string("\x02\x00\x00\x00\x00\x01", 6);
            fake.files["db.txt"].bytes = "CZC1234XYZ=pc7\r\n";
            std::vector<std::string> arguments = {std::string("key=") + c.kind};
            arguments.insert(arguments.end(), extra.begin(), extra.end());
            EXPECT_EQ(run(fake, arguments), -7) << c.kind;
            EXPECT_EQ(fake.output, c.line + "\r\n");
            EXPECT_EQ(fake.computerName, "OLDNAME");
            EXPECT_EQ(fake.files["db.txt"].bytes, "CZC1234XYZ=pc7\r\n");
            EXPECT_EQ(fake.callsNamed("WSAStartup"), Calls{});
            EXPECT_EQ(fake.callsNamed("lookUpName"), Calls{});
            EXPECT_EQ(fake.callsNamed("readWholeFile"), Calls{});
            EXPECT_EQ(fake.callsNamed("SetComputerNameA"), Calls{});
        }
    }
}

// An unknown kind ends with exit code 1 and a report beginning "Exception EConvertError", and the
// name is never set.
TEST(KeyKindRunTest, AnUnknownKindIsTheFatalReport) {
    FakeSystemServices fake = keyedMachine();
    EXPECT_EQ(run(fake, {"key=disk", "file=db.txt"}), 1);
    EXPECT_EQ(fake.output.rfind("Exception EConvertError in module vorlane.exe at ", 0), 0u);
    EXPECT_NE(fake.output.find("\n'disk' is not a kind of key: volume, serial, uuid or mac.\r\n"),
              std::string::npos)
        << fake.output;
    EXPECT_EQ(fake.callsNamed("SetComputerNameA"), Calls{});
}

// In /d mode "pc?x" expands the volume serial as 1A2B, even with key=serial. The usage screen
// shows that serial without reading the firmware.
TEST(KeyKindRunTest, SerialModeKeepsTheVolumeSerialAndTheUsageScreenItsKey) {
    FakeSystemServices fake = keyedMachine();
    EXPECT_EQ(run(fake, {"key=serial", "name=pc?x", "/d"}), 0);
    EXPECT_EQ(fake.computerName, "pc1A2B");

    FakeSystemServices usage = keyedMachine();
    usage.firmwareTable.reset();
    EXPECT_EQ(run(usage, {"key=uuid"}), 0);
    EXPECT_NE(usage.output.find("This computer's harddrive serial number is 00001A2B\r\n"),
              std::string::npos);
    EXPECT_EQ(usage.callsNamed("readSystemFirmware"), Calls{});
}

// /k prints each kind's key in the order volume, serial, uuid, mac. It ignores name=, file= and
// /w, so there is no rename, no network start and no database read.
TEST(ShowMachineKeysTest, OneLinePerKindAndNothingElseIsDone) {
    FakeSystemServices fake = keyedMachine();
    EXPECT_EQ(run(fake, {"/k", "name=pc?d", "file=db.txt", "/w"}), 0);
    EXPECT_EQ(fake.output, "volume key: 00001A2B\r\nserial key: CZC1234XYZ\r\nuuid key: " + kUuid +
                               "\r\nmac key: " + kMac + "\r\n");
    EXPECT_EQ(fake.callsNamed("SetComputerNameA"), Calls{});
    EXPECT_EQ(fake.callsNamed("WSAStartup"), Calls{});
    EXPECT_EQ(fake.callsNamed("readWholeFile"), Calls{});
}

// /K works in upper case too. A bare fake has serial 0, which prints as 00000000, and each missing
// kind prints the same line a run with that key= would end on.
TEST(ShowMachineKeysTest, AKindWithoutAKeyGetsTheLineARunWouldEndWith) {
    FakeSystemServices fake;
    fake.errorTexts[13] = "Permission denied";
    EXPECT_EQ(run(fake, {"/K"}), 0);
    EXPECT_EQ(fake.output,
              "volume key: 00000000\r\n"
              "This machine has no serial key: cannot read firmware serial: Permission denied\r\n"
              "This machine has no uuid key: cannot read firmware uuid: Permission denied\r\n"
              "This machine has no mac key: no Ethernet adapter has a universally administered "
              "address\r\n");
}

// What the firmware or the system gives is shown with its control bytes
// escaped: a serial number (refused as a key) and an adapter's name.
TEST(ShowMachineKeysTest, ControlBytesAreShownEscaped) {
    // The escape sequence in the serial and the bell byte in the adapter's name both come out as
    // \x escapes rather than raw bytes.
    FakeSystemServices fake = keyedMachine("CZC\x1B[2J");
    fake.adapters[1].name = "eth\x07";
    fake.adapters[1].address = std::string("\x02\x00\x00\x00\x00\x01", 6);
    EXPECT_EQ(run(fake, {"/k"}), 0);
    EXPECT_EQ(fake.output,
              "volume key: 00001A2B\r\n"
              "This machine has no serial key: the firmware's serial number holds \"=\" or a "
              "control byte: CZC\\x1B[2J\r\n"
              "uuid key: " +
                  kUuid +
                  "\r\nThis machine has no mac key: no Ethernet adapter has a universally "
                  "administered address (eth\\x07 has 02:00:00:00:00:01)\r\n");
}

}  // namespace
}  // namespace vorlane
