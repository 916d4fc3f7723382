#include "identity/database_file.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "os/raised_error.h"

namespace vorlane {

namespace {

[[noreturn]] void raise(ErrorKind kind, const std::string& message,
                        std::source_location where = std::source_location::current()) {
    throw RaisedError(kind, message, where);
}

enum class Try { Done, Again, GiveUp };

// Calls attempt until it is Done or gives up, or until bound milliseconds
// have passed. The pauses between tries start short and double up to 50 ms.
// True when it was Done.
template <typename Attempt>
bool retryWithinBound(SystemServices& system, std::uint64_t bound, Attempt attempt) {
    const std::uint64_t deadline = system.tickMilliseconds() + bound;
    for (Dword pause = 5;; pause = std::min<Dword>(pause * 2, 50)) {
        switch (attempt()) {
            case Try::Done:
                return true;
            case Try::GiveUp:
                return false;
            case Try::Again:
                break;
        }
        if (system.tickMilliseconds() >= deadline) return false;
        system.sleepMilliseconds(pause);
    }
}

// Holds the database's lock for as long as it lives.
class HeldLock {
public:
    HeldLock(SystemServices& system, const std::string& lockPath) : system_(system) {
        switch (system.lockFile(lockPath, kLockWaitMilliseconds, &lock_)) {
            case LockResult::Taken:
                return;
            case LockResult::Busy:
                raise(ErrorKind::EFCreateError,
                      "Another program holds the lock file " + lockPath + " too long");
            case LockResult::Failed:
                break;
        }
        raise(ErrorKind::EFCreateError, "Cannot open lock file " + lockPath);
    }
    ~HeldLock() { release(); }
    // Lets the lock go before the end of the scope.
    void release() {
        if (lock_ != 0) system_.unlockFile(std::exchange(lock_, 0));
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    SystemServices& system_;
    FileLock lock_ = 0;
};

}  // namespace

std::string lockFilePath(const std::string& path) {
    return path + ".lock";
}

bool databasePresent(SystemServices& system, const std::string& path) {
    return system.findEntry(path) == EntryKind::Present;
}

LoadResult loadDatabase(SystemServices& system, const std::string& path, NameDatabase& database) {
    std::string bytes;
    ReadResult result = ReadResult::CannotOpen;
    retryWithinBound(system, kReadWaitMilliseconds, [&] {
        result = system.readWholeFile(path, kMaxDatabaseSize, &bytes);
        if (result != ReadResult::CannotOpen) return Try::Done;
        return system.isTransientSharingError(system.GetLastError()) ? Try::Again : Try::GiveUp;
    });
    switch (result) {
        case ReadResult::Read:
            database = NameDatabase(std::move(bytes));
            return LoadResult::Loaded;
        case ReadResult::TooLarge:
            return LoadResult::TooLarge;
        case ReadResult::CannotOpen:
            break;
    }
    raise(ErrorKind::EFOpenError, "Cannot open file " + path);
}

FileNameStore::FileNameStore(SystemServices& system, std::string path)
    : system_(system), path_(std::move(path)), file_(system_.finalPath(path_)) {}

LoadResult FileNameStore::load() {
    found_ = {};
    if (!databasePresent(system_, path_)) return LoadResult::Loaded;
    return loadDatabase(system_, path_, database_);
}

std::string FileNameStore::lookup(std::string_view key) {
    found_.key = key;
    found_.keyLine = database_.lineWithKey(system_, key);
    return found_.keyLine ? std::string(found_.keyLine->substr(key.size() + 1)) : std::string();
}

bool FileNameStore::givesNameToAnotherKey(std::string_view name, std::string_view key) {
    const bool given = database_.givesNameToAnotherKey(system_, name, key);
    if (!given && key == found_.key) found_.freeName = name;
    return given;
}

Reservation FileNameStore::reserve(std::string_view key, std::string_view name) {
    try {
        HeldLock lock(system_, lockFilePath(file_));
        const std::size_t unknownFrom = refresh();
        const bool known = key == found_.key;
        std::optional<std::string_view> line = known ? found_.keyLine : std::nullopt;
        if (!line) line = database_.lineWithKey(system_, key, known ? unknownFrom : 0);
        if (line && line->size() > key.size() + 1) {
            return {
                Reservation::Outcome::KeyHasName, std::string(line->substr(key.size() + 1)), {}};
        }
        const bool free = known && name == found_.freeName;
        if (database_.givesNameToAnotherKey(system_, name, key, free ? unknownFrom : 0)) {
            return {Reservation::Outcome::TakenByOther, {}, {}};
        }
        // The line replaces the first one under the key whole, so that the
        // key then reads as this machine writes it, or is appended.
        std::optional<std::string> former;
        if (line) former = std::string(*line);
        const LineEdit edit{line, std::string(key) + "=" + std::string(name)};
        const bool replaced = write(edit);
        formerLine_ = std::move(former);
        lock.release();
        if (replaced) settle(edit);
        return {Reservation::Outcome::Reserved, std::string(name), {}};
    } catch (const RaisedError& error) {
        return {Reservation::Outcome::Failed, {}, error.what()};
    }
}

void FileNameStore::withdraw(std::string_view key, std::string_view name) {
    HeldLock lock(system_, lockFilePath(file_));
    refresh();
    // Only the line this run wrote goes back: a line someone has changed
    // since is theirs.
    const std::optional<std::string_view> line = database_.lineWithKey(system_, key);
    if (!line || line->substr(key.size() + 1) != name) return;
    const LineEdit edit{line, formerLine_};
    const bool replaced = write(edit);
    lock.release();
    if (replaced) settle(edit);
}

std::size_t FileNameStore::refresh() {
    // The file as read before, or with lines added after it, is compared a
    // part at a time and only what was added is read: under many writers
    // that is all that changes while a writer waits for the lock.
    std::string added;
    if (system_.readFileAfter(file_, database_.bytes(), kMaxDatabaseSize, &added)) {
        if (added.empty()) return database_.text().size();
        if (database_.endsAtLineEnd()) {
            // The key's line stays where it stood, in bytes that may move.
            const std::size_t formerEnd = database_.text().size();
            const std::optional<std::string_view> keyLine = found_.keyLine;
            const std::size_t keyLineAt =
                keyLine ? static_cast<std::size_t>(keyLine->data() - database_.text().data()) : 0;
            database_.append(added);
            if (keyLine) found_.keyLine = database_.text().substr(keyLineAt, keyLine->size());
            return formerEnd;
        }
    }
    found_ = {};
    database_ = NameDatabase();
    switch (system_.findEntry(file_)) {
        case EntryKind::Missing:
            return 0;
        case EntryKind::Directory:
            // Windows refuses to replace a directory with "access denied",
            // the code a reader holding the file gives for a moment, so the
            // replace would be retried until the deadline for nothing.
            raise(ErrorKind::EFCreateError, "Cannot create file " + path_);
        case EntryKind::Present:
            break;
    }
    if (loadDatabase(system_, file_, database_) == LoadResult::TooLarge) {
        raise(ErrorKind::EFOpenError, "The file " + path_ + " is larger than 256 MiB");
    }
    return 0;
}

bool FileNameStore::write(const LineEdit& edit) {
    if (database_.hasBytesAfterNul()) {
        raise(ErrorKind::EWriteError,
              "The file " + path_ + " holds bytes after a NUL byte and was left unchanged");
    }
    std::string storage;
    const std::vector<std::string_view> text = database_.piecesWith(edit, storage);

    std::string temporary;
    switch (system_.writeFileBeside(file_, text, &temporary)) {
        case WriteResult::Written:
            break;
        case WriteResult::WrittenInPlace:
            temporary.clear();
            break;
        case WriteResult::ReadOnly:
            raise(ErrorKind::EFCreateError,
                  "The file " + path_ + " is read-only and was left unchanged");
        case WriteResult::CannotCreate:
            raise(ErrorKind::EFCreateError, withReason("Cannot create file " + path_));
        case WriteResult::WriteFailed:
            raise(ErrorKind::EWriteError, withReason("Stream write error"));
    }
    if (temporary.empty()) {
        // Read back now: once the lock is let go, the next writer may
        // rewrite the file in place.
        if (!system_.fileHolds(file_, text)) raiseNotAsWritten();
        return false;
    }
    // Tried again while a reader holds the old file open for a moment; not
    // for long, as the lock is held meanwhile.
    Dword error = 0;
    const bool replaced = retryWithinBound(system_, kReplaceWaitMilliseconds, [&] {
        if (system_.replaceFile(temporary, file_)) return Try::Done;
        error = system_.GetLastError();
        return system_.isTransientSharingError(error) ? Try::Again : Try::GiveUp;
    });
    if (!replaced) {
        system_.removeFile(temporary);
        if (system_.isTransientSharingError(error)) {
            raise(ErrorKind::EFCreateError,
                  "Another program has the file " + path_ + " open; it was left unchanged");
        }
        system_.SetLastError(error);
        raise(ErrorKind::EFCreateError, withReason("Cannot create file " + path_));
    }
    return true;
}

void FileNameStore::settle(const LineEdit& edit) {
    std::string storage;
    const bool holds = system_.placedFileHolds(database_.piecesWith(edit, storage));
    const bool settled = system_.settleReplace(file_);
    if (!holds) raiseNotAsWritten();
    if (!settled) raise(ErrorKind::EFCreateError, withReason("Cannot create file " + path_));
}

void FileNameStore::raiseNotAsWritten() {
    raise(ErrorKind::EWriteError, "The file " + path_ + " does not read back as written");
}

std::string FileNameStore::withReason(std::string message) {
    const std::string reason = system_.systemErrorText(system_.GetLastError());
    if (!reason.empty()) message += ": " + reason;
    return message;
}

}  // namespace vorlane
