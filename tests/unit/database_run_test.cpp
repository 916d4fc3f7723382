// Whole runs against a shared database file: the database stage, the
// record step and the reservation that many machines run at once rely on.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "database_reference.h"
#include "identity/database_file.h"
#include "run_sequence_with.h"
#include "shared_database.h"

namespace vorlane {
namespace {

using namespace std::string_literals;
using namespace testing;
using Calls = std::vector<std::string>;

// ---------------------------------------------------------------------------
// The database stage of a run.

// The fatal report for a database that is there but cannot be read; the
// place it names changes with the source, so any 8 hex digits do.
void expectCannotOpenReport(const std::string& output) {
    const std::string head = "Exception EFOpenError in module vorlane.exe at ";
    const std::string tail = ".\nCannot open file db.txt.\r\n";
    // The size is asserted before the substr calls below so that a short output stops the helper
    // at once; only then do the three slices line up as head, 8 digits and tail.
    ASSERT_EQ(output.size(), head.size() + 8 + tail.size()) << output;
    EXPECT_EQ(output.substr(0, head.size()), head);
    EXPECT_EQ(output.substr(head.size() + 8), tail);
    // find_first_not_of gives npos only when all 8 middle characters are digits or uppercase A to
    // F, so a lowercase or shorter address fails here.
    EXPECT_EQ(output.substr(head.size(), 8).find_first_not_of("0123456789ABCDEF"),
              std::string::npos)
        << output;
}

TEST(DatabaseStageTest, TheNameForTheKeyIsAppliedAndTheRunEndsThere) {
    // Both argument lists must end in the same way: the plain lookup, and one with /w and a name
    // pattern given before the file.
    for (const auto& arguments : {std::vector<std::string>{"file=db.txt", "name=pc?d"},
                                  std::vector<std::string>{"/w", "name=pc?d", "file=db.txt"}}) {
        SharedDatabase fake;
        // The first line for this machine's key is written 00001a2b and gives lab07; a later
        // 00001A2B line gives lab99. Expecting lab07 shows that keys match regardless of case and
        // that the first matching line wins. The FFFFFFFF line belongs to another key and is
        // passed over.
        fake.files[kPath].bytes = "FFFFFFFF=pc9\r\n00001a2b=lab07\r\n00001A2B=lab99";
        EXPECT_EQ(run(fake, arguments), 0);
        EXPECT_EQ(fake.output, "My name is lab07\r\n");
        // No network, no lock, nothing written.
        EXPECT_TRUE(fake.callsNamed("WSAStartup").empty());
        EXPECT_TRUE(fake.callsNamed("lockFile").empty());
        EXPECT_TRUE(fake.callsNamed("writeFileBeside").empty());
        // The bytes are compared whole, so even the mixed-case key and the missing final break
        // must survive untouched.
        EXPECT_EQ(fake.files[kPath].bytes, "FFFFFFFF=pc9\r\n00001a2b=lab07\r\n00001A2B=lab99");
    }
}

// Each way of finding no name has a line and a code of its own, and
// nothing is changed.
TEST(DatabaseStageTest, WithoutANameForTheKeyOrWriteBackTheRunSaysWhichAndEnds) {
    // One message serves every case where a file exists but yields no usable line for key
    // 00001A2B; only the missing file has its own line and code.
    const std::string noName = "This machine's volume key 00001A2B has no name in db.txt\r\n";
    // A case with no entry puts no file at kPath; otherwise the File value is placed there as it
    // stands. The case names say what each File value represents.
    const struct {
        const char* what;
        std::optional<FakeSystemServices::File> entry;
        std::string line;
        int code;
    } cases[] = {
        {"missing", std::nullopt, "The database db.txt does not exist\r\n", -14},
        {"directory", FakeSystemServices::File{"", true, true}, noName, -13},
        {"empty file", FakeSystemServices::File{"", false, true}, noName, -13},
        {"other keys", FakeSystemServices::File{"00001A2B =lab07\r\n0001A2B=x", false, true},
         noName, -13},
        {"after a NUL",
         FakeSystemServices::File{"x\0"
                                  "00001A2B=lab07"s,
                                  false, true},
         noName, -13},
        // The first line wins; the change's rule refuses its empty name.
        {"empty value", FakeSystemServices::File{"00001A2B=\r\n00001A2B=lab99", false, true},
         "The name \"\" is not a valid computer name: it is empty\r\n", 87},
        {"trailing blank", FakeSystemServices::File{"00001A2B=lab07 \r\n", false, true},
         "The name \"lab07 \" is not a valid computer name: it may hold only letters, digits "
         "and -\r\n",
         87},
    };
    // Each case runs twice, with and without /n, and must give the same code and line both times,
    // so a preview adds no output of its own here.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool preview : {false, true}) {
            SharedDatabase fake;
            // In "other keys" no line matches: "00001A2B =lab07" has a blank before the =, and
            // "0001A2B" has one digit too few. In "after a NUL" the matching line lies after the
            // NUL byte and is not searched.
            if (c.entry) fake.files[kPath] = *c.entry;
            // Only the number of entries is compared later, which is enough to show that no file
            // was created, lock file included.
            const auto before = fake.files;
            std::vector<std::string> arguments{"name=pc?d", "file=db.txt"};
            if (preview) arguments.push_back("/n");
            EXPECT_EQ(run(fake, arguments), c.code);
            EXPECT_EQ(fake.output, c.line);
            EXPECT_TRUE(fake.callsNamed("SetComputerNameExA").empty());
            EXPECT_TRUE(fake.callsNamed("WSAStartup").empty());
            // For "missing" the map stays empty, and for the others it keeps its single entry.
            EXPECT_EQ(fake.files.size(), before.size());
        }
    }
}

