// A machine that already has the name its rule gives keeps it: no change, no
// restart request, and the lines of a run that keeps it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fake_system_services.h"
#include "run_sequence_with.h"

namespace vorlane {
namespace {

using testing::argumentsText;
using testing::FakeSystemServices;
using testing::run;
using Names = std::vector<std::string>;

// A call with this name stands for a restart request; each case counts these against its changes.
const std::string kRestart = "InitiateSystemShutdownA";

// One run of the program: its arguments, the machine's active and pending names, and what the run
// should print, set and probe.
struct Case {
    const char* what;
    std::vector<std::string> arguments;
    // The active and pending names are also the names this machine itself answers to.
    std::string active;
    std::string pending;
    std::string database;          // db.txt, when the case has one
    std::set<std::string> others;  // names another host answers to
    std::string output;
    // Empty when the name is kept, which also means no restart may be asked for.
    Names changes;  // the names set, in order
    // The names probed, in order and with repeats. The list is empty for the cases named by the
    // database and for the serial case that changes the name.
    Names probes;
};

TEST(AlreadyNamedTest, KeepsTheNameTheRuleGivesAndNothingElse) {
    // The first five cases keep a name that fits the rule, LAB12 among them by a case-blind match.
    // The next three are replaced: lab5 is below start=10, lab1 is at a random end=1 that is not
    // reached, and lab2B is not lab2A. Then come another host answering to the name, a database
    // line of another key, names taken from the database, and previews.
    const Case cases[] = {
        {"sequential, active name fits",
         {"name=lab?d", "/re"},
         "lab0",
         "",
         "",
         {},
         "My name is lab0\r\n",
         {},
         {"lab0"}},
        {"sequential, pending name fits",
         {"name=lab?d", "/re"},
         "OLDNAME",
         "lab3",
         "",
         {},
         "My name is lab3\r\n",
         {},
         {"lab3"}},
        {"fits with another case",
         {"name=lab?d", "/re"},
         "LAB12",
         "",
         "",
         {},
         "My name is LAB12\r\n",
         {},
         {"LAB12"}},
        {"random, below the bound",
         {"name=lab?d", "/r", "end=10", "/re"},
         "lab9",
         "",
         "",
         {},
         "My name is lab9\r\n",
         {},
         {"lab9"}},
        {"serial, the serial",
         {"name=lab?x", "/d", "/re"},
         "lab2a",
         "",
         "",
         {},
         "My name is lab2a\r\n",
         {},
         {"lab2a"}},
        {"sequential, outside the range",
         {"name=lab?d", "start=10", "end=20", "/re"},
         "lab5",
         "",
         "",
         {},
         "My name is lab10\r\n",
         {"lab10"},
         {"lab10"}},
        {"random, at the bound",
         {"name=lab?d", "/r", "end=1", "/re"},
         "lab1",
         "",
         "",
         {},
         "My name is lab0\r\n",
         {"lab0"},
         {"lab0"}},
        {"serial, another number",
         {"name=lab?x", "/d", "/re"},
         "lab2B",
         "",
         "",
         {},
         "My name is lab2A\r\n",
         {"lab2A"},
         {}},
        {"another host answers to it too",
         {"name=lab?d", "/re"},
         "lab0",
         "",
         "",
         {"lab0"},
         "My name is lab1\r\n",
         {"lab1"},
         {"lab0", "lab0", "lab1"}},
        {"the database gives it to another key",
         {"name=lab?d", "/w", "file=db.txt", "/re"},
         "lab0",
         "",
         "AAAAAAAA=lab0\r\n",
         {},
         "My name is lab1\r\n",
         {"lab1"},
         {"lab0", "lab1"}},
        {"no line for the key: claimed",
         {"name=lab?d", "/w", "file=db.txt", "/re"},
         "lab0",
         "",
         "AAAAAAAA=lab7\r\n",
         {},
         "My name is lab0\r\n",
         {},
         {"lab0"}},
        {"the database names the active name",
         {"file=db.txt", "/re"},
         "LAB07",
         "",
         "0000002A=lab07\r\n",
         {},
         "My name is LAB07\r\n",
         {},
         {}},
        {"the database names the pending name",
         {"file=db.txt", "/re", "/w", "name=pc?d"},
         "OLDNAME",
         "lab07",
         "0000002A=lab07\r\n",
         {},
         "My name is lab07\r\n",
         {},
         {}},
        {"preview, active name",
         {"name=lab?d", "/n"},
         "lab0",
         "",
         "",
         {},
         "lab0 answers from this machine\r\nMy name would be lab0\r\n"
         "It is already this machine's name\r\n",
         {},
         {"lab0"}},
        {"preview, pending name from the database",
         {"file=db.txt", "/n"},
         "OLDNAME",
         "lab07",
         "0000002A=lab07\r\n",
         {},
         "My name would be lab07\r\nIt is already this machine's pending name\r\n",
         {},
         {}},
    };
    for (const Case& c : cases) {
        // The case's description and its arguments appear in any failure inside the loop.
        SCOPED_TRACE(std::string(c.what) + ": " + argumentsText(c.arguments));
        FakeSystemServices fake;
        // With this serial the machine's key is 0000002A, the key the database lines of the cases
        // use.
        fake.volumeSerial = 0x2A;
        fake.computerName = c.active;
        fake.pendingName = c.pending;
        // Probing either name finds it answering from this machine, which does not count as taken;
        // the preview case prints that line.
        fake.ownHosts = {c.active, c.pending};
        fake.hostsThatAnswer = c.others;
        // A case without database text has no db.txt at all rather than an empty one.
        if (!c.database.empty()) fake.files["db.txt"].bytes = c.database;
        // A run exits 0 whether it keeps the name or changes it.
        EXPECT_EQ(run(fake, c.arguments), 0);
        EXPECT_EQ(fake.output, c.output);
        Names changes;
        for (const std::string& call : fake.callsNamed("SetComputerNameExA")) {
            // Each recorded call reads SetComputerNameExA(NAME). Cutting the 19 characters before
            // NAME and the closing parenthesis leaves NAME.
            changes.push_back(call.substr(19, call.size() - 20));
        }
        EXPECT_EQ(changes, c.changes);
        // One restart request for each change, and none when the name is kept.
        EXPECT_EQ(fake.callsNamed(kRestart).size(), c.changes.size());
        EXPECT_EQ(fake.probedNames(), c.probes);
    }
}

TEST(AlreadyNamedTest, AKeptNameIsClaimedForTheKeyAsAFoundOneIs) {
    FakeSystemServices fake;
    fake.volumeSerial = 0x2A;
    // The key 0000002A has no line, and another key holds lab7, so lab0 is kept.
    fake.computerName = "lab0";
    fake.files["db.txt"].bytes = "AAAAAAAA=lab7\r\n";
    EXPECT_EQ(run(fake, {"name=lab?d", "/w", "file=db.txt"}), 0);
    // The kept name is still written as the key's line, after the existing one and ending in CR
    // LF, as a name found free would be.
    EXPECT_EQ(fake.files["db.txt"].bytes, "AAAAAAAA=lab7\r\n0000002A=lab0\r\n");
    EXPECT_TRUE(fake.callsNamed("SetComputerNameExA").empty());

    // A preview claims nothing.
    FakeSystemServices preview;
    preview.volumeSerial = 0x2A;
    // The same machine and file as above, run with /n.
    preview.computerName = "lab0";
    preview.files["db.txt"].bytes = "AAAAAAAA=lab7\r\n";
    EXPECT_EQ(run(preview, {"name=lab?d", "/w", "file=db.txt", "/n"}), 0);
    // The file keeps its single line.
    EXPECT_EQ(preview.files["db.txt"].bytes, "AAAAAAAA=lab7\r\n");
}

}  // namespace
}  // namespace vorlane
