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

// The lock file every writer of the database at path takes first.
std::string lockFilePath(const std::string& path);

// True when path names an entry that is not a directory.
bool databasePresent(SystemServices& system, const std::string& path);

enum class LoadResult { Loaded, TooLarge };

// Reads the database at path into database, trying again for a moment while
// another machine replaces the file. Raises EFOpenError
// "Cannot open file <path>" when it cannot be opened or read.
LoadResult loadDatabase(SystemServices& system, const std::string& path, NameDatabase& database);

// The name database file that a lab shares (file=). Every change is made
// under the lock file beside it, on the file as it is at that moment: the
// new text goes to a new file beside it, which is flushed, put in the
// file's place in one step and read back. Readers see the old file or the
// new one; a failure leaves the file as it was.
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
    // Under the lock: makes database_ the file as it is now. False when it
    // already was.
    bool refresh();

    // Under the lock: writes the file with edit made.
    void write(const LineEdit& edit);

    SystemServices& system_;
    std::string path_;
    NameDatabase database_;
    // What the searches of database_ last found: the line under a key, and
    // a name no other key holds. A claim on a file that has not changed
    // since needs neither search again, which matters on a large file.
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
