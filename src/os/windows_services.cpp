// SystemServices on Windows: each operation forwards to the call of its name.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>
#include <winsock.h>

#include <chrono>
#include <cstring>
#include <string>

#include "os/command_line.h"
#include "os/error_text.h"
#include "os/name_rule.h"
#include "os/system_services.h"
#include "os/windows_adapters.h"

namespace vorlane {

namespace {

// Reads the open file a part at a time and gives each part to take, until
// the end of the file, a read error, or take returns false. True when the
// end was reached.
template <typename Take>
bool readInParts(HANDLE file, Take take) {
    char part[1 << 16];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file, part, sizeof part, &got, nullptr)) return false;
        if (got == 0) return true;
        if (!take(std::string_view(part, got))) return false;
    }
}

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

bool readNtPlatform() {
    OSVERSIONINFOA info;
    std::memset(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;  // 148 bytes
    return ::GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

static_assert(static_cast<int>(ComputerNameFormat::PhysicalDnsHostname) ==
              ComputerNamePhysicalDnsHostname);

class WindowsServices final : public SystemServices {
public:
    WindowsServices() : ntPlatform_(readNtPlatform()) {
        // Lines end in CR LF as written; text mode would make that CR CR LF.
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stdin), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
    }
    ~WindowsServices() override { letGoOfPlaced(); }
    WindowsServices(const WindowsServices&) = delete;
    WindowsServices& operator=(const WindowsServices&) = delete;

    Dword GetWindowsDirectoryA(char* buffer, Dword size) override {
        return ::GetWindowsDirectoryA(buffer, size);
    }

    bool GetVolumeInformationA(const char* rootPath, Dword* serialNumber,
                               Dword* maximumComponentLength, Dword* fileSystemFlags) override {
        DWORD serial = 0, maximum = 0, flags = 0;
        if (!::GetVolumeInformationA(rootPath, nullptr, 0, &serial, &maximum, &flags, nullptr, 0)) {
            return false;
        }
        *serialNumber = serial;
        *maximumComponentLength = maximum;
        *fileSystemFlags = flags;
        return true;
    }

    // The whole raw SMBIOS data, whichever field is wanted: the caller
    // parses it.
    FirmwareReading readSystemFirmware(FirmwareField) override {
        constexpr DWORD kRsmb = 0x52534D42;  // 'RSMB'
        FirmwareReading reading;
        reading.source = "the SMBIOS table";
        // The first call tells the size; a second try covers a table that
        // grew in between.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const UINT size = ::GetSystemFirmwareTable(kRsmb, 0, nullptr, 0);
            if (size == 0) break;
            reading.bytes.assign(size, '\0');
            const UINT got = ::GetSystemFirmwareTable(kRsmb, 0, reading.bytes.data(), size);
            if (got != 0 && got <= size) {
                reading.bytes.resize(got);
                reading.form = FirmwareReading::Form::SmbiosTable;
                return reading;
            }
        }
        reading.bytes.clear();
        reading.error = ::GetLastError();
        return reading;
    }

    bool listNetworkAdapters(std::vector<NetworkAdapter>* adapters) override {
        return listWindowsAdapters(adapters);
    }

    // The DNS host name and the NetBIOS name together. A name the rule
    // refuses is refused before the call: the system would cut a long one
    // to a NetBIOS name that another machine may have, and takes control
    // characters in a NetBIOS name.
    bool SetComputerNameExA(ComputerNameFormat format, const char* name) override {
        if (checkComputerName(name) != NameFault::None) return false;
        return ::SetComputerNameExA(static_cast<COMPUTER_NAME_FORMAT>(format), name) != 0;
    }

    // The names the DNS host name change takes and that fit a NetBIOS name
    // whole.
    NameFault checkComputerName(std::string_view name) override {
        const NameFault fault = computerNameFault(name, true);
        if (fault != NameFault::None) ::SetLastError(ERROR_INVALID_PARAMETER);
        return fault;
    }

    bool GetComputerNameExA(ComputerNameFormat format, char* buffer, Dword* size) override {
        DWORD length = *size;
        if (!::GetComputerNameExA(static_cast<COMPUTER_NAME_FORMAT>(format), buffer, &length)) {
            return false;
        }
        *size = length;
        return true;
    }

    void SetLastError(Dword code) override { ::SetLastError(code); }
    Dword GetLastError() override { return ::GetLastError(); }

    std::string systemErrorText(Dword code) override {
        char buffer[256];
        const DWORD length =
            ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr,
                             code, 0, buffer, sizeof buffer, nullptr);
        return trimMessage(std::string_view(buffer, length));
    }

    bool isNtPlatform() override { return ntPlatform_; }

    NameChangeRoute nameChangeRoute() override { return NameChangeRoute::DnsAndNetbiosNames; }

    bool renameInHostsFile(const char*, const char*) override { return true; }

    bool OpenProcessToken(TokenHandle* token) override {
        HANDLE handle = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY,
                                &handle)) {
            return false;
        }
        *token = reinterpret_cast<TokenHandle>(handle);
        return true;
    }

    bool LookupPrivilegeValueA(const char* systemName, const char* name, Luid* luid) override {
        LUID value;
        if (!::LookupPrivilegeValueA(systemName, name, &value)) return false;
        luid->lowPart = value.LowPart;
        luid->highPart = value.HighPart;
        return true;
    }

    bool AdjustTokenPrivileges(TokenHandle token, bool disableAll, const TokenPrivileges& newState,
                               TokenPrivileges* previousState, Dword bufferLength,
                               Dword* returnLength) override {
        TOKEN_PRIVILEGES state;
        state.PrivilegeCount = newState.privilegeCount;
        state.Privileges[0].Luid.LowPart = newState.luid.lowPart;
        state.Privileges[0].Luid.HighPart = newState.luid.highPart;
        state.Privileges[0].Attributes = newState.attributes;
        TOKEN_PRIVILEGES previous;
        std::memset(&previous, 0, sizeof previous);
        DWORD length = 0;
        (void)bufferLength;  // the record below is the system's own size
        const BOOL result =
            ::AdjustTokenPrivileges(reinterpret_cast<HANDLE>(token), disableAll ? TRUE : FALSE,
                                    &state, sizeof previous, &previous, &length);
        if (previousState != nullptr) {
            previousState->privilegeCount = previous.PrivilegeCount;
            previousState->luid = {previous.Privileges[0].Luid.LowPart,
                                   previous.Privileges[0].Luid.HighPart};
            previousState->attributes = previous.Privileges[0].Attributes;
        }
        if (returnLength != nullptr) *returnLength = length;
        return result != 0;
    }

    bool CloseHandle(TokenHandle handle) override {
        return ::CloseHandle(reinterpret_cast<HANDLE>(handle)) != 0;
    }

    bool InitiateSystemShutdownA(const char* machineName, const char* message, Dword timeoutSeconds,
                                 int forceAppsClosed, int rebootAfterShutdown) override {
        return ::InitiateSystemShutdownA(const_cast<char*>(machineName), const_cast<char*>(message),
                                         timeoutSeconds, forceAppsClosed, rebootAfterShutdown) != 0;
    }

    int MessageBoxA(const char* text, const char* caption, unsigned type) override {
        return ::MessageBoxA(nullptr, text, caption, type);
    }

    int WSAStartup(std::uint16_t versionRequested) override {
        WSADATA data;
        return ::WSAStartup(versionRequested, &data);
    }

    int WSACleanup() override { return ::WSACleanup(); }

    bool gethostbyname(const char* name) override { return ::gethostbyname(name) != nullptr; }

    std::vector<std::string> commandLineArguments() override {
        std::vector<std::string> words = splitCommandLine(::GetCommandLineA());
        if (!words.empty()) words.erase(words.begin());  // the program's own path
        return words;
    }

    std::string programFileName() override {
        char path[MAX_PATH + 1] = {};
        const DWORD length = ::GetModuleFileNameA(nullptr, path, sizeof path);
        const std::string full(path, length < sizeof path ? length : 0);
        const auto last = full.find_last_of("\\:");
        return last == std::string::npos ? full : full.substr(last + 1);
    }

    void writeOutput(std::string_view bytes) override {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        std::fflush(stdout);
    }

    bool errorIsTerminal() override {
        const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
        DWORD mode = 0;
        return error != INVALID_HANDLE_VALUE && error != nullptr &&
               ::GetFileType(error) == FILE_TYPE_CHAR && ::GetConsoleMode(error, &mode);
    }

    void writeErrorOutput(std::string_view bytes) override {
        std::fwrite(bytes.data(), 1, bytes.size(), stderr);
        std::fflush(stderr);
    }

    int readInputByte() override {
        const int byte = std::fgetc(stdin);
        return byte == EOF ? -1 : byte;
    }

    bool equalIgnoringCase(std::string_view a, std::string_view b) override {
        return ::CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(),
                                static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size())) == CSTR_EQUAL;
    }

    bool isLeadByte(unsigned char byte) override { return ::IsDBCSLeadByte(byte) != 0; }

    EntryKind findEntry(const std::string& path) override {
        WIN32_FIND_DATAW found;
        const HANDLE search = ::FindFirstFileW(systemPath(path).c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return EntryKind::Missing;
        ::FindClose(search);
        return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::Directory
                                                                   : EntryKind::Present;
    }

    // Others may read the file meanwhile but not write it; another machine
    // may put a new file in its place meanwhile (delete sharing), so that a
    // reader never holds up a writer's replace. Only a file on a disk is
    // read: a device or a pipe cannot be opened as a database.
    ReadResult readWholeFile(const std::string& path, std::uint64_t sizeLimit,
                             std::string* contents) override {
        const HANDLE file = openForReading(path);
        if (file == INVALID_HANDLE_VALUE) return ReadResult::CannotOpen;
        const ReadResult result = readOpenFile(file, sizeLimit, contents);
        const DWORD error = ::GetLastError();
        ::CloseHandle(file);
        ::SetLastError(error);
        return result;
    }

    bool fileHolds(const std::string& path, TextPieces pieces) override {
        const HANDLE file = openForReading(path);
        if (file == INVALID_HANDLE_VALUE) return false;
        const bool same = openFileHolds(file, pieces);
        ::CloseHandle(file);
        return same;
    }

    bool readFileAfter(const std::string& path, std::string_view start, std::uint64_t sizeLimit,
                       std::string* rest) override {
        const HANDLE file = openForReading(path);
        if (file == INVALID_HANDLE_VALUE) return false;
        bool begins = ::GetFileType(file) == FILE_TYPE_DISK;
        const std::size_t had = rest->size();
        StartThenRest taken(start, sizeLimit, rest);
        begins = begins &&
                 readInParts(file, [&](std::string_view part) { return taken.take(part); }) &&
                 taken.startTaken();
        ::CloseHandle(file);
        if (!begins) rest->resize(had);
        return begins;
    }

    // Tried again after pauses that start at 1 ms and grow to 16 ms: a
    // lock on a share may not wake a waiter when it is let go, and a short
    // pause lets the next writer follow closely.
    LockResult lockFile(const std::string& lockPath, Dword timeoutMilliseconds,
                        FileLock* lock) override {
        const HANDLE file =
            ::CreateFileW(systemPath(lockPath).c_str(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return LockResult::Failed;
        const ULONGLONG deadline = ::GetTickCount64() + timeoutMilliseconds;
        for (DWORD pause = 1;; pause = pause < 16 ? pause * 2 : 16) {
            OVERLAPPED at;
            std::memset(&at, 0, sizeof at);
            if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                             &at)) {
                *lock = reinterpret_cast<FileLock>(file);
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

    void unlockFile(FileLock lock) override {
        if (lock == 0) return;
        const HANDLE file = reinterpret_cast<HANDLE>(lock);
        OVERLAPPED at;
        std::memset(&at, 0, sizeof at);
        ::UnlockFileEx(file, 0, 1, 0, &at);
        ::CloseHandle(file);
    }

    // A symbolic link or junction is followed by opening what it ends at and
    // asking for that file's own path.
    std::string finalPath(const std::string& path) override {
        const HANDLE file = ::CreateFileW(
            systemPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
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

    // The new file is made with the folder's inherited ACL. A file with the
    // read-only attribute is refused before anything is made; a file with
    // other hard links, or in a folder that refuses new files, is rewritten
    // in place.
    WriteResult writeFileBeside(const std::string& target, TextPieces contents,
                                std::string* temporaryPath) override {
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
            removeFile(name);
            ::SetLastError(error);
            return WriteResult::WriteFailed;
        }
        *temporaryPath = name;
        return WriteResult::Written;
    }

    // A rename, atomic for readers. ReplaceFileW would keep the replaced
    // file's ACL and streams, but Wine's moves the old file aside before it
    // moves the new one in, and a reader that comes in between finds no
    // file at all.
    // The file put in place is opened as readers open it, so that the next
    // writer may replace it while placedFileHolds reads it.
    bool replaceFile(const std::string& source, const std::string& target) override {
        letGoOfPlaced();
        if (!::MoveFileExW(systemPath(source).c_str(), systemPath(target).c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return false;
        }
        placed_ = openForReading(target);
        return true;
    }

    bool placedFileHolds(TextPieces pieces) override {
        LARGE_INTEGER start = {};
        return placed_ != INVALID_HANDLE_VALUE &&
               ::SetFilePointerEx(placed_, start, nullptr, FILE_BEGIN) &&
               openFileHolds(placed_, pieces);
    }

    // MOVEFILE_WRITE_THROUGH has made the replace reach the disk.
    bool settleReplace(const std::string&) override {
        letGoOfPlaced();
        return true;
    }

    bool isTransientSharingError(Dword code) override {
        return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ||
               code == ERROR_LOCK_VIOLATION;
    }

    bool removeFile(const std::string& path) override {
        return ::DeleteFileW(systemPath(path).c_str()) != 0;
    }

    void sleepMilliseconds(Dword milliseconds) override { ::Sleep(milliseconds); }

    std::uint64_t tickMilliseconds() override { return ::GetTickCount64(); }

    std::uint64_t randomSeed() override {
        LARGE_INTEGER counter;
        ::QueryPerformanceCounter(&counter);
        return static_cast<std::uint64_t>(counter.QuadPart) ^
               static_cast<std::uint64_t>(
                   std::chrono::system_clock::now().time_since_epoch().count());
    }

private:
    // Writes the pieces, flushes the file and closes it; 0 or the error.
    static DWORD writeAndClose(HANDLE file, TextPieces contents) {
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
        const HANDLE file =
            ::CreateFileW(systemPath(target).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return WriteResult::CannotCreate;
        const DWORD error = writeAndClose(file, contents);
        if (error == 0) return WriteResult::WrittenInPlace;
        ::SetLastError(error);
        return WriteResult::WriteFailed;
    }

    static DWORD linkCount(const std::string& path) {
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

    static bool openFileHolds(HANDLE file, TextPieces pieces) {
        LARGE_INTEGER size;
        PiecesMatcher expected(pieces);
        return ::GetFileType(file) == FILE_TYPE_DISK && ::GetFileSizeEx(file, &size) &&
               static_cast<std::uint64_t>(size.QuadPart) == totalSize(pieces) &&
               readInParts(file, [&](std::string_view part) { return expected.matchNext(part); }) &&
               expected.atEnd();
    }

    void letGoOfPlaced() {
        if (placed_ != INVALID_HANDLE_VALUE) ::CloseHandle(placed_);
        placed_ = INVALID_HANDLE_VALUE;
    }

    static HANDLE openForReading(const std::string& path) {
        return ::CreateFileW(systemPath(path).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    static ReadResult readOpenFile(HANDLE file, std::uint64_t sizeLimit, std::string* contents) {
        if (::GetFileType(file) != FILE_TYPE_DISK) {
            ::SetLastError(ERROR_INVALID_PARAMETER);
            return ReadResult::CannotOpen;
        }
        LARGE_INTEGER size;
        if (!::GetFileSizeEx(file, &size)) return ReadResult::CannotOpen;
        if (static_cast<std::uint64_t>(size.QuadPart) > sizeLimit) {
            ::SetLastError(ERROR_FILE_TOO_LARGE);
            return ReadResult::TooLarge;
        }
        contents->reserve(static_cast<std::size_t>(size.QuadPart) + kReadRoom);
        contents->assign(static_cast<std::size_t>(size.QuadPart), '\0');
        std::size_t done = 0;
        while (done < contents->size()) {
            const std::size_t left = contents->size() - done;
            const DWORD chunk = static_cast<DWORD>(left < 0x40000000u ? left : 0x40000000u);
            DWORD got = 0;
            if (!::ReadFile(file, contents->data() + done, chunk, &got, nullptr)) {
                return ReadResult::CannotOpen;
            }
            if (got == 0) break;  // the file shrank while it was read
            done += got;
        }
        contents->resize(done);
        return ReadResult::Read;
    }

    bool ntPlatform_;
    HANDLE placed_ = INVALID_HANDLE_VALUE;  // the file the last replaceFile put in place
};

}  // namespace

std::unique_ptr<SystemServices> makePlatformServices(int, char**) {
    return std::make_unique<WindowsServices>();
}

}  // namespace vorlane
