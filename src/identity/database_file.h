#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "identity/name_database.h"
#include "identity/name_store.h"
#include "os/system_services.h"

namespace vorlane {

// A database larger than this is not read: it cannot be a list of names,
// and reading it whole would cost that much memory.
inline constexpr std::uint64_t kMaxDatabaseSize = std::uint64_t{256} << 20;

// How long a writer waits for another writer's lock.
inline constexpr std::uint64_t kLockWaitMilliseconds = 20000;

// How long a reader waits while another machine replaces the file.
inline constexpr std::uint64_t kReadWaitMilliseconds = 3000;

// How long a writer, holding the lock, tries again to replace a file that
// another program has open.
inline constexpr std::uint64_t kReplaceWaitMilliseconds = 2000;

// The lock file every writer of the database at path takes first.
std::string lockFilePath(const std::string& path);

// True when path names an entry that is not a directory.
bool databasePresent(FileStore& files, const std::string& path);

// Unreadable: read, but its text cannot be read as lines (UTF-16 without a
// byte-order mark); the database's encoding() says why.
enum class LoadResult { Loaded, Missing, TooLarge, Unreadable };

// Reads the database at path into database, trying again for a moment while
// another machine replaces the file. Raises EFOpenError
// "Cannot open file <path>" when it cannot be opened or read.
LoadResult loadDatabase(FileStore& files, const std::string& path, NameDatabase& database);

// The name database file that a lab shares (file=), reached through any
// symbolic links to the file they end at. Every change follows the calling
// sequence of os/file_store.h: under the lock file beside that file, on the
// file as it is at that moment, a new file put in its place in one step,
// read back and settled once the lock is let go. Readers see the old file or
// the new one; a failure leaves the file as it was.
class FileNameStore final : public NameStore {
public:
    FileNameStore(SystemServices& system, std::string path);

    // Reads the file when it is present; a missing one (Missing) is an
    // empty database, which a claim creates, and an Unreadable one has no
    // lines and refuses every claim. Raises EFOpenError when it is there but
    // cannot be read.
    LoadResult load();

    std::optional<std::string> lookup(std::string_view key) override;
    bool givesNameToAnotherKey(std::string_view name, std::string_view key) override;
    Claim reserve(std::string_view key, std::string_view name) override;
    void withdraw(std::string_view key, std::string_view name) override;
    std::optional<std::string> release(std::string_view key) override;
    // The file's text as last loaded; a file keeps no times.
    std::string_view readAll(std::vector<EntryTimes>* times) override;
    // A shared file rewritten at every start would cost a fleet more than
    // the times are worth: nothing is recorded.
    std::optional<std::string> markSeen(std::string_view key) override;

    // The file as last seen.
    const NameDatabase& database() const { return database_; }

private:
    // What the searches of database_ last found for one key, so that a claim
    // on a file that has not changed since, or has only had lines added,
    // searches just those lines: on a large file with many writers, that is
    // most of what a claim costs.
    //
    // Holds only while database_ is the text they searched, or that text
    // with lines added after it; refresh() keeps it so, and forgets it
    // whenever the file changed in any other way.
    struct SearchMemo {
        std::string key;                          // the key lookup was asked about
        std::optional<std::string_view> keyLine;  // its first line, a view into database_
        std::string freeName;  // a name that no other key held, as givesNameToAnotherKey found

        bool knows(std::string_view asked) const { return !key.empty() && asked == key; }
    };

    // Under the lock: makes database_ the file as it is now. Returns the
    // offset in its text from which on memo_ knows nothing: the end when the
    // file has not changed, the former end when lines were only added after
    // it (as every other writer's claim does), else 0.
    std::size_t refresh();

    // Under the lock, on the file as it is then: makes the change editOf
    // gives (none: nothing is written), reads it back and settles it once
    // the lock is let go. Raises RaisedError on failure.
    void changeUnderLock(const std::function<std::optional<LineEdit>()>& editOf);

    // Under the lock: writes the file with edit made and, where it was
    // rewritten in place, reads it back. The Replacement, when there is one,
    // is in place and due to be settled once the lock is let go.
    std::unique_ptr<Replacement> write(const LineEdit& edit);

    // Once the lock is let go: reads back what write(edit) put in place and
    // settles it.
    void settle(Replacement& placed, const LineEdit& edit);

    [[noreturn]] void raiseNotAsWritten();

    // The failure's message with the system's reason for code after it.
    std::string withReason(std::string message, Dword code);

    SystemServices& system_;
    FileStore& files_;
    std::string path_;  // as given, for the messages
    std::string file_;  // the file it ends at, the one that is written
    NameDatabase database_;
    SearchMemo memo_;
    // What the last reserve replaced; none when it appended its line.
    std::optional<std::string> formerLine_;
};

}  // namespace vorlane
