#include "app/run_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "app/fatal_error.h"
#include "fake_system_services.h"
#include "os/raised_error.h"
#include "run_sequence_with.h"

namespace vorlane {
namespace {

using testing::FakeSystemServices;
using Calls = std::vector<std::string>;

using testing::run;

using testing::argumentsText;

// The network is started once, after the serial was read, and stopped once,
// as the very last call of the run.
void expectNetworkBracket(const FakeSystemServices& fake) {
    // Exactly one start, with argument 257, and exactly one cleanup. The ASSERT keeps back() from
    // being called on an empty log.
    EXPECT_EQ(fake.callsNamed("WSAStartup"), Calls{"WSAStartup(257)"});
    EXPECT_EQ(fake.callsNamed("WSACleanup"), Calls{"WSACleanup()"});
    ASSERT_FALSE(fake.calls.empty());
    EXPECT_EQ(fake.calls.back(), "WSACleanup()");
    // The start must come after the serial has been read.
    EXPECT_LT(fake.positionOf("GetVolumeInformationA(C:\\)"), fake.positionOf("WSAStartup(257)"));
}

// Every output line ends with the fake's consoleLineEnd, so setting it to "\n" removes every "\r".
TEST(RunSequenceTest, LinesEndAsTheSystemEndsThem) {
    FakeSystemServices fake;
    fake.consoleLineEnd = "\n";  // Linux
    fake.hostsThatAnswer = {"pc0"};
    EXPECT_EQ(run(fake, {"name=pc?d", "/n"}), 0);
    EXPECT_EQ(fake.output,
              "pc0 is taken\npc1 is free\nMy name would be pc1\n"
              "It would be set as the DNS host name and the NetBIOS name\n");
}

// The full call log of a sequential run. client100 and client101 answer, so client102, the first
// name without an answer, is applied. The old name OLDNAME is the fake's own and is renamed in the
// hosts file after the change.
TEST(RunSequenceTest, ATypicalRunInOrder) {
    FakeSystemServices fake;
    fake.hostsThatAnswer = {"client100", "client101"};
    EXPECT_EQ(run(fake, {"start=100", "end=199", "name=client?d"}), 0);
    EXPECT_EQ(fake.output, "My name is client102\r\n");
    EXPECT_EQ(fake.computerName, "client102");
    EXPECT_EQ(fake.calls,
              (Calls{"GetWindowsDirectoryA(261)", "GetVolumeInformationA(C:\\)",
                     "readMachineNames()", "WSAStartup(257)", "SetLastError(0)",
                     "lookUpName(client100)", "lookUpName(client101)", "lookUpName(client102)",
                     "GetComputerNameExA()", "SetComputerNameExA(client102)",
                     "renameInHostsFile(OLDNAME,client102)", "WSACleanup()"}));
}

// /d takes precedence over /r, and /r over the default, whatever the order of the arguments or the
// case of the flags. With serial 42, ?d gives pc42 and ?x gives pc2A, without any probe. Both
// random cases probe only pc0 and apply it. The sequential case starts at 7.
TEST(RunSequenceTest, TheModeIsSerialThenRandomThenSequential) {
    const struct {
        std::vector<std::string> arguments;
        std::string applied;
        std::vector<std::string> probes;
    } cases[] = {
        {{"name=pc?d", "/d", "/r", "start=7"}, "pc42", {}},
        {{"/r", "/D", "name=pc?x"}, "pc2A", {}},
        {{"name=pc?d", "/r", "end=1", "start=7"}, "pc0", {"pc0"}},
        {{"name=pc?d", "/R", "end=0"}, "pc0", {"pc0"}},
        {{"name=pc?d", "start=7"}, "pc7", {"pc7"}},
        // /re is not /r.
        {{"name=pc?d", "start=7", "/re"}, "pc7", {"pc7"}},
    };
    for (const auto& c : cases) {
        FakeSystemServices fake;
        fake.volumeSerial = 42;
        EXPECT_EQ(run(fake, c.arguments), 0) << argumentsText(c.arguments);
        EXPECT_EQ(fake.callsNamed("SetComputerNameExA"),
                  Calls{"SetComputerNameExA(" + c.applied + ")"})
            << argumentsText(c.arguments);
        EXPECT_EQ(fake.probedNames(), c.probes);
        EXPECT_EQ(fake.output, "My name is " + c.applied + "\r\n");
    }
}

// The 32-bit serial is read as signed, so 0x80000000 under ?d prints -2147483648, while ?x shows
// the bits as 3E9A07C4. A failed GetVolumeInformationA gives 0. Serial mode never probes, so
// everyHostAnswers does not stop the change.
TEST(RunSequenceTest, SerialModeTakesTheSerialAsSignedAndZeroWhenTheQueryFailed) {
    const struct {
        std::uint32_t serial;
        bool queryFails;
        std::string name;
        std::string applied;
    } cases[] = {
        {0x80000000, false, "name=pc?d", "pc-2147483648"},
        {0x3E9A07C4, false, "name=pc?x", "pc3E9A07C4"},
        {0x3E9A07C4, true, "name=pc?d", "pc0"},
    };
    for (const auto& c : cases) {
        FakeSystemServices fake;
        fake.volumeSerial = c.serial;
        fake.everyHostAnswers = true;
        if (c.queryFails) fake.failAlways("GetVolumeInformationA", 21);
        EXPECT_EQ(run(fake, {"/d", c.name}), 0);
        EXPECT_EQ(fake.output, "My name is " + c.applied + "\r\n");
        EXPECT_TRUE(fake.probedNames().empty());
        expectNetworkBracket(fake);
    }
}

// The same seed must draw the same probe sequence and another seed a different one. Every host
// answers, so each run ends with -1.
TEST(RunSequenceTest, RandomModeIsReproducibleFromItsSeed) {
    auto drawn = [](std::uint64_t seed) {
        FakeSystemServices fake;
        fake.seed = seed;
        fake.everyHostAnswers = true;
        EXPECT_EQ(run(fake, {"/r", "end=1000000", "name=pc?d"}), -1);
        return fake.probedNames();
    };
    EXPECT_EQ(drawn(7), drawn(7));
    EXPECT_NE(drawn(7), drawn(8));
}

// --- Every ending of the pattern stage ----------------------------------------

struct Ending {
    const char* what;
    std::vector<std::string> arguments;
    // Prepares the fake before the run, for example by injecting a failure or making hosts answer.
    std::function<void(FakeSystemServices&)> setUp;
    int exitCode;
    std::string output;
};

// Whatever the ending, the network is bracketed once and SetLastError(0) comes right after the
// start. The exit codes seen here: 0 for success, the system code for a refused change, -1 when no
// spot is free, -5 for a name that is too long, and -16 when a probe cannot tell.
TEST(RunEndingTest, EachTellsItsOutcomeAndStopsTheNetworkOnce) {
    // The pattern abcdefghijklmn?.2d gives 14 letters plus "00", which makes 16 characters, one
    // past the limit.
    const std::string sixteen = "abcdefghijklmn00";
    const Ending endings[] = {
        {"free name", {"name=pc?d"}, [](FakeSystemServices&) {}, 0, "My name is pc0\r\n"},
        {"refused change",
         {"name=pc?d"},
         [](FakeSystemServices& f) { f.failAlways("SetComputerNameExA", 5); },
         5,
         "Access is denied\r\n"},
        {"all taken",
         {"name=pc?d", "start=10", "end=11"},
         [](FakeSystemServices& f) { f.everyHostAnswers = true; },
         -1,
         "All spots taken.\r\n"},
        {"empty range",
         {"name=pc?d", "start=2147483647"},
         [](FakeSystemServices&) {},
         -1,
         "All spots taken.\r\n"},
        {"random, all taken",
         {"name=pc?d", "/r", "end=2"},
         [](FakeSystemServices& f) { f.everyHostAnswers = true; },
         -1,
         "All spots taken.\r\n"},
        {"name too long",
         {"name=abcdefghijklmn?.2d"},
         [](FakeSystemServices&) {},
         -5,
         "The name \"" + sixteen + "\" is longer than 15 characters\r\n"},
        {"serial too long",
         {"/d", "name=abcdefghijklmn?.2d"},
         [](FakeSystemServices&) {},
         -5,
         "The name \"" + sixteen + "\" is longer than 15 characters\r\n"},
        {"serial", {"/d", "name=pc?d"}, [](FakeSystemServices&) {}, 0, "My name is pc0\r\n"},
        {"network start failed",
         {"name=pc?d"},
         [](FakeSystemServices& f) {
             // WSAStartup fails with 10091, so the first probe cannot tell, and the line carries
             // that code's system text. The run ends with -16 although every host would answer.
             f.failAlways("WSAStartup", 10091);
             f.everyHostAnswers = true;
         },
         -16,
         "Cannot tell whether pc0 is taken: Either the application has not called WSAStartup, "
         "or WSAStartup failed\r\n"},
        {"resolver cannot tell",
         {"name=pc?d", "/r", "end=2"},
         [](FakeSystemServices& f) { f.resolverDown = true; },
         -16,
         "Cannot tell whether pc0 is taken: Temporary failure in name resolution\r\n"},
        {"network stop failed",
         {"name=pc?d"},
         [](FakeSystemServices& f) { f.failAlways("WSACleanup", 10093); },
         0,
         "My name is pc0\r\n"},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.what);
        FakeSystemServices fake;
        ending.setUp(fake);
        // The "empty range" case, which starts at the int maximum, ends with the same -1 and line
        // as a range whose names all answer. A failing WSACleanup leaves the exit code 0 and the
        // output unchanged.
        EXPECT_EQ(run(fake, ending.arguments), ending.exitCode);
        EXPECT_EQ(fake.output, ending.output);
        expectNetworkBracket(fake);
        // The last error is cleared once, after the start and before any probe.
        EXPECT_EQ(fake.callsNamed("SetLastError"), Calls{"SetLastError(0)"});
        // positionOf returns an index, so +1 means the very next logged call.
        EXPECT_EQ(fake.positionOf("SetLastError(0)"), fake.positionOf("WSAStartup(257)") + 1);
    }
}

// A search that finds nothing leaves the name OLDNAME and never calls SetComputerNameExA. This
// holds for a sequential or random range where every name answers, and for a name that is too
// long.
TEST(RunEndingTest, NoChangeIsTriedWhenNoNameWasFound) {
    const std::vector<std::vector<std::string>> cases = {
        {"name=pc?d", "end=3"}, {"name=pc?d", "/r", "end=3"}, {"name=abcdefghijklmn?.2d"}};
    for (const auto& arguments : cases) {
        FakeSystemServices fake;
        fake.everyHostAnswers = true;
        EXPECT_NE(run(fake, arguments), 0);
        EXPECT_TRUE(fake.callsNamed("SetComputerNameExA").empty()) << argumentsText(arguments);
        EXPECT_EQ(fake.computerName, "OLDNAME");
    }
}

// A probe that cannot tell, of a found candidate or of the machine's own
// name, ends the run before anything is changed or claimed, in a preview too.
TEST(CannotTellTest, TheRunEndsBeforeAnyChangeWithTheLineAndItsCode) {
    const struct {
        std::vector<std::string> arguments;
        std::string name;
    } cases[] = {
        {{"name=pc?d", "start=5"}, "pc5"},
        {{"name=pc?d", "/r", "end=1"}, "pc0"},
        {{"name=pc?d", "file=db.txt", "/w"}, "pc0"},
        {{"name=oldname?d", "start=5"}, "OLDNAME5"},  // the machine's own name
    };
    for (const auto& c : cases) {
        for (const bool preview : {false, true}) {
            std::vector<std::string> arguments = c.arguments;
            if (preview) arguments.push_back("/n");
            SCOPED_TRACE(argumentsText(arguments));
            FakeSystemServices fake;
            // OLDNAME5 is the machine's own name, which the fourth case reaches through oldname?d
            // from 5. Other cases leave it untouched.
            fake.computerName = "OLDNAME5";
            fake.files["db.txt"].bytes = "11111111=pc3\r\n";
            fake.resolverDown = true;
            fake.resolverFailure = "Temporary failure in name resolution";
            EXPECT_EQ(run(fake, arguments), -16);
            EXPECT_EQ(fake.output, "Cannot tell whether " + c.name +
                                       " is taken: Temporary failure in name resolution\r\n");
            // Retrying advances the fake clock, which must stand at exactly 30000 when the run
            // gives up, in preview as well.
            EXPECT_EQ(fake.clock, 30000U);
            EXPECT_TRUE(fake.callsNamed("SetComputerNameExA").empty());
            // The database line is unchanged, so no claim was written before the run ended.
            EXPECT_EQ(fake.files["db.txt"].bytes, "11111111=pc3\r\n");
            expectNetworkBracket(fake);
        }
    }
}

// With errorTerminal set, the status line goes to the error stream and begins with "\r" so it
// rewrites the current line. The single lookup without an answer is asked again, and the run then
// succeeds.
TEST(CannotTellTest, TheStatusLineSaysThatTheRunAsksAgain) {
    FakeSystemServices fake;
    fake.errorTerminal = true;
    fake.lookupsWithoutAnswer = 1;
    EXPECT_EQ(run(fake, {"name=pc?d"}), 0);
    EXPECT_NE(fake.errorOutput.find(
                  "\rCannot tell yet whether pc0 is taken: Temporary failure in name resolution; "
                  "asking again"),
              std::string::npos);
    EXPECT_EQ(fake.output, "My name is pc0\r\n");
}

// --- A refused change ---------------------------------------------------------

TEST(RefusedChangeTest, TheErrorTextAloneIsTheLineAndTheCodeIsTheExitCode) {
    const struct {
        std::vector<std::string> arguments;
        std::uint32_t code;
        std::string line;
        int exitCode;
    } cases[] = {
        {{"name=pc?d"}, 5, "Access is denied", 5},
        {{"name=pc?d", "/r", "end=1"}, 5, "Access is denied", 5},
        {{"name=pc?d", "/d"}, 87, "The parameter is incorrect", 87},
        // A code the system has no text for still gives its line, empty.
        {{"name=pc?d"}, 1234, "", 1234},
        // All 32 bits of the code become the exit code.
        {{"name=pc?d"}, 0x80070005, "", -2147024891},
    };
    // The code is cast to the exit code with all 32 bits kept, so 0x80070005 becomes -2147024891.
    for (const auto& c : cases) {
        FakeSystemServices fake;
        fake.failAlways("SetComputerNameExA", c.code);
        EXPECT_EQ(run(fake, c.arguments), c.exitCode) << argumentsText(c.arguments);
        EXPECT_EQ(fake.output, c.line + "\r\n");
        // The last four calls are the refused change, the last-error read, the text lookup and the
        // cleanup. No hosts-file rename follows a refused change.
        const Calls tail(fake.calls.end() - 4, fake.calls.end());
        EXPECT_EQ(tail, (Calls{"SetComputerNameExA(pc0)", "GetLastError()",
                               "systemErrorText(" + std::to_string(c.code) + ")", "WSACleanup()"}));
        EXPECT_EQ(fake.computerName, "OLDNAME");
    }
}

// A name by pattern is checked against the system's rule before its probe;
// one the rule refuses is never probed nor handed over, and /n ends alike.
TEST(RefusedNameTest, APatternWhoseEveryNameTheSystemRefusesEndsBeforeAnyProbe) {
    const struct {
        std::vector<std::string> arguments;
        int code;
        std::string line;
    } cases[] = {
        {{"name=?"}, -10, "The name \"\" is not a valid computer name: it is empty"},
        {{"name=?d", "start=5"},
         -10,
         "The name \"5\" is not a valid computer name: it is all digits"},
        {{"name=pc_?d"},
         -10,
         "The name \"pc_0\" is not a valid computer name: it may hold only letters, digits and -"},
        {{"name=pc\x1B[2J?d", "/r"},
         -10,
         "The name \"pc\\x1B[2J0\" is not a valid computer name: it may hold only letters, "
         "digits and -"},
        {{"name=abcdefghijklmn?.2d", "/d"},
         -5,
         "The name \"abcdefghijklmn00\" is longer than 15 characters"},
    };
    // Each case runs with and without /n and must give the same line and code, without any
    // lookUpName call. An empty name, an all-digit name, or characters other than letters, digits
    // and '-' give -10. More than 15 characters gives -5. Control bytes are shown escaped, for
    // example as \x1B.
    for (const auto& c : cases) {
        for (const bool preview : {false, true}) {
            std::vector<std::string> arguments = c.arguments;
            if (preview) arguments.push_back("/n");
            SCOPED_TRACE(argumentsText(arguments));
            FakeSystemServices fake;
            EXPECT_EQ(run(fake, arguments), c.code);
            EXPECT_EQ(fake.output, c.line + "\r\n");
            EXPECT_TRUE(fake.callsNamed("lookUpName").empty());
            EXPECT_TRUE(fake.callsNamed("SetComputerNameExA").empty());
        }
    }
}

// A database name is checked by the same rules, and a refused one ends with exit 87. codes and
// lines are indexed by the bool preview: 0 for the real run and 1 for the /n run. The two runs
// must match.
TEST(RefusedNameTest, APreviewRefusesADatabaseNameAsTheChangeWould) {
    const struct {
        const char* file;
        const char* line;
    } cases[] = {
        {"00000000=pc_0\r\n",
         "The name \"pc_0\" is not a valid computer name: it may hold only letters, digits and "
         "-\r\n"},
        {"00000000=\r\n", "The name \"\" is not a valid computer name: it is empty\r\n"},
        {"00000000=abcdefghijklmnop\r\n",
         "The name \"abcdefghijklmnop\" is longer than 15 characters\r\n"},
    };
    for (const auto& [file, line] : cases) {
        std::string lines[2];
        int codes[2];
        for (const bool preview : {false, true}) {
            SCOPED_TRACE(std::string(file) + (preview ? " /n" : ""));
            FakeSystemServices fake;
            fake.files["db.txt"].bytes = file;
            std::vector<std::string> arguments{"file=db.txt"};
            if (preview) arguments.push_back("/n");
            codes[preview] = run(fake, arguments);
            lines[preview] = fake.output;
            EXPECT_EQ(fake.computerName, "OLDNAME");
        }
        EXPECT_EQ(codes[0], 87) << file;
        EXPECT_EQ(codes[1], codes[0]) << file;
        EXPECT_EQ(lines[1], lines[0]) << file;
        EXPECT_EQ(lines[0], line) << file;
    }
}

// --- Names at the length limit ------------------------------------------------

TEST(NameLimitTest, FifteenCharactersAreAppliedWhole) {
    FakeSystemServices fake;
    // 13 letters plus two digits make exactly 15 characters, which is accepted and applied whole.
    EXPECT_EQ(run(fake, {"name=abcdefghijklm?.2d"}), 0);
    EXPECT_EQ(fake.output, "My name is abcdefghijklm00\r\n");
    EXPECT_EQ(fake.computerName, "abcdefghijklm00");
}

// The 16-character name is refused before any probe, yet the network is still started and stopped
// once.
TEST(NameLimitTest, SixteenCharactersAreRefusedWithoutAProbe) {
    FakeSystemServices fake;
    EXPECT_EQ(run(fake, {"name=abcdefghijklmn?.2d"}), -5);
    EXPECT_TRUE(fake.callsNamed("lookUpName").empty());
    EXPECT_TRUE(fake.callsNamed("SetComputerNameExA").empty());
    expectNetworkBracket(fake);
}

// --- Preview ------------------------------------------------------------------

TEST(PreviewTest, TellsEveryProbeAndTheNameWithoutChangingIt) {
    const std::string kRoute = "It would be set as the DNS host name and the NetBIOS name\r\n";
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::string output;
    } cases[] = {
        {{"/n", "name=pc?d"},
         0,
         "pc0 is taken\r\npc1 is taken\r\npc2 is free\r\nMy name would be pc2\r\n" + kRoute},
        {{"name=pc?d", "/N", "start=10", "end=11"},
         -1,
         "pc10 is taken\r\npc11 is taken\r\nAll spots taken.\r\n"},
        {{"/n", "/r", "end=1", "name=pc?d"}, -1, "pc0 is taken\r\nAll spots taken.\r\n"},
        {{"/n", "/d", "name=pc?x"}, 0, "My name would be pc1A2B\r\n" + kRoute},
        {{"/n", "name=abcdefghijklmn?.2d"},
         -5,
         "The name \"abcdefghijklmn00\" is longer than 15 characters\r\n"},
    };
    // pc0 and pc1 answer, so the first case names pc2. Serial 0x1A2B gives pc1A2B under /d with no
    // probe lines. /N in upper case previews too. Endings without a free name give no route line.
    for (const auto& c : cases) {
        SCOPED_TRACE(argumentsText(c.arguments));
        FakeSystemServices fake;
        fake.volumeSerial = 0x1A2B;
        fake.hostsThatAnswer = {"pc0", "pc1", "pc10", "pc11"};
        EXPECT_EQ(run(fake, c.arguments), c.exitCode);
        EXPECT_EQ(fake.output, c.output);
        EXPECT_TRUE(fake.callsNamed("SetComputerNameExA").empty());
        EXPECT_EQ(fake.computerName, "OLDNAME");
        expectNetworkBracket(fake);
    }
}

