/*
 * Tests the database file layer through fakes that record each call as name(arguments), so the
 * tests compare both the bytes left in the file and the exact order of calls. Loading stops at 256
 * MiB and tries a busy file again for a while. A reservation or release takes the lock file, reads
 * the file as it is now, writes a new file beside it, replaces the old one and then lets the lock
 * go. SharedDatabase adds a lock held elsewhere and replaces that are busy for a moment. Lines
 * written back end in CR LF.
 */
#include "identity/database_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fake_system_services.h"
#include "os/raised_error.h"
#include "shared_database.h"

namespace vorlane {
namespace {

using namespace testing;
using Calls = std::vector<std::string>;

// ---------------------------------------------------------------------------
// The file operations on their own.

TEST(DatabaseFileTest, PresenceIsAnEntryThatIsNoDirectory) {
    // Only a directory counts as absent; a FIFO counts as present, as a regular file does.
    const struct {
        const char* what;
        std::optional<FakeSystemServices::File> entry;
        bool present;
    } cases[] = {
        {"missing", std::nullopt, false},
        {"directory", FakeSystemServices::File{"", true, true}, false},
        {"regular file", FakeSystemServices::File{"", false, true}, true},
        {"FIFO", FakeSystemServices::File{"", false, false}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSystemServices fake;
        // The missing case puts no entry in the fake at all.
        if (c.entry) fake.files[kPath] = *c.entry;
        EXPECT_EQ(databasePresent(fake, kPath), c.present);
    }
}

TEST(DatabaseFileTest, LoadStopsAt256MiBAndRaisesForAFileItCannotOpen) {
    // 268435456 bytes.
    constexpr std::uint64_t kLimit = std::uint64_t{256} * 1024 * 1024;
    for (const std::uint64_t size : {kLimit, kLimit + 1}) {
        FakeSystemServices fake;
        fake.files[kPath].bytes = "00001A2B=lab07\n";
        // The fake reports this size whatever bytes it holds, so the limit is tested without 256
        // MiB of data.
        fake.files[kPath].apparentSize = size;
        NameDatabase database;
        const LoadResult result = loadDatabase(fake, kPath, database);
        // Exactly 256 MiB still loads. One byte more gives TooLarge and loads nothing.
        EXPECT_EQ(result, size == kLimit ? LoadResult::Loaded : LoadResult::TooLarge) << size;
        // The line read with LF comes back with CR LF.
        EXPECT_EQ(database.textWith({}), size == kLimit ? "00001A2B=lab07\r\n" : "") << size;
    }

    // A file held open elsewhere is tried again for a while: another
    // machine may be putting a new file in its place.
    FakeSystemServices fake;
    fake.files[kPath].bytes = "00001A2B=lab07\r\n";
    // The first three reads fail as busy and the fourth succeeds, which makes four reads in all.
    fake.readBusyTimes = 3;
    NameDatabase database;
    EXPECT_EQ(loadDatabase(fake, kPath, database), LoadResult::Loaded);
    EXPECT_EQ(database.lookup(fake, "00001A2B"), "lab07");
    EXPECT_EQ(fake.callsNamed("readWholeFile").size(), 4u);

    // A sharing violation is the busy case, and 5 is the Windows access-denied code. Both end in
    // the same EFOpenError.
    for (const Dword code : {FakeSystemServices::kSharingViolation, Dword{5}}) {
        SCOPED_TRACE(code);
        FakeSystemServices held;
        held.files[kPath].bytes = "00001A2B=lab07\r\n";
        held.failAlways("readWholeFile", code);
        try {
            // database still holds the entry loaded above; only the raise matters here.
            loadDatabase(held, kPath, database);
            ADD_FAILURE() << "no error raised";
        } catch (const RaisedError& error) {
            EXPECT_EQ(error.kind(), ErrorKind::EFOpenError);
            EXPECT_STREQ(error.what(), "Cannot open file db.txt");
        }
        // Only a file that is busy is waited for, and not for long.
        EXPECT_EQ(held.clock >= kReadWaitMilliseconds, code != 5) << held.clock;
        EXPECT_LT(held.clock, kReadWaitMilliseconds + 100);
    }
}

TEST(DatabaseFileTest, AReservationWorksUnderTheLockOnTheFileAsItIsNow) {
    const std::string now = "# lab\nFFFFFFFF=x\n";
    // Only what was added to the file since it was read is read.
    const Calls added{"lockFile(db.txt.lock)", "readFileAfter(db.txt)", "writeFileBeside(db.txt)",
                      "replaceFile(db.txt.tmp1,db.txt)", "unlockFile(db.txt.lock)",
                      // Read back and made to reach the disk once the lock is let go.
                      "placedFileHolds(db.txt)", "settleReplace(db.txt)"};
    // The file is read again in full after the partial read when the bytes read before are no
    // prefix of the file now.
    Calls reread = added;
    reread.insert(reread.begin() + 2, {"findEntry(db.txt)", "readWholeFile(db.txt)"});
    const struct {
        const char* what;
        std::optional<std::string> readBefore;
        // In the last case the bytes read before are a prefix, but their unfinished last line
        // "FFFFFFFF=" went on to "x", so the file is read in full as well.
        Calls calls;
    } cases[] = {
        {"nothing read before", std::nullopt, added},
        {"lines added since", "# lab\n", added},
        {"the file as read before", now, added},
        {"a line changed since", "# lab\nFFFFFFFF=y\n", reread},
        {"a last line without a break went on", "# lab\nFFFFFFFF=", reread},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSystemServices fake;
        FileNameStore store(fake, kPath);
        if (c.readBefore) {
            fake.files[kPath].bytes = *c.readBefore;
            // The load records what was read, and that record decides between added and reread.
            store.load();
        }
        fake.files[kPath].bytes = now;
        // The load's own calls are dropped, so only the reservation's are compared.
        fake.calls.clear();
        const Claim reservation = store.reserve("00001A2B", "lab12");
        EXPECT_EQ(reservation.outcome, Claim::Outcome::Reserved);
        EXPECT_EQ(fake.calls, c.calls);
        // The whole file comes back with CR LF, with the new line last.
        EXPECT_EQ(fake.files[kPath].bytes, "# lab\r\nFFFFFFFF=x\r\n00001A2B=lab12\r\n");
        EXPECT_TRUE(onlyDatabaseAndLock(fake));
    }
    // The lock file is the database path with .lock added, the path the calls above use.
    EXPECT_EQ(lockFilePath(kPath), kLock);
}

TEST(DatabaseFileTest, AReservationWaitsForTheLockUntilItIsLetGo) {
    SharedDatabase fake;
    // The other holder lets the lock go when the fake clock reaches 3000 ms.
    fake.locksHeldElsewhere = {kLock};
    fake.lockReleaseAt = 3000;
    FileNameStore store(fake, kPath);
    EXPECT_EQ(store.reserve("00001A2B", "lab12").outcome, Claim::Outcome::Reserved);
    EXPECT_EQ(fake.files[kPath].bytes, "00001A2B=lab12\r\n");
    // The reservation waited just until the release and made a single lockFile call rather than
    // repeated tries.
    EXPECT_EQ(fake.clock, 3000u);
    EXPECT_EQ(fake.callsNamed("lockFile"), Calls{"lockFile(db.txt.lock)"});
}

TEST(DatabaseFileTest, AReservationTriesTheReplaceAgainWhileTheFileIsBusyForAMoment) {
    SharedDatabase fake;
    fake.files[kPath].bytes = "FFFFFFFF=x\r\n";
    // The first three replaces find the file busy.
    fake.replaceBusyTimes = 3;
    FileNameStore store(fake, kPath);
    EXPECT_EQ(store.reserve("00001A2B", "lab12").outcome, Claim::Outcome::Reserved);
    EXPECT_EQ(fake.files[kPath].bytes, "FFFFFFFF=x\r\n00001A2B=lab12\r\n");
    // Four replace calls, with a pause after each of the three busy ones.
    EXPECT_EQ(fake.callsNamed("replaceFile"), Calls(4, "replaceFile(db.txt.tmp1,db.txt)"));
    EXPECT_EQ(fake.pauses.size(), 3u);
    EXPECT_TRUE(onlyDatabaseAndLock(fake));
}

TEST(DatabaseFileTest, AReleaseRemovesEveryLineOfTheKeyUnderTheLock) {
    const struct {
        const char* what;
        std::string file;
        std::optional<std::string> released;
        std::string after;
    } cases[] = {
        {"line present", "# lab\r\n00001A2B=lab07\r\nFFFFFFFF=x\r\n", "lab07",
         "# lab\r\nFFFFFFFF=x\r\n"},
        {"line absent", "FFFFFFFF=x\n", std::nullopt, "FFFFFFFF=x\n"},
        {"key in another case", "00001a2b=Lab07\r\nFFFFFFFF=x\r\n", "Lab07", "FFFFFFFF=x\r\n"},
        {"last line without a break", "FFFFFFFF=x\r\n00001A2B=lab07", "lab07", "FFFFFFFF=x\r\n"},
        {"every line of the key", "00001A2B=a\r\nFFFFFFFF=x\r\n00001A2B=b\r\n00001a2b=c\r\n", "a",
         "FFFFFFFF=x\r\n"},
        {"mixed breaks", "00001A2B=a\nFFFFFFFF=x\r00001A2B=b\n", "a", "FFFFFFFF=x\r\n"},
        {"the only line", "00001A2B=lab07\r\n", "lab07", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSystemServices fake;
        fake.files[kPath].bytes = c.file;
        FileNameStore store(fake, kPath);
        store.load();
        // Keys match case-blind. The name returned is the one on the key's first line, "a" when
        // the key has three lines, or nullopt when no line has the key.
        EXPECT_EQ(store.release("00001A2B"), c.released);
        // An absent key leaves the bytes as they were, LF breaks included. Otherwise the lines
        // that remain are written back with CR LF.
        EXPECT_EQ(fake.files[kPath].bytes, c.after);
        EXPECT_TRUE(onlyDatabaseAndLock(fake));
        // Nothing is written when nothing is removed.
        EXPECT_EQ(fake.callsNamed("writeFileBeside").size(), c.released ? 1u : 0u);
        // The lock is taken and let go even when the key is absent.
        EXPECT_EQ(fake.callsNamed("unlockFile"), Calls{"unlockFile(db.txt.lock)"});
    }
}

TEST(DatabaseFileTest, AReleaseThatCannotBeWrittenLeavesTheFileAsItWas) {
    FakeSystemServices fake;
    fake.files[kPath].bytes = "00001A2B=lab07\r\nFFFFFFFF=x\r\n";
    // Every replace fails with code 5.
    fake.failAlways("replaceFile", 5);
    FileNameStore store(fake, kPath);
    store.load();
    // The failure reaches the caller as a raised error.
    EXPECT_THROW(store.release("00001A2B"), RaisedError);
    // The new file never took db.txt's place, so db.txt still holds the old bytes.
    EXPECT_EQ(fake.files[kPath].bytes, "00001A2B=lab07\r\nFFFFFFFF=x\r\n");
    EXPECT_TRUE(onlyDatabaseAndLock(fake));
}

}  // namespace
}  // namespace vorlane
