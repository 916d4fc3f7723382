#pragma once

// The FileStore on Windows, through the wide-character calls, so that a
// path longer than MAX_PATH works too. Last errors are the thread's.

#include "os/file_store.h"

namespace vorlane {

class WindowsFileStore final : public FileStore {
public:
    Dword lastErrorCode() override;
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
    bool isTransientSharingError(Dword code) override;
    void sleepMilliseconds(Dword milliseconds) override;
    std::uint64_t tickMilliseconds() override;
};

}  // namespace vorlane