// Where the system tells beforehand that the change would be refused for
// want of the right, the preview ends with the line and code of the run.
TEST(PreviewTest, ARefusalTheSystemForeseesEndsItAsTheChangeWould) {
    const std::string kLines = "My name would be pc0\r\nAccess is denied\r\n";
    const struct {
        std::vector<std::string> arguments;
        std::string file;
    } cases[] = {
        {{"name=pc?d"}, ""},
        {{"file=db.txt"}, "00000000=pc0\r\n"},
        {{"file=db.txt", "/w", "name=pc?d"}, "11111111=pc9\r\n"},
    };
    // Each case runs twice: once for real with SetComputerNameExA refused, and once as a preview
    // with mayChangeComputerName refused. Both exit 5. The preview's output ends with the would-be
    // name line and the error line, after any probe lines it printed.
    for (const auto& c : cases) {
        SCOPED_TRACE(argumentsText(c.arguments));
        FakeSystemServices real;
        real.failAlways("SetComputerNameExA", 5);
        real.files["db.txt"].bytes = c.file;
        EXPECT_EQ(run(real, c.arguments), 5);
        EXPECT_EQ(real.output, "Access is denied\r\n");

        FakeSystemServices preview;
        preview.failAlways("mayChangeComputerName", 5);
        preview.files["db.txt"].bytes = c.file;
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back("/n");
        EXPECT_EQ(run(preview, arguments), 5);
        const std::string& output = preview.output;
        // The size check must hold before substr, because a start position past the end would make
        // substr throw.
        ASSERT_GE(output.size(), kLines.size());
        EXPECT_EQ(output.substr(output.size() - kLines.size()), kLines);
        EXPECT_EQ(preview.files["db.txt"].bytes, c.file);
        EXPECT_TRUE(preview.callsNamed("SetComputerNameExA").empty());
    }
}

