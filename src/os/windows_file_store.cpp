#include "os/windows_file_store.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "os/file_reading.h"

namespace vorlane {

namespace {

// The path as the wide-character calls take it. A path too long for
// MAX_PATH, as a lock or temporary file beside a database with a long path
// is, is made absolute and given the \\?\ form, which has no such limit.
std::wstring systemPath(const std::string& path) {
    std::wstring wide(path.size(), L'\0');
    const int length = ::MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()),
                                             wide.data(), static_cast<int>(wide.size()));
    wide.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    if (wide.size() < MAX_PATH || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
    std::wstring full(32768, L'\0');
    const DWORD got =
        ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (got == 0 || got >= full.size()) return wide;
    full.resize(got);
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::string narrowPath(const std::wstring& wide) {
    std::string path(wide.size() * 2, '\0');
    const int length =
        ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), path.data(),
                              static_cast<int>(path.size()), nullptr, nullptr);
    path.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return path;
}

// Others may read the file meanwhile but not write it; another machine may
// put a new file in its place meanwhile (delete sharing), so that a reader
// never holds up a writer's replace.
HANDLE openForReading(const std::string& path) {
    return ::CreateFileW(systemPath(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The platform's read for the shared reading loops.
auto partsOf(HANDLE file) {
    return [file](char* buffer, std::size_t size) -> long long {
        const DWORD chunk = static_cast<DWORD>(size < 0x40000000u ? size : 0x40000000u);
        DWORD got = 0;
        if (!::ReadFile(file, buffer, chunk, &got, nullptr)) return -1;
        return got;
    };
}

// The size of a file on a disk; false for a device or a pipe, which cannot
// be a database.
bool diskFileSize(HANDLE file, std::uint64_t* size) {
    LARGE_INTEGER got;
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!::GetFileSizeEx(file, &got)) return false;
    *size = static_cast<std::uint64_t>(got.QuadPart);
    return true;
}

bool openFileHolds(HANDLE file, TextPieces pieces) {
    std::uint64_t size = 0;
    return diskFileSize(file, &size) && partsHold(size, partsOf(file), pieces);
}

// Writes the pieces, flushes the file and closes it; 0 or the error.
DWORD writeAndClose(HANDLE file, TextPieces contents) {
    bool written = true;
    for (std::string_view piece : contents) {
        while (written && !piece.empty()) {
            const DWORD chunk =
                static_cast<DWORD>(piece.size() < 0x40000000u ? piece.size() : 0x40000000u);
            DWORD done = 0;
            written = ::WriteFile(file, piece.data(), chunk, &done, nullptr) && done == chunk;
            piece.remove_prefix(done);
        }
    }
    written = written && ::SetEndOfFile(file) && ::FlushFileBuffers(file);
    DWORD error = written ? 0 : ::GetLastError();
    if (!::CloseHandle(file) && error == 0) error = ::GetLastError();
    return error != 0 || written ? error : ERROR_WRITE_FAULT;
}

// Writes the text into target itself: not atomic, for a file a new one
// cannot take the place of.
WriteResult rewriteInPlace(const std::string& target, TextPieces contents) {
    const HANDLE file = ::CreateFileW(systemPath(target).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return WriteResult::CannotCreate;
    const DWORD error = writeAndClose(file, contents);
    if (error == 0) return WriteResult::WrittenInPlace;
    ::SetLastError(error);
    return WriteResult::WriteFailed;
}

DWORD linkCount(const std::string& path) {
    const HANDLE file = ::CreateFileW(systemPath(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    BY_HANDLE_FILE_INFORMATION information;
    const DWORD links =
        ::GetFileInformationByHandle(file, &information) ? information.nNumberOfLinks : 1;
    ::CloseHandle(file);
    return links;
}

class WindowsLock final : public HeldLock {
public:
    explicit WindowsLock(HANDLE file) : file_(file) {}
    ~WindowsLock() override {
        OVERLAPPED at;
        std::memset(&at, 0, sizeof at);
        ::UnlockFileEx(file_, 0, 1, 0, &at);
        ::CloseHandle(file_);
    }
    WindowsLock(const WindowsLock&) = delete;
    WindowsLock& operator=(const WindowsLock&) = delete;

private:
    HANDLE file_;
};

class WindowsReplacement final : public Replacement {
public:
    WindowsReplacement(std::string temporary, std::string target)
        : temporary_(std::move(temporary)), target_(std::move(target)) {}
    ~WindowsReplacement() override {
        letGo();
        if (!temporary_.empty()) ::DeleteFileW(systemPath(temporary_).c_str());
    }
    WindowsReplacement(const WindowsReplacement&) = delete;
    WindowsReplacement& operator=(const WindowsReplacement&) = delete;

    // A rename, atomic for readers. ReplaceFileW would keep the replaced
    // file's ACL and streams, but Wine's moves the old file aside before it
    // moves the new one in, and a reader that comes in between finds no
    // file at all. The file put in place is opened as readers open it, so
    // that the next writer may replace it while placedHolds reads it.
    bool putInPlace() override {
        letGo();
        if (!::MoveFileExW(systemPath(temporary_).c_str(), systemPath(target_).c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return false;
        }
        temporary_.clear();
        placed_ = openForReading(target_);
        return true;
    }

    bool placedHolds(TextPieces pieces) override {
        LARGE_INTEGER start = {};
        return placed_ != INVALID_HANDLE_VALUE &&
               ::SetFilePointerEx(placed_, start, nullptr, FILE_BEGIN) &&
               openFileHolds(placed_, pieces);
    }

    // MOVEFILE_WRITE_THROUGH has made the replace reach the disk.
    bool settle() override {
        letGo();
        return true;
    }

private:
    void letGo() {
        if (placed_ != INVALID_HANDLE_VALUE) ::CloseHandle(placed_);
        placed_ = INVALID_HANDLE_VALUE;
    }

    std::string temporary_;  // empty once it is in place
    std::string target_;
    HANDLE placed_ = INVALID_HANDLE_VALUE;
};

}  // namespace

Dword WindowsFileStore::lastErrorCode() {
    return ::GetLastError();
}

EntryKind WindowsFileStore::findEntry(const std::string& path) {
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW(systemPath(path).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return EntryKind::Missing;
    ::FindClose(search);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::Directory
                                                               : EntryKind::Present;
}

ReadResult WindowsFileStore::readWholeFile(const std::string& path, std::uint64_t sizeLimit,
                                           std::string* contents) {
    const HANDLE file = openForReading(path);
    if (file == INVALID_HANDLE_VALUE) return ReadResult::CannotOpen;
    std::uint64_t size = 0;
    ReadResult result = ReadResult::CannotOpen;
    if (diskFileSize(file, &size)) {
        if (size > sizeLimit) {
            ::SetLastError(ERROR_FILE_TOO_LARGE);
            result = ReadResult::TooLarge;
        } else {
            result = readWhole(size, partsOf(file), contents, [](char*, std::size_t) {});
        }
    }
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    ::SetLastError(error);
    return result;
}

bool WindowsFileStore::readFileAfter(const std::string& path, std::string_view start,
                                     std::uint64_t sizeLimit, std::string* rest) {
    const HANDLE file = openForReading(path);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool begins = ::GetFileType(file) == FILE_TYPE_DISK &&
                        readAfterStart(partsOf(file), start, sizeLimit, rest);
    ::CloseHandle(file);
    return begins;
}

bool WindowsFileStore::fileHolds(const std::string& path, TextPieces pieces) {
    const HANDLE file = openForReading(path);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool same = openFileHolds(file, pieces);
    ::CloseHandle(file);
    return same;
}

// A symbolic link or junction is followed by opening what it ends at and
// asking for that file's own path.
std::string WindowsFileStore::finalPath(const std::string& path) {
    const HANDLE file = ::CreateFileW(systemPath(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return path;
    std::wstring final(32768, L'\0');
    const DWORD length = ::GetFinalPathNameByHandleW(
        file, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
    ::CloseHandle(file);
    if (length == 0 || length >= final.size()) return path;
    final.resize(length);
    if (final.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        final = L"\\\\" + final.substr(8);
    } else if (final.rfind(L"\\\\?\\", 0) == 0) {
        final = final.substr(4);
    }
    const std::string narrow = narrowPath(final);
    return narrow.empty() ? path : narrow;
}

// Tried again after pauses that start at 1 ms and grow to 16 ms: a lock on a
// share may not wake a waiter when it is let go, and a short pause lets the
// next writer follow closely.
LockResult WindowsFileStore::lockFile(const std::string& lockPath, Dword timeoutMilliseconds,
                                      std::unique_ptr<HeldLock>* lock) {
    const HANDLE file = ::CreateFileW(systemPath(lockPath).c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LockResult::Failed;
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMilliseconds;
    for (DWORD pause = 1;; pause = pause < 16 ? pause * 2 : 16) {
        OVERLAPPED at;
        std::memset(&at, 0, sizeof at);
        if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            *lock = std::make_unique<WindowsLock>(file);
            return LockResult::Taken;
        }
        const DWORD error = ::GetLastError();
        const bool busy = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING;
        if (!busy || ::GetTickCount64() >= deadline) {
            ::CloseHandle(file);
            ::SetLastError(error);
            return busy ? LockResult::Busy : LockResult::Failed;
        }
        ::Sleep(pause);
    }
}

// The new file is made with the folder's inherited ACL. A file with the
// read-only attribute is refused before anything is made; a file with other
// hard links, or in a folder that refuses new files, is rewritten in place.
WriteResult WindowsFileStore::writeFileBeside(const std::string& target, TextPieces contents,
                                              std::unique_ptr<Replacement>* replacement) {
    const DWORD attributes = ::GetFileAttributesW(systemPath(target).c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & FILE_ATTRIBUTE_READONLY)) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return WriteResult::ReadOnly;
    }
    if (exists && linkCount(target) > 1) return rewriteInPlace(target, contents);
    HANDLE file = INVALID_HANDLE_VALUE;
    std::string name;
    // CREATE_NEW never opens a name that is already there.
    for (unsigned attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%lx%04x.tmp", ::GetCurrentProcessId(),
                      static_cast<unsigned>(attempt + (::GetTickCount() & 0xFFF)));
        name = target + suffix;
        file = ::CreateFileW(systemPath(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) break;
        const DWORD error = ::GetLastError();
        if (exists && error == ERROR_ACCESS_DENIED) return rewriteInPlace(target, contents);
        if (error != ERROR_FILE_EXISTS || attempt == 100) return WriteResult::CannotCreate;
    }
    const DWORD error = writeAndClose(file, contents);
    if (error != 0) {
        ::DeleteFileW(systemPath(name).c_str());
        ::SetLastError(error);
        return WriteResult::WriteFailed;
    }
    *replacement = std::make_unique<WindowsReplacement>(std::move(name), target);
    return WriteResult::Written;
}

bool WindowsFileStore::isTransientSharingError(Dword code) {
    return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ||
           code == ERROR_LOCK_VIOLATION;
}

void WindowsFileStore::sleepMilliseconds(Dword milliseconds) {
    ::Sleep(milliseconds);
}

std::uint64_t WindowsFileStore::tickMilliseconds() {
    return ::GetTickCount64();
}

}  // namespace vorlane