TEST(DatabaseStageTest, APresentFileThatCannotBeReadEndsTheRunBeforeAnyChange) {
    // Two ways a present file cannot be read: it is not a regular file, or every whole-file read
    // fails with a sharing violation.
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "FIFO" : "held open for writing");
        SharedDatabase fake;
        fake.files[kPath].bytes = "00001A2B=lab07\r\n";
        if (fifo) {
            fake.files[kPath].regular = false;
        } else {
            // failAlways makes every call of that name fail with the given error, so a retry
            // inside the run cannot get past it.
            fake.failAlways("readWholeFile", FakeSystemServices::kSharingViolation);
        }
        // Even with /w and /re the run ends with code 1 and the fatal report, before any rename
        // and before the network is started.
        EXPECT_EQ(run(fake, {"/w", "/re", "name=pc?d", "file=db.txt"}), 1);
        expectCannotOpenReport(fake.output);
        EXPECT_TRUE(fake.callsNamed("SetComputerNameExA").empty());
        EXPECT_TRUE(fake.callsNamed("WSAStartup").empty());
    }
}

// Both a plain lookup and a /w run must refuse the oversized file with code -6.
TEST(DatabaseStageTest, ADatabaseOver256MiBEndsTheRunBeforeAnyChange) {
    for (const auto& arguments : {std::vector<std::string>{"file=db.txt"},
                                  std::vector<std::string>{"/w", "name=pc?d", "file=db.txt"}}) {
        SharedDatabase fake;
        fake.files[kPath].bytes = "00001A2B=lab07\r\n";
        // The bytes stay short while apparentSize is set one past kMaxDatabaseSize, so the refusal
        // has to come from the size the file reports, not from how much was read.
        fake.files[kPath].apparentSize = kMaxDatabaseSize + 1;
        EXPECT_EQ(run(fake, arguments), -6);
        EXPECT_EQ(fake.output, "The database db.txt is larger than 256 MiB\r\n");
        EXPECT_TRUE(fake.callsNamed("SetComputerNameExA").empty());
        EXPECT_TRUE(fake.callsNamed("WSAStartup").empty());
    }
}

// A file whose text cannot be read as lines is refused, with a lookup or a
// claim, before anything is changed.
TEST(DatabaseStageTest, AFileThatCannotBeReadAsLinesEndsTheRunBeforeAnyChange) {
    // The two cases without a byte-order mark and the one of odd length end with the same code,
    // -17, but each has its own line, as the expected messages show.
    const struct {
        std::string bytes;
        std::string line;
    } cases[] = {
        {utf16Text("00001A2B=lab07\r\n", false, false),
         "The database db.txt is UTF-16 text without a byte-order mark and cannot be read\r\n"},
        {utf16Text("00001A2B=lab07\r\n", true, false),
         "The database db.txt is UTF-16 text without a byte-order mark and cannot be read\r\n"},
        {utf16Text("00001A2B=lab07\r\n", true) + "\n",
         "The database db.txt is UTF-16 text of an odd number of bytes and cannot be read\r\n"},
    };
    for (const auto& c : cases) {
        for (const auto& arguments : {std::vector<std::string>{"file=db.txt"},
                                      std::vector<std::string>{"/w", "name=pc?d", "file=db.txt"}}) {
            // The trace names the expected line, with " /w" added for the second argument list, so
            // a failure shows which of the six runs broke.
            SCOPED_TRACE(c.line + (arguments.size() > 1 ? " /w" : ""));
            SharedDatabase fake;
            fake.files[kPath].bytes = c.bytes;
            EXPECT_EQ(run(fake, arguments), -17);
            EXPECT_EQ(fake.output, c.line);
            EXPECT_EQ(fake.files[kPath].bytes, c.bytes);
            EXPECT_TRUE(fake.callsNamed("SetComputerNameExA").empty());
            EXPECT_TRUE(fake.callsNamed("WSAStartup").empty());
            // No lockFile call shows the text is refused at load time, not later at the claim.
            EXPECT_TRUE(fake.callsNamed("lockFile").empty());
        }
    }
}

