#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
bool databasePresent(SystemServices& system, const std::string& path);

enum class LoadResult { Loaded, TooLarge };

// Reads the database at path into database, trying again for a moment while
// another machine replaces the file. Raises EFOpenError
// "Cannot open file <path>" when it cannot be opened or read.
LoadResult loadDatabase(SystemServices& system, const std::string& path, NameDatabase& database);

// The name database file that a lab shares (file=), reached through any
// symbolic links to the file they end at. Every change is made under the
// lock file beside that file, on the file as it is at that moment: the new
// text goes to a new file beside it, which is given the file's protections,
// flushed and put in the file's place in one step; it is read back once the
// lock is let go, through a handle on that very file. Readers see the
// old file or the new one; a failure leaves the file as it was. Where no such
// new file can be made or would split the file's hard links, the text is
// written into the file itself, still under the lock, and read back.
class FileNameStore final : public NameStore {
public:
    FileNameStore(SystemServices& system, std::string path);

    // Reads the file when it is present; a missing one is an empty database.
    // Raises EFOpenError when it is there but cannot be read.
    LoadResult load();

    std::string lookup(std::string_view key) override;
    bool givesNameToAnotherKey(std::string_view name, std::string_view key) override;
    Reservation reserve(std::string_view key, std::string_view name) override;
    void withdraw(std::string_view key, std::string_view name) override;

    // The file as last seen.
    const NameDatabase& database() const { return database_; }

private:
    // Under the lock: makes database_ the file as it is now. Returns the
    // offset in its text from which on found_ knows nothing: the end when
    // the file has not changed, the former end when lines were only added
    // after it (as every other writer's claim does), else 0.
    std::size_t refresh();

    // Under the lock: writes the file with edit made. True when a new file
    // took the file's place: settle(edit) is due once the lock is let go.
    // A file rewritten in place is read back here.
    bool write(const LineEdit& edit);

    // Once the lock is let go: reads back the new file that write(edit) put
    // in place and makes the replace reach the disk. Both take a good part
    // of what the write takes, and neither holds up the next writer here.
    void settle(const LineEdit& edit);

    [[noreturn]] void raiseNotAsWritten();

    // The failure's message with the system's reason after it.
    std::string withReason(std::string message);

    SystemServices& system_;
    std::string path_;  // as given, for the messages
    std::string file_;  // the file it ends at, the one that is written
    NameDatabase database_;
    // What the searches of database_ last found: the line under a key, and
    // a name no other key holds. A claim on a file that has not changed
    // since, or has only had lines added, searches just those lines, which
    // matters on a large file with many writers.
    struct Found {
        std::string key;
        std::optional<std::string_view> keyLine;
        std::string freeName;
    };
    Found found_;
    // What the last reserve replaced; none when it appended its line.
    std::optional<std::string> formerLine_;
};

}  // namespace vorlane
