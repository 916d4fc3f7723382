#include "identity/database_file.h"

#include <algorithm>
#include <functional>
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
bool retryWithinBound(FileStore& files, std::uint64_t bound, Attempt attempt) {
    const std::uint64_t deadline = files.tickMilliseconds() + bound;
    for (Dword pause = 5;; pause = std::min<Dword>(pause * 2, 50)) {
        switch (attempt()) {
            case Try::Done:
                return true;
            case Try::GiveUp:
                return false;
            case Try::Again:
                break;
        }
        if (files.tickMilliseconds() >= deadline) return false;
        files.sleepMilliseconds(pause);
    }
}

// Takes the database's lock, waiting for another writer's; raises when it
// cannot be had.
std::unique_ptr<HeldLock> holdLock(FileStore& files, const std::string& lockPath) {
    std::unique_ptr<HeldLock> lock;
    switch (files.lockFile(lockPath, kLockWaitMilliseconds, &lock)) {
        case LockResult::Taken:
            return lock;
        case LockResult::Busy:
            raise(ErrorKind::EFCreateError,
                  "Another program holds the lock file " + lockPath + " too long");
        case LockResult::Failed:
            break;
    }
    raise(ErrorKind::EFCreateError, "Cannot open lock file " + lockPath);
}

}  // namespace

std::string lockFilePath(const std::string& path) {
    return path + ".lock";
}

bool databasePresent(FileStore& files, const std::string& path) {
    return files.findEntry(path) == EntryKind::Present;
}

LoadResult loadDatabase(FileStore& files, const std::string& path, NameDatabase& database) {
    std::string bytes;
    ReadResult result = ReadResult::CannotOpen;
    retryWithinBound(files, kReadWaitMilliseconds, [&] {
        result = files.readWholeFile(path, kMaxDatabaseSize, &bytes);
        if (result != ReadResult::CannotOpen) return Try::Done;
        return files.isTransientSharingError(files.lastErrorCode()) ? Try::Again : Try::GiveUp;
    });
    switch (result) {
        case ReadResult::Read:
            database = NameDatabase(std::move(bytes));
            return database.readable() ? LoadResult::Loaded : LoadResult::Unreadable;
        case ReadResult::TooLarge:
            return LoadResult::TooLarge;
        case ReadResult::CannotOpen:
            break;
    }
    raise(ErrorKind::EFOpenError, "Cannot open file " + path);
}

FileNameStore::FileNameStore(SystemServices& system, std::string path)
    : system_(system),
      files_(system.fileStore()),
      path_(std::move(path)),
      file_(files_.finalPath(path_)) {}

LoadResult FileNameStore::load() {
    memo_ = {};
    switch (files_.findEntry(path_)) {
        case EntryKind::Missing:
            return LoadResult::Missing;
        case EntryKind::Directory:
            return LoadResult::Loaded;  // no lines; a claim is refused
        case EntryKind::Present:
            break;
    }
    return loadDatabase(files_, path_, database_);
}

std::optional<std::string> FileNameStore::lookup(std::string_view key) {
    memo_.key = key;
    memo_.keyLine = database_.lineWithKey(system_, key);
    if (!memo_.keyLine) return std::nullopt;
    return std::string(memo_.keyLine->substr(key.size() + 1));
}

bool FileNameStore::givesNameToAnotherKey(std::string_view name, std::string_view key) {
    const bool given = database_.givesNameToAnotherKey(system_, name, key);
    if (!given && memo_.knows(key)) memo_.freeName = name;
    return given;
}

Claim FileNameStore::reserve(std::string_view key, std::string_view name) {
    std::unique_ptr<Replacement> placed;
    LineEdit edit;
    try {
        auto lock = holdLock(files_, lockFilePath(file_));
        const std::size_t unknownFrom = refresh();
        const bool known = memo_.knows(key);
        std::optional<std::string_view> line = known ? memo_.keyLine : std::nullopt;
        if (!line) line = database_.lineWithKey(system_, key, known ? unknownFrom : 0);
        if (line && line->size() > key.size() + 1) {
            return {Claim::Outcome::KeyHasName, std::string(line->substr(key.size() + 1)), {}};
        }
        const bool free = known && name == memo_.freeName;
        if (database_.givesNameToAnotherKey(system_, name, key, free ? unknownFrom : 0)) {
            return {Claim::Outcome::TakenByOther, {}, {}};
        }
        // The line replaces the first one under the key whole, so that the
        // key then reads as this machine writes it, or is appended.
        std::optional<std::string> former;
        if (line) former = std::string(*line);
        edit = LineEdit{line, std::string(key) + "=" + std::string(name), {}};
        placed = write(edit);
        formerLine_ = std::move(former);
    } catch (const RaisedError& error) {
        return {Claim::Outcome::Failed, {}, error.what()};
    }
    // The lock is let go: the file holds the name, but whether it reads back
    // and reaches the disk is yet to be seen.
    try {
        if (placed) settle(*placed, edit);
    } catch (const RaisedError& error) {
        return {Claim::Outcome::Unconfirmed, std::string(name), error.what()};
    }
    return {Claim::Outcome::Reserved, std::string(name), {}};
}

void FileNameStore::withdraw(std::string_view key, std::string_view name) {
    changeUnderLock([&]() -> std::optional<LineEdit> {
        // Only the line this run wrote goes back: a line someone has changed
        // since is theirs.
        const std::optional<std::string_view> line = database_.lineWithKey(system_, key);
        if (!line || line->substr(key.size() + 1) != name) return std::nullopt;
        return LineEdit{line, formerLine_, {}};
    });
}

