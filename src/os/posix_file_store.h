#pragma once

// The FileStore on Linux, and the few file calls the Linux services use
// for the system's own files (/etc/hostname, /etc/hosts). Last errors are
// errno values.

#include <memory>
#include <string>
#include <string_view>

#include "os/file_store.h"

namespace vorlane {

// Writes all of bytes to fd, going on after interrupted and short writes.
bool writeAll(int fd, std::string_view bytes);

// Writes the whole text into the file at path, in place, and flushes it:
// for a file that cannot be replaced by a new one. The space is asked for
// first, so that a full disk leaves the file as it was; after that a failure
// (or a crash) can leave it part old, part new. *error is 0 or errno.
WriteResult rewriteInPlace(const char* path, TextPieces text, int* error);

class PosixReplacement final : public Replacement {
public:
    // error is where a failure's errno goes: the store's last error.
    PosixReplacement(std::string temporary, std::string target, int* error)
        : temporary_(std::move(temporary)), target_(std::move(target)), error_(error) {}
    ~PosixReplacement() override;
    PosixReplacement(const PosixReplacement&) = delete;
    PosixReplacement& operator=(const PosixReplacement&) = delete;

    // The new file's path, until it is put in place.
    const std::string& temporaryPath() const { return temporary_; }
    bool putInPlace() override;
    bool placedHolds(TextPieces pieces) override;
    bool settle() override;

private:
    void letGo();
    bool fail(int error);

    std::string temporary_;  // empty once it is in place
    std::string target_;
    int replaced_ = -1;  // the file replaced, held so its blocks are freed in settle
    int placed_ = -1;    // the file put in place, held for placedHolds
    int* error_;
};

class PosixFileStore final : public FileStore {
public:
    Dword lastErrorCode() override { return static_cast<Dword>(error_); }
    EntryKind findEntry(const std::string& path) override;
    ReadResult readWholeFile(const std::string& path, std::uint64_t sizeLimit,
                             std::string* contents) override;
    bool readFileAfter(const std::string& path, std::string_view start, std::uint64_t sizeLimit,
                       std::string* rest) override;
    bool fileHolds(const std::string& path, TextPieces pieces) override;
    std::string finalPath(const std::string& path) override;
    LockResult lockFile(const std::string& lockPath, Dword timeoutMilliseconds,
                        std::unique_ptr<HeldLock>* lock) override;
    WriteResult writeFileBeside(const std::string& target, TextPieces contents,
                                std::unique_ptr<Replacement>* replacement) override;
    bool isTransientSharingError(Dword) override { return false; }
    void sleepMilliseconds(Dword milliseconds) override;
    std::uint64_t tickMilliseconds() override;

    // writeFileBeside, with the new file's own type for a caller that needs
    // its path.
    WriteResult writeBeside(const std::string& target, TextPieces contents,
                            std::unique_ptr<PosixReplacement>* replacement);

private:
    WriteResult inPlace(const std::string& target, TextPieces contents);
    bool fail(int error) {
        error_ = error;
        return false;
    }

    int error_ = 0;
};

}  // namespace vorlane