// Trace of the sequential scan: pc0 is given to FFFFFFFF as "PC0", so it counts as taken without a
// lookup. pc1 is looked up and answers, so it is taken. pc2 belongs to EEEEEEEE and is skipped.
// pc3 is looked up, gets no answer and is chosen. The name then fills this machine's empty line in
// place, with the other lines left as they were.
TEST(DatabaseStageTest, WithWriteBackANameTheFileGivesAnotherMachineIsTakenWithoutALookup) {
    SharedDatabase fake;
    fake.files[kPath].bytes = "FFFFFFFF=PC0\r\n00001A2B=\r\nEEEEEEEE=pc2\r\n";
    fake.hostsThatAnswer = {"pc1"};
    EXPECT_EQ(run(fake, {"name=pc?d", "/w", "file=db.txt"}), 0);
    EXPECT_EQ(fake.callsNamed("lookUpName"), (Calls{"lookUpName(pc1)", "lookUpName(pc3)"}));
    EXPECT_EQ(fake.output, "My name is pc3\r\n");
    EXPECT_EQ(fake.files[kPath].bytes, "FFFFFFFF=PC0\r\n00001A2B=pc3\r\nEEEEEEEE=pc2\r\n");
}

// ---------------------------------------------------------------------------
// The record step of a run.