std::optional<std::string> FileNameStore::release(std::string_view key) {
    std::optional<std::string> released;
    changeUnderLock([&]() -> std::optional<LineEdit> {
        std::vector<std::string_view> lines = database_.linesWithKey(system_, key);
        if (lines.empty()) return std::nullopt;
        released = std::string(lines.front().substr(key.size() + 1));
        const std::string_view first = lines.front();
        lines.erase(lines.begin());
        return LineEdit{first, std::nullopt, std::move(lines)};
    });
    return released;
}

std::string_view FileNameStore::readAll(std::vector<EntryTimes>* /*times*/) {
    return database_.text();
}

std::optional<std::string> FileNameStore::markSeen(std::string_view /*key*/) {
    return std::nullopt;
}

void FileNameStore::changeUnderLock(const std::function<std::optional<LineEdit>()>& editOf) {
    auto lock = holdLock(files_, lockFilePath(file_));
    refresh();
    const std::optional<LineEdit> edit = editOf();
    if (!edit) return;
    std::unique_ptr<Replacement> placed = write(*edit);
    lock.reset();
    if (placed) settle(*placed, *edit);
}

std::size_t FileNameStore::refresh() {
    // The file as read before, or with lines added after it, is compared a
    // part at a time and only what was added is read: under many writers
    // that is all that changes while a writer waits for the lock.
    std::string added;
    if (files_.readFileAfter(file_, database_.bytes(), kMaxDatabaseSize, &added)) {
        if (added.empty()) return database_.text().size();
        if (database_.endsAtLineEnd()) {
            // The key's line stays where it stood, in bytes that may move.
            const std::size_t formerEnd = database_.text().size();
            const std::optional<std::string_view> keyLine = memo_.keyLine;
            const std::size_t keyLineAt =
                keyLine ? static_cast<std::size_t>(keyLine->data() - database_.text().data()) : 0;
            database_.append(added);
            if (keyLine) memo_.keyLine = database_.text().substr(keyLineAt, keyLine->size());
            return formerEnd;
        }
    }
    memo_ = {};
    database_ = NameDatabase();
    switch (files_.findEntry(file_)) {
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
    if (loadDatabase(files_, file_, database_) == LoadResult::TooLarge) {
        raise(ErrorKind::EFOpenError, "The file " + path_ + " is larger than 256 MiB");
    }
    return 0;
}

std::unique_ptr<Replacement> FileNameStore::write(const LineEdit& edit) {
    if (!database_.readable()) {
        raise(ErrorKind::EWriteError, "The file " + path_ + " " +
                                          std::string(unreadableReason(database_.encoding())) +
                                          " and was left unchanged");
    }
    if (database_.hasBytesAfterNul()) {
        raise(ErrorKind::EWriteError,
              "The file " + path_ + " holds bytes after a NUL byte and was left unchanged");
    }
    if (edit.line && !database_.canHold(*edit.line)) {
        raise(ErrorKind::EWriteError, "The file " + path_ + " is UTF-16 and cannot hold the line " +
                                          *edit.line +
                                          ", which is not UTF-8; it was left unchanged");
    }
    std::string storage;
    const std::vector<std::string_view> text = database_.piecesWith(edit, storage);
    if (!database_.keepsEncoding(text)) {
        raise(ErrorKind::EWriteError, "The file " + path_ +
                                          " would begin with a byte-order mark and was left"
                                          " unchanged");
    }

    std::unique_ptr<Replacement> next;
    switch (files_.writeFileBeside(file_, text, &next)) {
        case WriteResult::Written:
            break;
        case WriteResult::WrittenInPlace:
            // Read back now: once the lock is let go, the next writer may
            // rewrite the file in place.
            if (!files_.fileHolds(file_, text)) raiseNotAsWritten();
            return nullptr;
        case WriteResult::ReadOnly:
            raise(ErrorKind::EFCreateError,
                  "The file " + path_ + " is read-only and was left unchanged");
        case WriteResult::CannotCreate:
            raise(ErrorKind::EFCreateError,
                  withReason("Cannot create file " + path_, files_.lastErrorCode()));
        case WriteResult::WriteFailed:
            raise(ErrorKind::EWriteError, withReason("Stream write error", files_.lastErrorCode()));
    }
    // Tried again while a reader holds the old file open for a moment; not
    // for long, as the lock is held meanwhile.
    Dword error = 0;
    const bool replaced = retryWithinBound(files_, kReplaceWaitMilliseconds, [&] {
        if (next->putInPlace()) return Try::Done;
        error = files_.lastErrorCode();
        return files_.isTransientSharingError(error) ? Try::Again : Try::GiveUp;
    });
    if (!replaced) {
        next.reset();  // the new file goes
        if (files_.isTransientSharingError(error)) {
            raise(ErrorKind::EFCreateError,
                  "Another program has the file " + path_ + " open; it was left unchanged");
        }
        raise(ErrorKind::EFCreateError, withReason("Cannot create file " + path_, error));
    }
    return next;
}

void FileNameStore::settle(Replacement& placed, const LineEdit& edit) {
    std::string storage;
    const bool holds = placed.placedHolds(database_.piecesWith(edit, storage));
    const bool settled = placed.settle();
    const Dword error = files_.lastErrorCode();
    if (!holds) raiseNotAsWritten();
    if (!settled) raise(ErrorKind::EFCreateError, withReason("Cannot create file " + path_, error));
}

void FileNameStore::raiseNotAsWritten() {
    raise(ErrorKind::EWriteError, "The file " + path_ + " does not read back as written");
}

std::string FileNameStore::withReason(std::string message, Dword code) {
    const std::string reason = system_.systemErrorText(code);
    if (!reason.empty()) message += ": " + reason;
    return message;
}

}  // namespace vorlane
