// /j: one JSON object on one line in place of every line for people.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fake_system_services.h"
#include "run_sequence_with.h"

namespace vorlane {
namespace {

using Json = nlohmann::json;
using testing::argumentsText;
using testing::FakeSystemServices;
using testing::run;

// The run's whole standard output, which must be one line of one object.
Json result(const FakeSystemServices& fake) {
    // The output must end in its only newline. find returns the first '\n', which has to be the
    // last character, so output with two lines, or with none, fails here before it is parsed.
    const std::string& out = fake.output;
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
    return Json::parse(out);
}

// Each case lists only the fields it checks, and a JSON null expects that field to be null. Serial
// 0x2A, pc0 answering, and an own host equal to the active name make the probe answers taken, free
// and own predictable. A kept name reports changed false and restart "not-asked" even with /re.
TEST(RunReportTest, TellsWhatTheRunDid) {
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::string active;
        int exitCode;
        Json expected;  // the fields to compare
    } cases[] = {
        {"a change by pattern",
         {"name=pc?d", "/re", "/j"},
         "OLDNAME",
         0,
         {{"name", "pc1"},
          {"previous", "OLDNAME"},
          {"pending", nullptr},
          {"changed", true},
          {"restart", "requested"},
          {"source", "pattern"},
          {"key", {{"kind", "volume"}, {"value", "0000002A"}}},
          {"record", {{"state", "none"}, {"reason", nullptr}}},
          {"probed",
           {{{"name", "pc0"}, {"answer", "taken"}}, {{"name", "pc1"}, {"answer", "free"}}}},
          {"preview", false},
          {"exit_code", 0},
          {"error", nullptr}}},
        {"a kept name",
         {"name=pc?d", "/re", "/j"},
         "pc7",
         0,
         {{"name", "pc7"},
          {"changed", false},
          {"restart", "not-asked"},
          {"restart_required", false},
          {"source", "kept"},
          {"probed", {{{"name", "pc7"}, {"answer", "own"}}}}}},
        {"a preview",
         {"name=pc?d", "/n", "/j"},
         "OLDNAME",
         0,
         {{"name", "pc1"}, {"changed", false}, {"preview", true}, {"source", "pattern"}}},
        {"a name from the database",
         {"file=db.txt", "/re", "/j"},
         "OLDNAME",
         0,
         {{"name", "lab07"},
          {"changed", true},
          {"restart", "requested"},
          {"source", "database"},
          {"record", {{"state", "kept"}, {"reason", nullptr}}}}},
        {"a claim by pattern",
         {"name=pc?d", "/w", "file=none.txt", "/j"},
         "OLDNAME",
         0,
         {{"name", "pc1"}, {"record", {{"state", "reserved"}, {"reason", nullptr}}}}},
        {"the usage screen",
         {"/j"},
         "OLDNAME",
         0,
         {{"name", nullptr},
          {"source", nullptr},
          {"key", nullptr},
          {"error",
           "You forgot to define name= or file= in the command, please choose one and try "
           "again"}}},
        {"the error report",
         {"name=pc?s", "/j"},
         "OLDNAME",
         1,
         {{"name", nullptr},
          {"exit_code", 1},
          {"error",
           "Exception EConvertError in module vorlane.exe at 00000000.\nFormat '%s' "
           "invalid or incompatible with argument."}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + argumentsText(c.arguments));
        FakeSystemServices fake;
        fake.volumeSerial = 0x2A;
        fake.computerName = c.active;
        fake.ownHosts = {c.active};
        fake.hostsThatAnswer = {"pc0"};
        fake.files["db.txt"].bytes = "0000002A=lab07\r\n";
        EXPECT_EQ(run(fake, c.arguments), c.exitCode);
        const Json got = result(fake);
        // Structured bindings over items() give the key and the value of each expected field in
        // turn.
        for (const auto& [field, value] : c.expected.items()) {
            // For the fatal-report case the error text holds eight site digits that the build
            // sets. Only the format message is required to appear inside that text.
            if (field == "error" && value.is_string() && c.exitCode == 1) {
                // The raise site's digits are the build's own.
                EXPECT_NE(got[field].get<std::string>().find("Format '%s'"), std::string::npos);
                continue;
            }
            EXPECT_EQ(got[field], value) << field;
        }
        EXPECT_TRUE(fake.messageBoxes.empty());
    }
}

// A refused SetComputerNameExA gives exit 5, changed false, no restart asked, and the system text
// as the error. A refused shutdown keeps exit 0 and reports restart "failed".
TEST(RunReportTest, ARefusedChangeAndAFailedRestartAreTold) {
    FakeSystemServices refused;
    refused.failAlways("SetComputerNameExA", 5);
    EXPECT_EQ(run(refused, {"name=pc?d", "/re", "/j"}), 5);
    Json got = result(refused);
    EXPECT_EQ(got["changed"], false);
    EXPECT_EQ(got["restart"], "not-asked");
    EXPECT_EQ(got["error"], "Access is denied");
    EXPECT_EQ(got["exit_code"], 5);

    // The restart's message box is not shown: nobody is there to close it.
    FakeSystemServices restart;
    // The refusal would normally show a message box, so the test checks below that under /j none
    // is shown.
    restart.failAlways("InitiateSystemShutdownA", 5);
    EXPECT_EQ(run(restart, {"name=pc?d", "/re", "/j"}), 0);
    got = result(restart);
    EXPECT_EQ(got["restart"], "failed");
    EXPECT_TRUE(restart.messageBoxes.empty());
}

// pc0 answers and pc1 gets no answer, so the run stops at pc1 with exit -16. The report gives name
// null, lists pc1 as cannot-tell with its reason after pc0's taken, and repeats the console line
// as the error.
TEST(RunReportTest, AProbeThatCannotTellIsToldWithItsReason) {
    FakeSystemServices fake;
    fake.hostsThatAnswer = {"pc0"};
    fake.hostsWithoutAnswer = {"pc1"};
    EXPECT_EQ(run(fake, {"name=pc?d", "/j"}), -16);
    const Json got = result(fake);
    EXPECT_EQ(got["name"], nullptr);
    EXPECT_EQ(got["changed"], false);
    EXPECT_EQ(got["probed"],
              Json::parse(R"([{"name":"pc0","answer":"taken"},{"name":"pc1","answer":"cannot-tell",
                               "reason":"Temporary failure in name resolution"}])"));
    EXPECT_EQ(got["error"],
              "Cannot tell whether pc1 is taken: Temporary failure in name resolution");
    EXPECT_EQ(got["exit_code"], -16);
}

// The invalid bytes 0xFF and 0xFE each become U+FFFD, which is EF BF BD in UTF-8, so the line
// still parses. The control byte 0x01 is kept and comes back intact after parsing. The run's exit
// code is nonzero.
TEST(RunReportTest, BytesThatAreNotUtf8StillGiveValidJson) {
    FakeSystemServices fake;
    fake.files["db.txt"].bytes = "00000000=lab\xff\xfe\x01\r\n";
    EXPECT_NE(run(fake, {"file=db.txt", "/j"}), 0);
    const Json got = result(fake);
    EXPECT_EQ(got["name"], "lab\xEF\xBF\xBD\xEF\xBF\xBD\x01");
}

}  // namespace
}  // namespace vorlane