// --- The fatal-error report ---------------------------------------------------

// Checks the one-report output around its eight site digits, and returns them.
std::string expectFatalReport(const FakeSystemServices& fake, const std::string& head,
                              const std::string& message) {
    // The report is the head, " at ", eight uppercase hex digits and ".", then a bare LF, the
    // message and a final CRLF. regex_match needs the whole output to match, so any further line
    // fails.
    static const std::regex report("([^\n]*) at ([0-9A-F]{8})\\.\n([^\n]*)\r\n");
    std::smatch match;
    if (!std::regex_match(fake.output, match, report)) {
        ADD_FAILURE() << "not a fatal report: " << fake.output;
        // An empty string is returned so that the callers' comparisons of site digits still run.
        return {};
    }
    EXPECT_EQ(match[1].str(), head);
    EXPECT_EQ(match[3].str(), message);
    return match[2].str();
}

// A bad directive (?s) or a second ?d without an argument raises EConvertError, and the run exits
// with 1 before any probe, in every mode. The log stops at SetLastError(0), with no WSACleanup.
// The same raise site gives the same digits, while the missing-argument error comes from a
// different site.
TEST(FatalReportTest, AFaultyPatternEndsTheRunBeforeAnyProbeInEveryMode) {
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"name=pc?s"}, "Format '%s' invalid or incompatible with argument."},
        {{"name=pc?s", "/r"}, "Format '%s' invalid or incompatible with argument."},
        {{"name=pc?s", "/d", "/n"}, "Format '%s' invalid or incompatible with argument."},
        {{"name=pc?d?d"}, "No argument for format '%d'."},
    };
    std::vector<std::string> sites;
    for (const auto& c : cases) {
        SCOPED_TRACE(argumentsText(c.arguments));
        FakeSystemServices fake;
        EXPECT_EQ(run(fake, c.arguments), 1);
        sites.push_back(
            expectFatalReport(fake, "Exception EConvertError in module vorlane.exe", c.message));
        // The network was started, and is left to end with the process.
        EXPECT_EQ(fake.calls, (Calls{"GetWindowsDirectoryA(261)", "GetVolumeInformationA(C:\\)",
                                     "readMachineNames()", "WSAStartup(257)", "SetLastError(0)"}));
    }
    // One raise site gives the same digits every time; another site others.
    EXPECT_EQ(sites[0], sites[1]);
    EXPECT_EQ(sites[0], sites[2]);
    EXPECT_NE(sites[0], sites[3]);
}

// reportFatalError adds a full stop only when the message lacks one, so an empty message becomes
// ".". The fake's programName appears as the module in the head, and the function returns 1.
TEST(FatalReportTest, EndsTheMessageWithOneFullStop) {
    const struct {
        std::string message;
        std::string shown;
    } cases[] = {
        {"Cannot open file \"db.txt\"", "Cannot open file \"db.txt\"."},
        {"Cannot open file \"db.txt\".", "Cannot open file \"db.txt\"."},
        {"", "."},
    };
    for (const auto& c : cases) {
        FakeSystemServices fake;
        fake.programName = "VL.EXE";
        const RaisedError error(ErrorKind::EFOpenError, c.message);
        EXPECT_EQ(reportFatalError(fake, error), 1);
        expectFatalReport(fake, "Exception EFOpenError in module VL.EXE", c.shown);
    }
}

}  // namespace
}  // namespace vorlane
