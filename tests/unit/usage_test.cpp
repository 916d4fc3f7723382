/*
 * Tests how the program checks its arguments and shows its usage screen, driving run and the
 * option helpers against FakeSystemServices. The fake supplies the program name, volume serial and
 * console input, and it records the output and each system call made. Most cases check three
 * things: the exit code, the exact console text with CRLF line ends, and that a refused argument
 * leads to no system call at all. Later groups check over-long arguments, the wait for Enter, and
 * how control bytes are escaped.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/arguments.h"
#include "app/option_list.h"
#include "app/run_sequence.h"
#include "fake_system_services.h"
#include "os/console.h"
#include "run_sequence_with.h"

namespace vorlane {
namespace {

using testing::FakeSystemServices;

using testing::run;

// Printed ahead of the usage screen when arguments were given but none gives a usable name= or
// file=.
const std::string kReminder =
    "You forgot to define name= or file= in the command, please choose one and try again\r\n";

// Builds the expected screen. key is the volume serial as eight upper-case hex digits,
// zero-padded, so 0x1A2B shows as "00001A2B".
std::string usageScreen(const std::string& program, const std::string& key) {
    return "Usage: " + program +
           " [start=] [end=] [name=] [file=] [/w] [/r] [/re] [/d]\r\n"
           "start  Starting number, 0 is default\r\n"
           "end    Ending number default is start+255\r\n"
           "name   Computernaming, this or file must be specified\r\n"
           "/w     Writes to the text file the computer name chosen plus the hdd serial "
           "number(if not found in the database) the filename is from file= parameter.\r\n"
           "/re    Reboot the computer on a successful change.\r\n"
           "/r     Generates a random number in the name. Only [end=] is the optional parameter "
           "for this switch.\r\n"
           "/d     Uses the main harddrive serialnumber\r\n"
           "file   Gets computername from a text file and uses harddrive serial number to lookup "
           "the name\r\n"
           "Number Format specifers:\r\n"
           "?d     Decimal number\r\n"
           "?x     Hexadecimal number\r\n"
           "example: " +
           program +
           " start=100 end=199 name=client?d\r\n"
           "This computer's harddrive serial number is " +
           key +
           "\r\n"
           "Max. length:15 characters.\r\n"
           "Press enter to return...\r\n";
}

// --- One place for names, and the two rules for /w ---------------------------

TEST(CheckArgumentsTest, FileAndDbThenTheNameRuleThenTheFileRuleAndNothingIsReadAfterAny) {
    // The case list shows the order of the rules. {"/w", "db=DSN=names", "file=db.txt"} fails on
    // both stores before the missing name. An empty name= counts as missing, and an empty db= does
    // not count as a store. Keys match in any case ("DB=", "/W").
    const std::string kBoth = "Give either file= or db=, not both\r\n";
    const std::string kNeedsName = "The /w command switch needs a name= parameter\r\n";
    const std::string kNeedsFile = "Can't store the name into a file without a filename\r\n";
    const struct {
        std::vector<std::string> arguments;
        std::string line;
        int exitCode;
    } cases[] = {
        {{"/w"}, kNeedsName, -2},
        {{"/w", "file=db.txt"}, kNeedsName, -2},
        {{"/W", "name=", "file=db.txt"}, kNeedsName, -2},
        {{"/w", "name=pc?d"}, kNeedsFile, -3},
        {{"name=pc?d", "/W", "file="}, kNeedsFile, -3},
        {{"/w", "name=pc?d", "/d", "/r"}, kNeedsFile, -3},
        {{"/w", "name=pc?d", "db="}, kNeedsFile, -3},
        {{"file=db.txt", "DB=DSN=names"}, kBoth, -8},
        {{"/w", "db=DSN=names", "file=db.txt"}, kBoth, -8},
    };
    for (const auto& c : cases) {
        FakeSystemServices fake;
        // The first argument is streamed only to tell the failing case apart.
        EXPECT_EQ(run(fake, c.arguments), c.exitCode) << c.arguments[0];
        EXPECT_EQ(fake.output, c.line);
        // A failed rule returns before anything is read, so the fake must record no call.
        EXPECT_TRUE(fake.calls.empty()) << "no call, not even the serial, after a failed rule";
    }
}

TEST(CheckArgumentsTest, PassesWithoutWriteBackOrWithBothOptions) {
    // {"/w", "name=pc?d", "db=DSN=x", "file="} passes because db= is a store for /w and an empty
    // file= does not clash with it. "/wx" is not /w, so no rule applies to it.
    const std::vector<std::vector<std::string>> passing = {{},
                                                           {"/r"},
                                                           {"name=pc?d"},
                                                           {"/w", "name=pc?d", "file=db.txt"},
                                                           {"db=DSN=x"},
                                                           {"/w", "name=pc?d", "db=DSN=x", "file="},
                                                           {"/re", "/wx"}};
    for (const auto& arguments : passing) {
        FakeSystemServices fake;
        const OptionList options(fake, arguments);
        // An empty optional means every rule passed, and nothing is printed.
        EXPECT_FALSE(checkArguments(fake, options).has_value());
        EXPECT_EQ(fake.output, "");
    }
}

// --- The usage screen --------------------------------------------------------

TEST(UsageScreenTest, ShowsEveryRowWithTheProgramAndThisMachinesKey) {
    // The program name is shown as given, in any case.
    const struct {
        VolumeSerial serial;
        const char* key;
        const char* program;
    } cases[] = {
        {0x1A2B, "00001A2B", "vorlane.exe"},
        {0xFFFFFFFF, "FFFFFFFF", "VORLANE.EXE"},
        {0x3E9A07C4, "3E9A07C4", "rename"},
    };
    for (const auto& c : cases) {
        FakeSystemServices fake;
        fake.volumeSerial = c.serial;
        fake.programName = c.program;
        // With no arguments, run shows the screen without the reminder and returns 0.
        EXPECT_EQ(run(fake, {}), 0);
        EXPECT_EQ(fake.output, usageScreen(c.program, c.key));
    }
}

TEST(UsageScreenTest, AFailedSerialQueryShowsZeroKey) {
    FakeSystemServices fake;
    fake.volumeSerial = 0x1A2B;
    // The query fails on every call, so the serial set above is never used and the key falls back
    // to zeros.
    fake.failAlways("GetVolumeInformationA", 21);
    EXPECT_EQ(run(fake, {}), 0);
    EXPECT_EQ(fake.output, usageScreen("vorlane.exe", "00000000"));
}

TEST(UsageScreenTest, ARemindersComesFirstWheneverAnyArgumentWasGiven) {
    // Each case ends with no usable name, including flags only and empty values, so the reminder
    // is printed before the screen.
    const std::vector<std::vector<std::string>> cases = {
        {"start=5"},
        {"/r"},
        {"name="},
        {"name=", "file="},
        // The first name= wins, and it is empty.
        {"name=", "name=pc?d"},
        {"/n", "/re", "/d"},
    };
    for (const auto& arguments : cases) {
        FakeSystemServices fake;
        fake.volumeSerial = 0x1A2B;
        EXPECT_EQ(run(fake, arguments), 0);
        EXPECT_EQ(fake.output, kReminder + usageScreen("vorlane.exe", "00001A2B")) << arguments[0];
    }
}

TEST(UsageScreenTest, IsShownAfterTheSerialIsReadAndStartsNoNetwork) {
    FakeSystemServices fake;
    fake.input = "\r\n";
    EXPECT_EQ(run(fake, {"start=5"}), 0);
    // Reading the serial takes exactly these two calls: the Windows directory, then the volume
    // information of "C:\". No other service is touched.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"GetWindowsDirectoryA(261)",
                                                    "GetVolumeInformationA(C:\\)"}));
    // The screen takes the single "\r\n" from the input.
    EXPECT_EQ(fake.unreadInput(), "") << "the screen waits for Enter";
}

// --- Arguments the program does not know -------------------------------------

TEST(KnownOptionsTest, AMistypedOptionOrNumberIsRefusedBeforeAnythingHappens) {
    // Unknown options are reported with exit code -11 and bad numbers with -12. "1O9" holds a
    // letter O, and a trailing space makes "12 " fail. The control byte in "lab\x1b" is printed
    // escaped.
    const struct {
        std::vector<std::string> arguments;
        std::string line;
        int code;
    } cases[] = {
        {{"name=lab?d", "-n"}, "Unknown option: -n", -11},
        {{"name=lab?d", "--dry-run"}, "Unknown option: --dry-run", -11},
        {{"/preview", "name=lab?d"}, "Unknown option: /preview", -11},
        {{"nmae=lab?d"}, "Unknown option: nmae=lab?d", -11},
        {{"name=lab?d", "strat=100"}, "Unknown option: strat=100", -11},
        {{"name=lab?d", "lab\x1b"}, "Unknown option: lab\\x1B", -11},
        {{"name=lab?d", "end=1O9"}, "The value of end= is not a 32-bit number: 1O9", -12},
        {{"name=lab?d", "start=x"}, "The value of start= is not a 32-bit number: x", -12},
        {{"name=lab?d", "start=12 "}, "The value of start= is not a 32-bit number: 12 ", -12},
    };
    for (const auto& c : cases) {
        // argumentsText labels each case in the failure output.
        SCOPED_TRACE(testing::argumentsText(c.arguments));
        FakeSystemServices fake;
        EXPECT_EQ(run(fake, c.arguments), c.code);
        EXPECT_EQ(fake.output, c.line + "\r\n");
        EXPECT_TRUE(fake.calls.empty()) << "nothing is read or changed";
    }
}

TEST(KnownOptionsTest, KeysAndFlagsInAnyCaseAndEmptyValuesPass) {
    // Keys and flags in any case pass. Values may have a 0x or $ prefix, a sign, nothing at all,
    // or only spaces. An empty argument passes too.
    const std::vector<std::vector<std::string>> cases = {
        {"NAME=pc?d", "START=0x10", "End=$20", "/N", "/RE"},
        {"name=pc?d", "start=", "end=  ", "", "/W", "FILE=db.txt", "Key=volume"},
        {"name=pc?d", "start=-5", "end=+7", "/r", "/d"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(testing::argumentsText(arguments));
        FakeSystemServices fake;
        EXPECT_EQ(run(fake, arguments), 0);
        // Only the absence of both error texts is checked here.
        EXPECT_EQ(fake.output.find("Unknown option"), std::string::npos) << fake.output;
        EXPECT_EQ(fake.output.find("32-bit number"), std::string::npos) << fake.output;
    }
}

TEST(KnownOptionsTest, HelpShowsTheScreenAndTheOptionsItDoesNotListWithoutWaiting) {
    // These rows appear only on the help screen, after the normal screen minus its final prompt.
    const std::string more =
        "db     Gets the computer name from a table on a SQL server (an ODBC connection "
        "string), in place of file\r\n"
        "key    The key the database knows this machine by: volume (default), serial, uuid "
        "or mac\r\n"
        "/n     Shows what would be done, and changes, records and restarts nothing\r\n"
        "/k     Shows this machine's keys\r\n"
        "/release Removes this machine's name from the database (file= or db=); the computer "
        "name stays\r\n"
        "/check  Checks the database (file= or db=) and lists what is wrong in it\r\n"
        "stale  With /check and db=: also lists the machines not seen for this many days\r\n";
    std::string screen = usageScreen("vorlane.exe", "00001A2B");
    screen.erase(screen.rfind("Press enter to return...\r\n"));
    // Help is found as /?, -H or --help, even after name= and before an unknown argument.
    for (const auto& arguments : {std::vector<std::string>{"/?"}, std::vector<std::string>{"-H"},
                                  std::vector<std::string>{"name=pc?d", "--help", "bogus"}}) {
        SCOPED_TRACE(testing::argumentsText(arguments));
        FakeSystemServices fake;
        fake.volumeSerial = 0x1A2B;
        fake.input = "\r\n";
        EXPECT_EQ(run(fake, arguments), 0);
        EXPECT_EQ(fake.output, screen + more);
        // Help does not read the input, so the "\r\n" is still there.
        EXPECT_EQ(fake.unreadInput(), "\r\n") << "no wait for Enter";
        EXPECT_TRUE(fake.callsNamed("SetComputerNameExA").empty());
    }
}

// --- Over-long arguments -----------------------------------------------------

TEST(ArgumentLengthTest, An256CharacterArgumentIsRefusedBeforeAnythingIsRead) {
    // tooLong is 5 + 251 = 256 characters, one over the limit. other is 39 + 5 + 300 = 344.
    const std::string longest(255, 'a');
    const std::string tooLong = "name=" + std::string(251, 'b');  // 256
    const std::string other = std::string(39, 'c') + "defgh" + std::string(300, 'x');
    // Only the first over-long argument is reported, counted from 1. It is cut to its first 40
    // characters plus "...": "name=" and 35 b's, or 39 c's and a "d". An argument starting with
    // DB= shows only "DB=". The length check runs before the /w rules.
    const struct {
        std::vector<std::string> arguments;
        std::string line;
    } cases[] = {
        {{tooLong},
         "Argument 1 is longer than 255 characters: name=" + std::string(35, 'b') + "...\r\n"},
        {{"name=pc?d", other, tooLong},
         "Argument 2 is longer than 255 characters: " + std::string(39, 'c') + "d...\r\n"},
        // A connection string may hold a password: only its key is shown.
        {{"DB=DSN=x;PWD=" + std::string(250, 's')},
         "Argument 1 is longer than 255 characters: DB=...\r\n"},
        // Before the rules for /w too.
        {{"/w", longest, tooLong},
         "Argument 3 is longer than 255 characters: name=" + std::string(35, 'b') + "...\r\n"},
    };
    for (const auto& c : cases) {
        FakeSystemServices fake;
        // -4 is the exit code for any over-long argument.
        EXPECT_EQ(run(fake, c.arguments), -4);
        EXPECT_EQ(fake.output, c.line);
        EXPECT_TRUE(fake.calls.empty());
    }
}

TEST(ArgumentLengthTest, A255CharacterArgumentIsTakenWhole) {
    FakeSystemServices fake;
    const std::string file = "file=" + std::string(250, 'f');
    // 255 characters is the largest length accepted, both in a key=value argument and in a bare
    // one.
    const OptionList options(fake, {file, std::string(255, 'z')});
    EXPECT_FALSE(checkArgumentLengths(fake, options).has_value());
    // value returns the text after "file=", untouched.
    EXPECT_EQ(options.value("file"), std::string(250, 'f'));
    EXPECT_EQ(fake.output, "");
}

// --- Waiting for Enter -------------------------------------------------------

TEST(WaitForEnterTest, ReadsUpToTheLineEndOrTheEndOfInput) {
    // A lone "\n" also ends the line, so "\n\r\n" leaves "\r\n". Input without a line end is read
    // to its end. A stray "\r" at the end is taken as well.
    const struct {
        std::string input;
        std::string left;
    } cases[] = {
        {"", ""},
        {"typed but never ended", ""},
        {"\r\n", ""},
        {"abc\r\nnext\r\n", "next\r\n"},
        {"abc\nnext", "next"},
        {"\n\r\n", "\r\n"},
        {"\r\n\r\n", "\r\n"},
        {"abc\r", ""},
        // Input that never ends a line (a device of zeros) stops the wait
        // after a line's worth.
        {std::string(kMaxEnterLine + 5, '\0'), std::string(5, '\0')},
    };
    for (const auto& c : cases) {
        FakeSystemServices fake;
        fake.input = c.input;
        waitForEnter(fake);
        EXPECT_EQ(fake.unreadInput(), c.left) << c.input;
    }
}

// Bytes below 0x20 and 0x7F become \xHH in upper-case hex. Bytes from 0x80 up and backslashes are
// kept as they are.
TEST(PrintableTest, ControlBytesAreShownEscapedAndEverythingElseAsItIs) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"lab07", "lab07"},
        {"pc\x1B[2J\x1B]0;title\a", "pc\\x1B[2J\\x1B]0;title\\x07"},
        {std::string("a\0b\r\n\x7F\x80\xFF", 8), "a\\x00b\\x0D\\x0A\\x7F\x80\xFF"},
        {"C:\\names\\db.txt", "C:\\names\\db.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(printable(c.text), c.shown);
}

}  // namespace
}  // namespace vorlane