TEST(RecordStepTest, TheAppliedNameGoesIntoTheFileUnderTheKey) {
    // Each case gives the file before the run (none: no file) and the exact bytes expected after a
    // /w run that applies pc0.
    const struct {
        const char* what;
        std::optional<std::string> file;
        std::string written;
    } cases[] = {
        {"missing", std::nullopt, "00001A2B=pc0\r\n"},
        {"empty", "", "00001A2B=pc0\r\n"},
        {"LF breaks", "# lab\n\nFFFFFFFF=x", "# lab\r\n\r\nFFFFFFFF=x\r\n00001A2B=pc0\r\n"},
        {"empty value", "00001a2b=\r\n00001A2B=lab99\r\n", "00001A2B=pc0\r\n00001A2B=lab99\r\n"},
        // In the encoding the file came in.
        {"UTF-8 mark",
         "\xEF\xBB\xBF"
         "00001a2b=\r\n",
         "\xEF\xBB\xBF"
         "00001A2B=pc0\r\n"},
        {"UTF-16 LE", utf16Text("# lab\r\n", false), utf16Text("# lab\r\n00001A2B=pc0\r\n", false)},
        {"UTF-16 BE", utf16Text("00001a2b=\r\n", true), utf16Text("00001A2B=pc0\r\n", true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SharedDatabase fake;
        if (c.file) fake.files[kPath].bytes = *c.file;
        EXPECT_EQ(run(fake, {"name=pc?d", "/w", "file=db.txt"}), 0);
        EXPECT_EQ(fake.output, "My name is pc0\r\n");
        EXPECT_EQ(fake.files[kPath].bytes, c.written);
        // onlyDatabaseAndLock is the fixture's check; it passes for each case, whether the run
        // created the file or rewrote it.
        EXPECT_TRUE(onlyDatabaseAndLock(fake));
        // The lock is released exactly once, and its name is the database path with ".lock"
        // appended.
        EXPECT_EQ(fake.callsNamed("unlockFile"), Calls{"unlockFile(db.txt.lock)"});
    }
}

TEST(RecordStepTest, NothingIsWrittenWithoutWriteBackOrInAPreview) {
    // The first list gives no file= at all, and the second asks for write-back but also for a
    // preview; neither may take the lock or write.
    for (const auto& arguments :
         {std::vector<std::string>{"name=pc?d"},
          std::vector<std::string>{"name=pc?d", "/w", "/n", "file=db.txt"}}) {
        SharedDatabase fake;
        fake.files[kPath].bytes = "FFFFFFFF=x";
        EXPECT_EQ(run(fake, arguments), 0);
        EXPECT_TRUE(fake.callsNamed("lockFile").empty());
        EXPECT_TRUE(fake.callsNamed("writeFileBeside").empty());
        EXPECT_EQ(fake.files[kPath].bytes, "FFFFFFFF=x");
    }
}

// Each case changes the file between the load and the record; the written file must keep the other
// writers' changes and add this machine's line.
TEST(RecordStepTest, WhatOtherWritersRecordedSinceTheLoadIsKept) {
    const struct {
        const char* what;
        std::optional<std::string> atLoad;
        std::string atRecord;
        std::string written;
    } cases[] = {
        {"line added", "AAAAAAAA=x\r\n", "AAAAAAAA=x\r\nCCCCCCCC=y\r\n",
         "AAAAAAAA=x\r\nCCCCCCCC=y\r\n00001A2B=pc0\r\n"},
        // The added lines' breaks are written as CR LF too.
        {"lines added with LF", "AAAAAAAA=x\r\n", "AAAAAAAA=x\r\nCCCCCCCC=y\nDDDDDDDD=z\r\n",
         "AAAAAAAA=x\r\nCCCCCCCC=y\r\nDDDDDDDD=z\r\n00001A2B=pc0\r\n"},
        {"file created", std::nullopt, "CCCCCCCC=y\r\n", "CCCCCCCC=y\r\n00001A2B=pc0\r\n"},
        {"file created in UTF-16", std::nullopt, utf16Text("CCCCCCCC=y\r\n", false),
         utf16Text("CCCCCCCC=y\r\n00001A2B=pc0\r\n", false)},
        {"UTF-16 line added", utf16Text("AAAAAAAA=x\r\n", true),
         utf16Text("AAAAAAAA=x\r\nCCCCCCCC=y\r\n", true),
         utf16Text("AAAAAAAA=x\r\nCCCCCCCC=y\r\n00001A2B=pc0\r\n", true)},
        // An empty line for this machine is filled in place.
        {"empty value added", "AAAAAAAA=x\r\n", "00001a2b=\r\nAAAAAAAA=x\r\n",
         "00001A2B=pc0\r\nAAAAAAAA=x\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SharedDatabase fake;
        if (c.atLoad) fake.files[kPath].bytes = *c.atLoad;
        // atFirstLockAttempt runs when the run first tries to take the lock, which stands in for
        // other writers acting after the load. c is captured by reference, which holds because the
        // run ends inside this loop iteration.
        fake.atFirstLockAttempt = [&c](SharedDatabase& shared) {
            shared.files[kPath].bytes = c.atRecord;
        };
        EXPECT_EQ(run(fake, {"name=pc?d", "/w", "file=db.txt"}), 0);
        EXPECT_EQ(fake.output, "My name is pc0\r\n");
        EXPECT_EQ(fake.files[kPath].bytes, c.written);
    }
}

// With /w the claim is what keeps two machines from one name: a name that
// could not be claimed is not applied.
TEST(RecordStepTest, AClaimThatCannotBeWrittenLeavesTheFileAndTheNameAsTheyWere) {
    // Every case ends with code -15 and the file as it was; waited bounds the fake clock, at least
    // the given value and less than 1000 above it.
    const std::string kFile = "AAAAAAAA=x\r\n";
    const struct {
        const char* what;
        std::function<void(SharedDatabase&)> arrange;
        std::string message;
        bool lockTaken;
        // For "lock held too long" the window is 20000 to 21000 on the fake clock, and for a lock
        // file that cannot be opened it is 0 to 1000.
        std::uint64_t waited;  // at least this long, and not much longer
    } cases[] = {
        {"lock file cannot be opened", [](SharedDatabase& fake) { fake.failAlways("lockFile", 5); },
         "Cannot open lock file db.txt.lock", false, 0},
        {"lock held too long", [](SharedDatabase& fake) { fake.locksHeldElsewhere = {kLock}; },
         "Another program holds the lock file db.txt.lock too long", false, 20000},
        {"file grown unreadable",
         [](SharedDatabase& fake) {
             // Both readFileAfter and readWholeFile are made to fail, so neither a read of the
             // newly added tail nor a full reread under the lock can succeed.
             fake.atFirstLockAttempt = [](SharedDatabase& shared) {
                 shared.failAlways("readFileAfter", FakeSystemServices::kSharingViolation);
                 shared.failAlways("readWholeFile", FakeSystemServices::kSharingViolation);
             };
         },
         "Cannot open file db.txt", true, kReadWaitMilliseconds},
        {"file grown too large",
         [](SharedDatabase& fake) {
             fake.atFirstLockAttempt = [](SharedDatabase& shared) {
                 // The file grows past the limit only after the load, so this refusal comes from
                 // the check made again under the lock.
                 shared.files[kPath].apparentSize = kMaxDatabaseSize + 1;
             };
         },
         "The file db.txt is larger than 256 MiB", true, 0},
        {"bytes after a NUL",
         [](SharedDatabase& fake) { fake.files[kPath].bytes = "AAAAAAAA=x\r\n\0BBBBBBBB=y\r\n"s; },
         "The file db.txt holds bytes after a NUL byte and was left unchanged", true, 0},

        {"new file not created",
         [](SharedDatabase& fake) { fake.failAlways("writeFileBeside", 5); },
         "Cannot create file db.txt: Access is denied", true, 0},
        {"disk full", [](SharedDatabase& fake) { fake.diskFull = true; },
         "Stream write error: There is not enough space on the disk", true, 0},
        // Refused at once, in place or beside it, on both systems.
        {"read-only", [](SharedDatabase& fake) { fake.files[kPath].readOnly = true; },
         "The file db.txt is read-only and was left unchanged", true, 0},
        {"replace refused", [](SharedDatabase& fake) { fake.failAlways("replaceFile", 5); },
         "Cannot create file db.txt: Access is denied", true, 0},
        // The lock is held meanwhile, so other writers are not kept waiting
        // behind a program that keeps the file open.
        {"file held open by another program",
         [](SharedDatabase& fake) { fake.replaceBusyTimes = 1000000; },
         "Another program has the file db.txt open; it was left unchanged", true,
         kReplaceWaitMilliseconds},
        // Refused before anything is written, whether or not the system
        // would let a file take a directory's place.
        {"directory",
         [](SharedDatabase& fake) {
             // The same File value as the "directory" case of the database stage; the expected
             // message is the create failure.
             fake.files[kPath] = FakeSystemServices::File{"", true, true};
         },
         "Cannot create file db.txt", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SharedDatabase fake;
        fake.files[kPath].bytes = kFile;
        c.arrange(fake);
        // A copy of the file entry after arrange runs, so each case is compared with the file as
        // that case left it, not with kFile.
        const FakeSystemServices::File before = fake.files[kPath];

        // /re asks for a restart, yet the checks below show none is started and no rename happens.
        EXPECT_EQ(run(fake, {"name=pc?d", "/w", "/re", "file=db.txt"}), -15);
        EXPECT_EQ(fake.output, "Failed to store name into database: " + c.message + "\r\n");
        EXPECT_TRUE(fake.callsNamed("SetComputerNameExA").empty());
        EXPECT_EQ(fake.files[kPath].bytes, before.bytes);
        EXPECT_EQ(fake.files[kPath].directory, before.directory);
        EXPECT_EQ(fake.files[kPath].readOnly, before.readOnly);
        EXPECT_TRUE(onlyDatabaseAndLock(fake));
        // An unlock is expected only when the lock was taken; the first two cases fail before
        // holding it.
        EXPECT_EQ(fake.callsNamed("unlockFile"),
                  c.lockTaken ? Calls{"unlockFile(db.txt.lock)"} : Calls{});
        EXPECT_GE(fake.clock, c.waited);
        // Together with the line above this gives a window of under 1000 on the fake clock above
        // the expected wait.
        EXPECT_LT(fake.clock, c.waited + 1000);
        // A wait backs off instead of polling the shared file hard.
        EXPECT_LE(fake.callsNamed("replaceFile").size(), 60u);
        // No restart, and the network stopped last.
        EXPECT_TRUE(fake.callsNamed("InitiateSystemShutdownA").empty());
        // Even on this failure path, cleanup of the network is the very last recorded call.
        EXPECT_EQ(fake.calls.back(), "WSACleanup()");
    }
}

// A file saved anew as text that cannot be read as lines, between the
// search and the claim, is not written.
TEST(RecordStepTest, AFileThatBecameUnreadableBeforeTheClaimIsNotWrittenInto) {
    // BOM-less UTF-16 text swapped in at the first lock attempt, between the search and the claim.
    const std::string unreadable = utf16Text("AAAAAAAA=x\r\n", false, false);
    SharedDatabase fake;
    fake.files[kPath].bytes = "AAAAAAAA=x\r\n";
    fake.atFirstLockAttempt = [&unreadable](SharedDatabase& shared) {
        shared.files[kPath].bytes = unreadable;
    };
    // The refusal is -15, a record failure, not the -17 of the database stage, because it is found
    // after the lock is taken.
    EXPECT_EQ(run(fake, {"name=pc?d", "/w", "file=db.txt"}), -15);
    EXPECT_EQ(fake.output,
              "Failed to store name into database: The file db.txt is UTF-16 text without a "
              "byte-order mark and was left unchanged\r\n");
    EXPECT_EQ(fake.files[kPath].bytes, unreadable);
    EXPECT_TRUE(fake.callsNamed("SetComputerNameExA").empty());
    EXPECT_TRUE(onlyDatabaseAndLock(fake));
}

// The file was replaced, but the claim is not known to be there to stay:
// the name is not applied, and the claim is given back.
TEST(RecordStepTest, AClaimThatDoesNotReadBackOrReachTheDiskIsGivenBackAndNotApplied) {
    // failOnce fails only the first call of that name, so the replace that gives the claim back
    // goes through.
    const struct {
        const char* what;
        std::function<void(SharedDatabase&)> arrange;
        std::string message;
    } cases[] = {
        {"reads back otherwise", [](SharedDatabase& fake) { fake.failOnce("placedFileHolds", 5); },
         "The file db.txt does not read back as written"},
        {"replace not flushed", [](SharedDatabase& fake) { fake.failOnce("settleReplace", 112); },
         "Cannot create file db.txt: There is not enough space on the disk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SharedDatabase fake;
        fake.files[kPath].bytes = "AAAAAAAA=x\r\n";
        c.arrange(fake);
        EXPECT_EQ(run(fake, {"name=pc?d", "/w", "/re", "file=db.txt"}), -15);
        EXPECT_EQ(fake.output, "Failed to store name into database: " + c.message + "\r\n");
        EXPECT_TRUE(fake.callsNamed("SetComputerNameExA").empty());
        EXPECT_TRUE(fake.callsNamed("InitiateSystemShutdownA").empty());
        EXPECT_EQ(fake.files[kPath].bytes, "AAAAAAAA=x\r\n");
        // Claimed and given back: two replaces, each under the lock.
        EXPECT_EQ(fake.callsNamed("replaceFile").size(), 2u);
        EXPECT_EQ(fake.callsNamed("unlockFile").size(), 2u);
        EXPECT_TRUE(onlyDatabaseAndLock(fake));
    }
}

// Where the file is reached through a link, the lock, the new file and the
// replace are beside the file it ends at, and the link stays. Where no new
// file can be made, the file itself is rewritten under the lock and read back.
TEST(RecordStepTest, TheFileALinkEndsAtIsWrittenInItsPlaceOrInPlace) {
    // fake.links sends kPath to this shared path, so every write must go to the path the link ends
    // at.
    const std::string kShared = "../shared/db.txt";
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "beside");
        SharedDatabase fake;
        fake.links[kPath] = kShared;
        fake.files[kShared].bytes = "FFFFFFFF=x\r\n";
        // writesInPlace stands for a system where no new file can be made beside the target, so
        // the target itself is rewritten.
        fake.writesInPlace = inPlace;
        EXPECT_EQ(run(fake, {"name=pc?d", "/w", "file=db.txt"}), 0);
        EXPECT_EQ(fake.output, "My name is pc0\r\n");
        EXPECT_EQ(fake.files[kShared].bytes, "FFFFFFFF=x\r\n00001A2B=pc0\r\n");
        // The lock is named after the target, not after the link, so machines reaching one file
        // through different links share one lock.
        EXPECT_EQ(fake.callsNamed("lockFile"), Calls{"lockFile(../shared/db.txt.lock)"});
        EXPECT_EQ(fake.callsNamed("replaceFile"),
                  inPlace ? Calls{} : Calls{"replaceFile(../shared/db.txt.tmp1,../shared/db.txt)"});
        // Read back under the lock where rewritten in place, after it through
        // the new file otherwise.
        EXPECT_EQ(fake.callsNamed("fileHolds"),
                  inPlace ? Calls{"fileHolds(../shared/db.txt)"} : Calls{});
        // Exactly one of the two read-back calls is made, depending on how the file was written.
        EXPECT_EQ(fake.callsNamed("placedFileHolds"),
                  inPlace ? Calls{} : Calls{"placedFileHolds(../shared/db.txt)"});
        // No file appears at the link's own path, so the link was not replaced by a regular file.
        EXPECT_EQ(fake.files.count(kPath), 0u);
        EXPECT_EQ(fake.files.size(), 2u);  // the file and its lock
    }
}

// ---------------------------------------------------------------------------
// Reservation: many machines run at once against one file.

// The candidate the run is about to claim: the name it probed last, or in
// serial mode (no probe) the one it expands.
std::string candidateOf(const FakeSystemServices& fake, const std::string& serialName) {
    // probedNames lists the names looked up on the network; serial mode looks up none, so the
    // passed name is used instead.
    const std::vector<std::string> probed = fake.probedNames();
    return probed.empty() ? serialName : probed.back();
}

std::string upper(std::string text) {
    // The char is cast to unsigned char before toupper, because toupper on a negative char value
    // is undefined.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// At the first lock attempt another machine's line claiming the run's current candidate is added
// in uppercase, so a claim made meanwhile must be found regardless of case.
TEST(ReservationTest, ANameAnotherMachineClaimedMeanwhileCountsAsTakenInEveryMode) {
    const struct {
        const char* mode;
        std::vector<std::string> arguments;
        int code;
    } cases[] = {
        {"sequential", {"name=pc?d", "/w", "file=db.txt"}, 0},
        {"random", {"name=pc?d", "/r", "end=2", "/w", "file=db.txt"}, 0},
        {"serial", {"name=pc?x", "/d", "/w", "file=db.txt"}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        SharedDatabase fake;
        fake.files[kPath].bytes = "AAAAAAAA=x\r\n";
        std::string claimed;
        fake.atFirstLockAttempt = [&claimed](SharedDatabase& shared) {
            claimed = candidateOf(shared, "pc1A2B");
            shared.files[kPath].bytes += "FFFFFFFF=" + upper(claimed) + "\r\n";
        };
        EXPECT_EQ(run(fake, c.arguments), c.code);
        const std::string others = "AAAAAAAA=x\r\nFFFFFFFF=" + upper(claimed) + "\r\n";
        // A nonzero code means the run gave up: the file holds only the other machine's claim, and
        // nothing is renamed.
        if (c.code != 0) {
            EXPECT_EQ(fake.output, "All spots taken.\r\n");
            EXPECT_TRUE(fake.callsNamed("SetComputerNameExA").empty());
            EXPECT_EQ(fake.files[kPath].bytes, others);
            continue;
        }
        // The other of pc0 and pc1, probed after the first was lost.
        const std::string mine = claimed == "pc0" ? "pc1" : "pc0";
        EXPECT_EQ(fake.callsNamed("lookUpName"),
                  (Calls{"lookUpName(" + claimed + ")", "lookUpName(" + mine + ")"}));
        EXPECT_EQ(fake.output, "My name is " + mine + "\r\n");
        // This machine's line is appended after the line the other machine added.
        EXPECT_EQ(fake.files[kPath].bytes, others + "00001A2B=" + mine + "\r\n");
    }
}

// Lines added after the text searched before are searched alone; any other
// change is searched whole.
TEST(ReservationTest, WhatChangedSinceTheSearchIsSearchedAgain) {
    // Each case changes the end of the file so that pc0 becomes taken, and the run must see this
    // and move on to pc1.
    const struct {
        const char* what;
        std::string atLoad;
        std::string atRecord;
    } cases[] = {
        {"line added", "AAAAAAAA=x\r\n", "AAAAAAAA=x\r\nFFFFFFFF=pc0\r\n"},
        {"line filled in", "AAAAAAAA=x\r\nFFFFFFFF=\r\n", "AAAAAAAA=x\r\nFFFFFFFF=pc0\r\n"},
        {"last line, without a break, went on", "AAAAAAAA=x\r\nFFFFFFFF=pc",
         "AAAAAAAA=x\r\nFFFFFFFF=pc0\r\n"},
        {"CR at the end became CR LF", "AAAAAAAA=x\r", "AAAAAAAA=x\r\nFFFFFFFF=pc0\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SharedDatabase fake;
        fake.files[kPath].bytes = c.atLoad;
        fake.atFirstLockAttempt = [&c](SharedDatabase& shared) {
            shared.files[kPath].bytes = c.atRecord;
        };
        EXPECT_EQ(run(fake, {"name=pc?d", "/w", "file=db.txt"}), 0);
        EXPECT_EQ(fake.output, "My name is pc1\r\n");
        // In every case the final file is the same, because the other writer's text is kept and
        // this machine's line comes last.
        EXPECT_EQ(fake.files[kPath].bytes, "AAAAAAAA=x\r\nFFFFFFFF=pc0\r\n00001A2B=pc1\r\n");
    }
}

// Two runs: one shows the claim is written before the rename, the other shows that a name an
// administrator adds meanwhile takes precedence over the scan.
TEST(ReservationTest, TheNameIsInTheFileBeforeTheChangeAndANameGivenMeanwhileWins) {
    // What the file holds when the name is changed.
    struct Watch : SharedDatabase {
        std::string atChange;
        // The override copies the file's bytes at the moment of the rename, then carries out the
        // fake's usual rename.
        bool SetComputerNameExA(ComputerNameFormat format, const char* name) override {
            atChange = files[kPath].bytes;
            return SharedDatabase::SetComputerNameExA(format, name);
        }
    } watch;
    watch.files[kPath].bytes = "AAAAAAAA=x\r\n";
    EXPECT_EQ(run(watch, {"name=pc?d", "/w", "/re", "file=db.txt"}), 0);
    // The claimed line is already in the file when the name is changed.
    EXPECT_EQ(watch.atChange, "AAAAAAAA=x\r\n00001A2B=pc0\r\n");

    // An administrator gives this machine its name while the scan runs: that
    // name is applied, the file stays as they left it, and the restart
    // follows, as for any name the database gives.
    SharedDatabase admin;
    admin.files[kPath].bytes = "AAAAAAAA=x\r\n";
    admin.atFirstLockAttempt = [](SharedDatabase& shared) {
        // The administrator's line uses a lowercase key, which still matches this machine's key.
        shared.files[kPath].bytes = "AAAAAAAA=x\r\n00001a2b=lab42\r\n";
    };
    EXPECT_EQ(run(admin, {"name=pc?d", "/w", "/re", "file=db.txt"}), 0);
    EXPECT_EQ(admin.output, "My name is lab42\r\n");
    EXPECT_EQ(admin.files[kPath].bytes, "AAAAAAAA=x\r\n00001a2b=lab42\r\n");
    EXPECT_TRUE(admin.callsNamed("writeFileBeside").empty());
    // The name from the file is applied without writing and is still followed by exactly one
    // restart.
    EXPECT_EQ(admin.callsNamed("InitiateSystemShutdownA").size(), 1u);
}

// When the rename is refused, the claim is removed again and the file returns to its exact bytes.
TEST(ReservationTest, ARefusedChangeGivesTheReservationBack) {
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"appended", "AAAAAAAA=x\r\n"},
        {"empty value replaced", "AAAAAAAA=x\r\n00001a2b=\r\nBBBBBBBB=y\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SharedDatabase fake;
        fake.files[kPath].bytes = c.file;
        fake.failAlways("SetComputerNameExA", 87);
        // The rename's failure code 87 becomes the run's code, with its system message as the
        // output.
        EXPECT_EQ(run(fake, {"name=pc?d", "/w", "/re", "file=db.txt"}), 87);
        EXPECT_EQ(fake.output, "The parameter is incorrect\r\n");
        EXPECT_EQ(fake.files[kPath].bytes, c.file);
        // Reserved and given back: two replaces, each under the lock.
        EXPECT_EQ(fake.callsNamed("replaceFile").size(), 2u);
        EXPECT_EQ(fake.callsNamed("unlockFile").size(), 2u);
        EXPECT_TRUE(fake.callsNamed("InitiateSystemShutdownA").empty());
        EXPECT_TRUE(onlyDatabaseAndLock(fake));
    }
}

TEST(ReservationTest, InSerialModeANameTheFileGivesAnotherMachineEndsTheRunAlsoInAPreview) {
    for (const bool preview : {false, true}) {
        SCOPED_TRACE(preview ? "/n" : "real run");
        SharedDatabase fake;
        // The file gives PC1A2B to another key; in serial mode the one candidate this machine has
        // is that name, matched regardless of case.
        fake.files[kPath].bytes = "FFFFFFFF=PC1A2B\r\n";
        std::vector<std::string> arguments{"name=pc?x", "/d", "/w", "file=db.txt"};
        if (preview) arguments.push_back("/n");
        // Even with /n the run ends with -1 and the same line, and the file is left as it was.
        EXPECT_EQ(run(fake, arguments), -1);
        EXPECT_EQ(fake.output, "All spots taken.\r\n");
        EXPECT_EQ(fake.files[kPath].bytes, "FFFFFFFF=PC1A2B\r\n");
        EXPECT_TRUE(fake.callsNamed("SetComputerNameExA").empty());
    }
}

// ---------------------------------------------------------------------------
// Runs that look after the database: /release and /check.

TEST(DatabaseUpkeepTest, AReleaseSaysWhatItGaveBackAndNeverRenames) {
    // This machine's line comes first; a release removes it and keeps the FFFFFFFF line.
    const std::string file = "00001A2B=lab07\r\nFFFFFFFF=pc9\r\n";
    const struct {
        const char* what;
        std::optional<std::string> database;  // none: no file
        std::vector<std::string> arguments;
        std::string output;
        std::optional<std::string> after;  // none: no file
        bool failing = false;              // the replace is refused
        // A release never renames the machine; a refused replace ends with -19, and the cases that
        // succeed or find no entry end with 0.
        int code = 0;
    } cases[] = {
        {"released", file, {"/release", "file=db.txt"}, "Released lab07\r\n", "FFFFFFFF=pc9\r\n"},
        {"preview", file, {"/release", "file=db.txt", "/n"}, "Would release lab07\r\n", file},
        {"no entry",
         "FFFFFFFF=pc9\r\n",
         {"/release", "file=db.txt"},
         "This machine has no name in the database\r\n",
         "FFFFFFFF=pc9\r\n"},
        {"no file",
         std::nullopt,
         {"/release", "file=db.txt"},
         "This machine has no name in the database\r\n",
         std::nullopt},
        {"refused write",
         file,
         {"/release", "file=db.txt"},
         "Failed to release the name in the database: Cannot create file db.txt: Access is "
         "denied\r\n",
         file,
         true,
         -19},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SharedDatabase fake;
        if (c.database) fake.files[kPath].bytes = *c.database;
        if (c.failing) fake.failAlways("replaceFile", 5);
        EXPECT_EQ(run(fake, c.arguments), c.code);
        EXPECT_EQ(fake.output, c.output);
        // An absent file and an empty file are told apart by comparing optionals, not bytes.
        EXPECT_EQ(fake.files.count(kPath) ? std::optional(fake.files[kPath].bytes) : std::nullopt,
                  c.after);
        // With no database file, the release must not create even a lock file.
        EXPECT_TRUE(c.database || fake.files.empty());  // no file: not even a lock file made
        EXPECT_TRUE(fake.callsNamed("SetComputerNameExA").empty());
    }
}

// A line that is not KEY=NAME is only a notice and ends with 0; a key given twice is a fault and
// ends with -18.
TEST(DatabaseUpkeepTest, ACheckEndsWithItsOwnCodeOnlyForAFault) {
    const struct {
        std::string database;
        std::string output;
        int code;
    } cases[] = {
        {"# lab\r\n00001A2B=lab07\r\n",
         "Line 1: not a KEY=NAME line\r\nChecked 2 lines: 0 faults, 1 notice\r\n", 0},
        {"00001A2B=lab07\r\n00001A2B=lab08\r\n",
         "Line 2: the key 00001A2B is given again (first on line 1)\r\n"
         "Checked 2 lines: 1 fault, 0 notices\r\n",
         -18},
    };
    for (const auto& c : cases) {
        SharedDatabase fake;
        fake.files[kPath].bytes = c.database;
        EXPECT_EQ(run(fake, {"/check", "file=db.txt"}), c.code);
        EXPECT_EQ(fake.output, c.output);
        // /check only reads: it takes no lock and writes nothing, whether it finds faults or not.
        EXPECT_TRUE(fake.callsNamed("lockFile").empty());
        EXPECT_TRUE(fake.callsNamed("writeFileBeside").empty());
    }
}

}  // namespace
}  // namespace vorlane
