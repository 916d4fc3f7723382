/*
 * Tests setShutdownPrivilege and rebootAfterChange against a FakeSystemServices that logs each
 * system call as a string, then checks through run() where a restart falls in a whole run. The
 * expected logs fix one order: open the process token, look up the shutdown privilege, adjust it,
 * close the token, then read the last error. rebootAfterChange puts the shutdown request between
 * an enabling pass and a disabling pass of that sequence. Failures are injected with failAlways,
 * and the fake's ntPlatform and holdsShutdownPrivilege fields decide whether the token path runs
 * and whether the privilege is granted. The RebootPoint tests check that a restart follows the
 * database record and the name change, comes before the final WSACleanup, and never happens
 * without both a change and /re.
 */
#include "system/reboot.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/run_sequence.h"
#include "fake_system_services.h"
#include "run_sequence_with.h"

namespace vorlane {
namespace {

using testing::FakeSystemServices;
using Calls = std::vector<std::string>;

// The fake's token handle and its shutdown privilege's LUID, as logged.
const std::string kClose = "CloseHandle(28737)";
const std::string kOpen = "OpenProcessToken()";
// The lookup passes a null system name, so the privilege is looked up on the local machine.
const std::string kLookup = "LookupPrivilegeValueA(null,SeShutdownPrivilege)";
// Disable-all false, one privilege, the LUID, the attributes, and the size of
// the record that receives the previous state.
const std::string kEnable = "AdjustTokenPrivileges(0,1,19,2,16)";
// The same call as kEnable except for the attributes field, which is 0 here and turns the
// privilege off again.
const std::string kDisable = "AdjustTokenPrivileges(0,1,19,0,16)";

// The message must read exactly "ComputerName was changed to " followed by the name. The other
// arguments are compared as the fake logs them.
std::string shutdownCall(const std::string& name) {
    return "InitiateSystemShutdownA(null,ComputerName was changed to " + name + ",10,-1,-1)";
}

// The result comes from the last error read after the token is closed. The "not held" case logs
// the same calls as "enable" and still returns false. Outside NT no call is made and the result is
// true, even when OpenProcessToken is set to fail.
TEST(ShutdownPrivilegeTest, TheLastErrorAfterTheCloseDecides) {
    const struct {
        const char* what;
        bool enable;
        bool nt;
        bool held;
        const char* failingCall;
        Dword code;
        bool result;
        Calls calls;
    } cases[] = {
        {"enable",
         true,
         true,
         true,
         nullptr,
         0,
         true,
         {kOpen, kLookup, kEnable, kClose, "GetLastError()"}},
        {"disable",
         false,
         true,
         true,
         nullptr,
         0,
         true,
         {kOpen, kLookup, kDisable, kClose, "GetLastError()"}},
        {"not held",
         true,
         true,
         false,
         nullptr,
         0,
         false,
         {kOpen, kLookup, kEnable, kClose, "GetLastError()"}},
        // Without a token there is nothing to close.
        {"no token", true, true, true, "OpenProcessToken", 5, false, {kOpen}},
        // The token is closed all the same, and nothing is adjusted.
        {"no LUID",
         true,
         true,
         true,
         "LookupPrivilegeValueA",
         1313,
         false,
         {kOpen, kLookup, kClose, "GetLastError()"}},
        {"outside NT", true, false, false, "OpenProcessToken", 5, true, {}},
        {"outside NT, disable", false, false, false, nullptr, 0, true, {}},
    };
    // Each case gets a fresh fake, so logged calls and injected failures never carry over from one
    // case to the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSystemServices fake;
        fake.ntPlatform = c.nt;
        fake.holdsShutdownPrivilege = c.held;
        // Only cases that name a failing call inject a failure, and the given code is what that
        // call's failure reports.
        if (c.failingCall != nullptr) fake.failAlways(c.failingCall, c.code);
        EXPECT_EQ(setShutdownPrivilege(fake, c.enable), c.result);
        EXPECT_EQ(fake.calls, c.calls);
    }
}

// On the successful path the shutdown call sits between a complete enabling sequence and a
// complete disabling sequence. The fake records exactly one shutdown message, and nothing goes to
// the output or to a message box.
TEST(RebootAfterChangeTest, AnAcceptedRequestIsBracketedByThePrivilegeAndSaysNothing) {
    FakeSystemServices fake;
    rebootAfterChange(fake, "pc5");
    EXPECT_EQ(fake.calls,
              (Calls{kOpen, kLookup, kEnable, kClose, "GetLastError()", shutdownCall("pc5"), kOpen,
                     kLookup, kDisable, kClose, "GetLastError()"}));
    EXPECT_EQ(fake.shutdownMessages, Calls{"ComputerName was changed to pc5"});
    EXPECT_EQ(fake.output, "");
    EXPECT_TRUE(fake.messageBoxes.empty());
}

// A privilege problem prints one "PrivilegeErr:" line carrying the system's error text, but the
// shutdown request is still made.
TEST(RebootAfterChangeTest, AMissingPrivilegeIsToldAndTheRestartIsRequestedAnyway) {
    const struct {
        const char* what;
        bool held;
        const char* failingCall;
        Dword code;
        bool textKnown;
        std::string line;
        std::string lastCall;  // of the final disabling
    } cases[] = {
        {"not all assigned", false, nullptr, 1300, true,
         "PrivilegeErr:Not all privileges or groups referenced are assigned to the caller\r\n",
         "GetLastError()"},
        {"not all assigned, no text", false, nullptr, 1300, false, "PrivilegeErr:\r\n",
         "GetLastError()"},
        {"no token", true, "OpenProcessToken", 5, true, "PrivilegeErr:Access is denied\r\n", kOpen},
        {"no LUID", true, "LookupPrivilegeValueA", 1313, true,
         "PrivilegeErr:A specified privilege does not exist\r\n", "GetLastError()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSystemServices fake;
        fake.holdsShutdownPrivilege = c.held;
        // The text for 1313 is registered so that the "no LUID" line has a message. Clearing
        // errorTexts afterwards makes the "no text" case print "PrivilegeErr:" with nothing after
        // it.
        fake.errorTexts[1313] = "A specified privilege does not exist";
        if (!c.textKnown) fake.errorTexts.clear();
        if (c.failingCall != nullptr) fake.failAlways(c.failingCall, c.code);
        rebootAfterChange(fake, "pc5");
        EXPECT_EQ(fake.output, c.line);
        // ASSERT stops the case if the request is missing or repeated, before any positions are
        // compared.
        ASSERT_EQ(fake.callsNamed("InitiateSystemShutdownA"), Calls{shutdownCall("pc5")});
        // The line is written before the request, and the privilege is
        // still given back after it.
        EXPECT_LT(fake.positionOf("systemErrorText(" + std::to_string(c.code) + ")"),
                  fake.positionOf(shutdownCall("pc5")));
        // When OpenProcessToken fails, the final disabling pass stops after its open, so the log
        // ends on kOpen. In the other cases the log ends on the last-error read that follows the
        // close.
        EXPECT_EQ(fake.calls.back(), c.lastCall);
        EXPECT_TRUE(fake.messageBoxes.empty());
    }
}

// A refused shutdown reads the last error, fetches its text and shows it in a message box, all
// before the privilege is disabled. When the text is unknown, the third line is empty but the line
// break before it stays.
TEST(RebootAfterChangeTest, ARefusedRequestIsToldInAMessageBoxBeforeThePrivilegeIsDropped) {
    const struct {
        std::string name;
        bool textKnown;
        std::string notice;
    } cases[] = {
        {"pc5", true, "The computer is now called pc5\r\nBut failed to reboot\r\nAccess is denied"},
        {"pc5", false, "The computer is now called pc5\r\nBut failed to reboot\r\n"},
        {"ABCDEFGHIJKLMNO", true,
         "The computer is now called ABCDEFGHIJKLMNO\r\nBut failed to reboot\r\nAccess is denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notice);
        FakeSystemServices fake;
        if (!c.textKnown) fake.errorTexts.clear();
        fake.failAlways("InitiateSystemShutdownA", 5);
        rebootAfterChange(fake, c.name);
        // Exactly one message box is shown, and its text is the whole notice.
        EXPECT_EQ(fake.messageBoxes, Calls{c.notice});
        EXPECT_EQ(fake.calls,
                  (Calls{kOpen, kLookup, kEnable, kClose, "GetLastError()", shutdownCall(c.name),
                         "GetLastError()", "systemErrorText(5)", "MessageBoxA(vorlane,64)", kOpen,
                         kLookup, kDisable, kClose, "GetLastError()"}));
        EXPECT_EQ(fake.output, "");
    }
}

// With ntPlatform false there are no token calls at all, not even for disabling. A refusal still
// reads the error and shows the box. The 15-character name goes into the message unchanged.
TEST(RebootAfterChangeTest, OutsideNtTheRequestIsMadeAtOnceWithoutAToken) {
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "accepted");
        FakeSystemServices fake;
        fake.ntPlatform = false;
        fake.holdsShutdownPrivilege = false;
        if (refused) fake.failAlways("InitiateSystemShutdownA", 5);
        rebootAfterChange(fake, "ABCDEFGHIJKLMNO");
        const Calls requestOnly{shutdownCall("ABCDEFGHIJKLMNO")};
        const Calls refusedRequest{shutdownCall("ABCDEFGHIJKLMNO"), "GetLastError()",
                                   "systemErrorText(5)", "MessageBoxA(vorlane,64)"};
        EXPECT_EQ(fake.calls, refused ? refusedRequest : requestOnly);
        EXPECT_EQ(fake.output, "");
    }
}

using testing::run;

using testing::argumentsText;

// With /re the order is: the database unlock that ends the record, the name change, the privilege
// enabling, then the shutdown request. WSACleanup is called once, as the very last call. The cases
// cover a sequential run that skips a taken pc0, a random run over 0..1 with flags in upper case,
// and a serial run that turns 0x2A into pc2A through ?x.
TEST(RebootPointTest, FollowsTheReservedChangeInEveryModeAndPrecedesTheNetworkStop) {
    const struct {
        std::vector<std::string> arguments;
        std::set<std::string> answering;
        std::string applied;
    } cases[] = {
        {{"name=pc?d", "/re", "/w", "file=db.txt"}, {"pc0"}, "pc1"},
        {{"/RE", "name=pc?d", "/r", "end=1", "/w", "file=db.txt"}, {}, "pc0"},
        {{"name=pc?x", "/d", "/w", "/re", "file=db.txt"}, {"pc2A"}, "pc2A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(argumentsText(c.arguments));
        FakeSystemServices fake;
        // Serial 0x2A becomes the database key 0000002A and, in the serial case, the hexadecimal
        // part of pc2A.
        fake.volumeSerial = 0x2A;
        fake.hostsThatAnswer = c.answering;
        EXPECT_EQ(run(fake, c.arguments), 0);
        EXPECT_EQ(fake.output, "My name is " + c.applied + "\r\n");
        // The database line is the eight-digit hex serial, then '=', the applied name and CRLF.
        EXPECT_EQ(fake.files["db.txt"].bytes, "0000002A=" + c.applied + "\r\n");
        ASSERT_EQ(fake.callsNamed("InitiateSystemShutdownA"), Calls{shutdownCall(c.applied)});
        // positionOf gives an index into the call log, so comparing two indices checks their order
        // whatever other calls lie between them.
        const auto recorded = fake.positionOf("unlockFile(db.txt.lock)");
        const auto changed = fake.positionOf("SetComputerNameExA(" + c.applied + ")");
        const auto enabled = fake.positionOf(kOpen);
        const auto requested = fake.positionOf(shutdownCall(c.applied));
        EXPECT_LT(recorded, changed);
        EXPECT_LT(changed, enabled);
        EXPECT_LT(enabled, requested);
        EXPECT_EQ(fake.calls.back(), "WSACleanup()");
        EXPECT_EQ(fake.callsNamed("WSACleanup").size(), 1u);
    }
}

// The record keyed 00000000 supplies lab07, even when a name= pattern and /w are also given. The
// restart then follows the change to that name.
TEST(RebootPointTest, FollowsAChangeTheDatabaseGives) {
    for (const auto& arguments :
         {std::vector<std::string>{"file=db.txt", "/re"},
          std::vector<std::string>{"file=db.txt", "/re", "/w", "name=pc?d"}}) {
        SCOPED_TRACE(argumentsText(arguments));
        FakeSystemServices fake;
        fake.files["db.txt"].bytes = "00000000=lab07\r\n";
        EXPECT_EQ(run(fake, arguments), 0);
        EXPECT_EQ(fake.output, "My name is lab07\r\n");
        EXPECT_LT(fake.positionOf("SetComputerNameExA(lab07)"), fake.positionOf(kOpen));
        EXPECT_EQ(fake.callsNamed("InitiateSystemShutdownA"), Calls{shutdownCall("lab07")});
    }
}

// The exit code is 0 whatever the restart does. A missing privilege adds a PrivilegeErr line, a
// refused request shows one message box, and the request is made once in every case.
TEST(RebootPointTest, WhateverTheRestartDoesTheExitCodeStaysZero) {
    const struct {
        const char* what;
        bool held;
        const char* failingCall;
        std::string output;
        std::size_t boxes;
    } cases[] = {
        {"accepted", true, nullptr, "My name is pc0\r\n", 0},
        {"not held", false, nullptr,
         "My name is pc0\r\n"
         "PrivilegeErr:Not all privileges or groups referenced are assigned to the caller\r\n",
         0},
        {"no token", true, "OpenProcessToken",
         "My name is pc0\r\nPrivilegeErr:Access is denied\r\n", 0},
        {"refused", true, "InitiateSystemShutdownA", "My name is pc0\r\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSystemServices fake;
        fake.holdsShutdownPrivilege = c.held;
        if (c.failingCall != nullptr) fake.failAlways(c.failingCall, 5);
        EXPECT_EQ(run(fake, {"name=pc?d", "/re"}), 0);
        EXPECT_EQ(fake.output, c.output);
        EXPECT_EQ(fake.messageBoxes.size(), c.boxes);
        EXPECT_EQ(fake.callsNamed("InitiateSystemShutdownA"), Calls{shutdownCall("pc0")});
        EXPECT_EQ(fake.calls.back(), "WSACleanup()");
    }
}

// No privilege or shutdown call happens in any of these cases: without /re, with the unknown
// option /ree (exit -11), with /n, when the change is refused (exit 5), when the database gives
// the name the machine already has, or when the database is missing (exit -14).
TEST(RebootPointTest, NoRestartWithoutAChangeAndTheFlag) {
    const struct {
        std::vector<std::string> arguments;
        const char* refusedCall;
        std::string output;
        int exitCode;
    } cases[] = {
        {{"name=pc?d"}, nullptr, "My name is pc0\r\n", 0},
        {{"name=pc?d", "/ree"}, nullptr, "Unknown option: /ree\r\n", -11},
        {{"name=pc?d", "/re", "/n"},
         nullptr,
         "pc0 is free\r\nMy name would be pc0\r\n"
         "It would be set as the DNS host name and the NetBIOS name\r\n",
         0},
        {{"name=pc?d", "/re"}, "SetComputerNameExA", "Access is denied\r\n", 5},
        // The database gives the machine the name it has.
        {{"file=db.txt", "/re"}, nullptr, "My name is LAB07\r\n", 0},
        {{"file=db.txt", "/re", "/w", "name=pc?d"}, nullptr, "My name is LAB07\r\n", 0},
        // The database has no name, and says so.
        {{"file=none.txt", "/re", "name=pc?d"},
         nullptr,
         "The database none.txt does not exist\r\n",
         -14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(argumentsText(c.arguments));
        FakeSystemServices fake;
        // LAB07 differs only in case from the record's lab07, and the output shows it kept as is,
        // so no change is made and no restart follows.
        fake.computerName = "LAB07";
        fake.files["db.txt"].bytes = "00000000=lab07\r\n";
        if (c.refusedCall != nullptr) fake.failAlways(c.refusedCall, 5);
        EXPECT_EQ(run(fake, c.arguments), c.exitCode);
        EXPECT_EQ(fake.output, c.output);
        EXPECT_TRUE(fake.callsNamed("InitiateSystemShutdownA").empty());
        EXPECT_TRUE(fake.callsNamed("OpenProcessToken").empty());
        EXPECT_TRUE(fake.messageBoxes.empty());
    }
}

}  // namespace
}  // namespace vorlane
