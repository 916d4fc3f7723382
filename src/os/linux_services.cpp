// SystemServices on Linux. The computer name is the host name, the system
// directory is "/" and its volume the root filesystem; last error codes are
// errno values.
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "os/error_text.h"
#include "os/hosts_file.h"
#include "os/linux_system_bus.h"
#include "os/name_rule.h"
#include "os/system_services.h"

namespace vorlane {

namespace {

constexpr const char* kHostnameFile = "/etc/hostname";
constexpr const char* kHostsFile = "/etc/hosts";
constexpr std::uint64_t kHostsFileLimit = std::uint64_t{64} << 20;

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool writeAll(int fd, TextPieces pieces) {
    return std::all_of(pieces.begin(), pieces.end(),
                       [fd](std::string_view piece) { return writeAll(fd, piece); });
}

// Writes the whole text into the file at path, in place, and flushes it:
// for a file that cannot be replaced by a new one. The space is asked for
// first, so that a full disk leaves the file as it was; after that a failure
// (or a crash) can leave it part old, part new.
WriteResult rewriteInPlace(const char* path, TextPieces text, int* error) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        *error = errno;
        return *error == EROFS ? WriteResult::ReadOnly : WriteResult::CannotCreate;
    }
    const auto size = static_cast<off_t>(totalSize(text));
    struct stat info;
    WriteResult result = WriteResult::WrittenInPlace;
    *error = 0;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = errno != 0 ? errno : EINVAL;
        result = WriteResult::CannotCreate;
    } else if ((size > info.st_size && ::fallocate(fd, 0, 0, size) != 0 && errno != EOPNOTSUPP) ||
               !writeAll(fd, text) || ::ftruncate(fd, size) != 0 || ::fsync(fd) != 0) {
        *error = errno;
        result = WriteResult::WriteFailed;
    }
    if (::close(fd) != 0 && *error == 0) {
        *error = errno;
        result = WriteResult::WriteFailed;
    }
    return result;
}

// True when path is a mount point of its own (a file bind-mounted in a
// container): a rename onto it is refused.
bool isMountRoot(const char* path) {
    struct statx info;
    return ::statx(AT_FDCWD, path, 0, STATX_BASIC_STATS, &info) == 0 &&
           (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
           (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// Gives the open file fd every extended attribute of the file at from, the
// ACL among them (system.posix_acl_access). Returns 0 or an errno value.
int copyAttributes(const char* from, int fd) {
    ssize_t size = ::listxattr(from, nullptr, 0);
    if (size <= 0) return size == 0 || errno == ENOTSUP ? 0 : errno;
    std::string names(static_cast<std::size_t>(size), '\0');
    size = ::listxattr(from, names.data(), names.size());
    if (size < 0) return errno;
    names.resize(static_cast<std::size_t>(size));
    std::string value;
    for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
        const char* name = names.c_str() + at;
        const ssize_t length = ::getxattr(from, name, nullptr, 0);
        if (length < 0) return errno;
        value.resize(static_cast<std::size_t>(length));
        if (::getxattr(from, name, value.data(), value.size()) != length ||
            ::fsetxattr(fd, name, value.data(), value.size(), 0) != 0) {
            return errno != 0 ? errno : EAGAIN;
        }
    }
    return 0;
}

// Gives the new file fd what the file at target is protected by: owner and
// group, extended attributes and ACL, then the mode (last, as changing the
// owner clears set-user-ID bits). Returns 0 or an errno value.
int carryProtections(const char* target, const struct stat& existing, int fd) {
    if ((existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
        ::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        return errno;
    }
    if (const int error = copyAttributes(target, fd); error != 0) return error;
    return ::fchmod(fd, existing.st_mode & 07777) == 0 ? 0 : errno;
}

std::string directoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Makes a rename in directory reach the disk.
int syncDirectory(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// How a file is opened to be read: never as a terminal, and without waiting
// on a FIFO, which then fails as no regular file.
constexpr int kOpenForReading = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// Reads the open file fd a part at a time and gives each part to take, until
// the end of the file, a read error, or take returns false. True when the
// end was reached.
template <typename Take>
bool readInParts(int fd, Take take) {
    char part[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, part, sizeof part);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return got == 0;
        if (!take(std::string_view(part, static_cast<std::size_t>(got)))) return false;
    }
}

// Asks for the memory of a large buffer in 2 MiB pages, where the system
// offers them, before it is first touched: a 20 MB file then costs ten page
// faults instead of five thousand, which is most of the time its reading takes.
void preferLargePages(char* buffer, std::size_t size) {
    constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer);
    const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t end = (begin + size) & ~(kLargePage - 1);
    if (first < end) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

// Gives a large buffer all its memory in one call, before it is first
// touched: for a 2 MB file that spares five hundred page faults, a quarter
// of what its reading takes. Kernels before 5.14 refuse, and the pages then
// come one fault at a time as before.
void populateBuffer(char* buffer, std::size_t size) {
    constexpr std::uintptr_t kPage = 4096;
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer);
    const std::uintptr_t first = (begin + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t end = (begin + size) & ~(kPage - 1);
    if (first < end) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}

// While it lives, SIGALRM comes after first milliseconds and then every
// `every` milliseconds, and interrupts a blocking call instead of being
// restarted by it. The former handler and timer are put back at the end.
class AlarmAfter {
public:
    AlarmAfter(Dword first, Dword every) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = [](int) {};
        ::sigemptyset(&action.sa_mask);
        ::sigaction(SIGALRM, &action, &former_);
        struct itimerval timer;
        timer.it_value = asTimeval(first);
        timer.it_interval = asTimeval(every);
        ::setitimer(ITIMER_REAL, &timer, &formerTimer_);
    }
    ~AlarmAfter() {
        ::setitimer(ITIMER_REAL, &formerTimer_, nullptr);
        ::sigaction(SIGALRM, &former_, nullptr);
    }
    AlarmAfter(const AlarmAfter&) = delete;
    AlarmAfter& operator=(const AlarmAfter&) = delete;

private:
    static struct timeval asTimeval(Dword milliseconds) {
        return {static_cast<time_t>(milliseconds / 1000),
                static_cast<suseconds_t>(milliseconds % 1000) * 1000};
    }

    struct sigaction former_;
    struct itimerval formerTimer_;
};

// A small sysfs file's whole text into *text; false with errno set when it
// cannot be read.
bool readSmallFile(const std::string& path, std::string* text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    char buffer[4096];
    text->clear();
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return false;
        }
        if (got == 0) break;
        text->append(buffer, static_cast<std::size_t>(got));
        if (text->size() > 65536) break;  // no sysfs attribute is this long
    }
    ::close(fd);
    return true;
}

bool pathExists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// "aa:bb:cc:dd:ee:ff" (with its line feed) as raw bytes; empty when malformed.
std::string parseHardwareAddress(std::string_view text) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    std::string bytes;
    const auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t at = 0; at < text.size(); at += 3) {
        if (text.size() - at < 2 || (text.size() - at > 2 && text[at + 2] != ':')) return {};
        const int high = hex(text[at]);
        const int low = hex(text[at + 1]);
        if (high < 0 || low < 0) return {};
        bytes += static_cast<char>(high << 4 | low);
    }
    return bytes;
}

// Sorts a /sys/class/net entry by its link type (ARPHRD_*) and the
// directories that bridges, bonds, tun/tap devices and wireless adapters have.
NetworkAdapter::Kind adapterKind(const std::string& directory, long type) {
    constexpr long kEther = 1;       // ARPHRD_ETHER
    constexpr long kLoopback = 772;  // ARPHRD_LOOPBACK
    if (type == kLoopback) return NetworkAdapter::Kind::Loopback;
    // ARPHRD_TUNNEL, TUNNEL6, SIT, IPGRE and IP6GRE; every other type that
    // is not Ethernet (tun and WireGuard are ARPHRD_NONE) is some other link.
    if (type != kEther) {
        const bool tunnel = type == 768 || type == 769 || type == 776 || type == 778 || type == 823;
        return tunnel ? NetworkAdapter::Kind::Tunnel : NetworkAdapter::Kind::Other;
    }
    if (pathExists(directory + "/bridge")) return NetworkAdapter::Kind::Bridge;
    if (pathExists(directory + "/bonding")) return NetworkAdapter::Kind::Bond;
    if (pathExists(directory + "/tun_flags")) return NetworkAdapter::Kind::Tunnel;
    if (pathExists(directory + "/wireless") || pathExists(directory + "/phy80211")) {
        return NetworkAdapter::Kind::Wireless;
    }
    return NetworkAdapter::Kind::Ethernet;
}

mode_t creationMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

class LinuxServices final : public SystemServices {
public:
    LinuxServices(int argc, char** argv) : arguments_(argv + 1, argv + argc) {}
    ~LinuxServices() override { letGoOfReplaced(); }
    LinuxServices(const LinuxServices&) = delete;
    LinuxServices& operator=(const LinuxServices&) = delete;

    Dword GetWindowsDirectoryA(char* buffer, Dword size) override {
        if (size < 2) return fail(ERANGE), 0;
        buffer[0] = '/';
        buffer[1] = '\0';
        return 1;
    }

    // The serial number is the first 32-bit word of the root filesystem's ID.
    // The root path is not looked at: there is one root.
    bool GetVolumeInformationA(const char*, Dword* serialNumber, Dword* maximumComponentLength,
                               Dword* fileSystemFlags) override {
        struct statfs info;
        if (::statfs("/", &info) != 0) return fail(errno);
        Dword word = 0;
        static_assert(sizeof info.f_fsid >= sizeof word);
        std::memcpy(&word, &info.f_fsid, sizeof word);
        *serialNumber = word;
        *maximumComponentLength = static_cast<Dword>(info.f_namelen);
        *fileSystemFlags = 0;
        return true;
    }

    // The kernel's texts of the firmware's system information.
    FirmwareReading readSystemFirmware(FirmwareField field) override {
        FirmwareReading reading;
        reading.source = field == FirmwareField::SerialNumber ? "/sys/class/dmi/id/product_serial"
                                                              : "/sys/class/dmi/id/product_uuid";
        if (readSmallFile(reading.source, &reading.bytes)) {
            reading.form = FirmwareReading::Form::KernelText;
        } else {
            reading.error = static_cast<Dword>(errno);
            reading.bytes.clear();
        }
        return reading;
    }

    bool listNetworkAdapters(std::vector<NetworkAdapter>* adapters) override {
        static constexpr const char* kNet = "/sys/class/net";
        DIR* directory = ::opendir(kNet);
        if (directory == nullptr) return fail(errno);
        adapters->clear();
        while (const struct dirent* entry = ::readdir(directory)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            const std::string path = std::string(kNet) + "/" + name;
            std::string index, type, address;
            // An adapter that goes away meanwhile is left out.
            if (!readSmallFile(path + "/ifindex", &index) ||
                !readSmallFile(path + "/type", &type)) {
                continue;
            }
            readSmallFile(path + "/address", &address);
            NetworkAdapter adapter;
            adapter.index = static_cast<Dword>(std::strtoul(index.c_str(), nullptr, 10));
            adapter.kind = adapterKind(path, std::strtol(type.c_str(), nullptr, 10));
            adapter.name = name;
            adapter.address = parseHardwareAddress(address);
            adapters->push_back(std::move(adapter));
        }
        ::closedir(directory);
        return true;
    }

    // Makes the name the static and the running host name. Where
    // systemd-hostnamed runs, the name is its to change: written behind its
    // back, its properties and change signals would go stale. It sets the
    // running name with the static one, so the second call changes nothing
    // that the first has not. Elsewhere /etc/hostname is written and the
    // running name set here, both or neither.
    bool SetComputerNameExA(ComputerNameFormat, const char* name) override {
        // The rule is narrower than hostnamed's own: hostnamed takes every
        // name that passes it, and a name is refused alike on either way.
        if (checkComputerName(name) != NameFault::None) return false;
        const BusOutcome set = setHostnameThroughHostnamed(name);
        switch (set.result) {
            case BusOutcome::Result::Done:
                return true;
            case BusOutcome::Result::NoService:
                return setHostNameInFiles(name);
            case BusOutcome::Result::Failed:
                break;
        }
        return failWithText(set.errorCode, set.errorText);
    }

    bool GetComputerNameExA(ComputerNameFormat, char* buffer, Dword* size) override {
        char name[256] = {};
        if (::gethostname(name, sizeof name - 1) != 0) return fail(errno);
        const std::size_t length = std::strlen(name);
        if (length >= *size) {
            *size = static_cast<Dword>(length + 1);
            return fail(ERANGE);
        }
        std::memcpy(buffer, name, length + 1);
        *size = static_cast<Dword>(length);
        return true;
    }

    // A host name here: 1 to 15 letters, digits and "-", no "-" at either
    // end, not all digits.
    NameFault checkComputerName(std::string_view name) override {
        const NameFault fault = computerNameFault(name, false);
        if (fault != NameFault::None) fail(EINVAL);
        return fault;
    }

    void SetLastError(Dword code) override {
        lastError_ = code;
        lastErrorText_.clear();
    }
    Dword GetLastError() override { return lastError_; }

    std::string systemErrorText(Dword code) override {
        if (code == lastError_ && !lastErrorText_.empty()) return trimMessage(lastErrorText_);
        return trimMessage(std::strerror(static_cast<int>(code)));
    }

    bool isNtPlatform() override { return false; }

    // As SetComputerNameExA decides: hostnamed unless there is no bus or the
    // bus neither has hostnamed nor can start it.
    NameChangeRoute nameChangeRoute() override {
        return hostnamedReachable() ? NameChangeRoute::Hostnamed : NameChangeRoute::HostnameFile;
    }

    bool renameInHostsFile(const char* oldName, const char* newName) override {
        std::string text;
        if (readWholeFile(kHostsFile, kHostsFileLimit, &text) != ReadResult::Read) {
            return lastError_ == ENOENT;  // no file gives the old name
        }
        const auto updated = hostsFileWithNewName(text, oldName, newName);
        if (!updated) return true;
        SystemFileUpdate update = systemFileUpdate(kHostsFile, *updated);
        return writeBeside(update) && putInPlace(update);
    }

    // Privileges belong to the NT family; the logic never asks for them here.
    bool OpenProcessToken(TokenHandle*) override { return fail(ENOSYS); }
    bool LookupPrivilegeValueA(const char*, const char*, Luid*) override { return fail(ENOSYS); }
    bool AdjustTokenPrivileges(TokenHandle, bool, const TokenPrivileges&, TokenPrivileges*, Dword,
                               Dword*) override {
        return fail(ENOSYS);
    }
    bool CloseHandle(TokenHandle) override { return fail(ENOSYS); }

    // The restart goes to logind over the system bus: the message to every
    // logged-in user, then a reboot timeoutSeconds ahead. Where the bus or
    // logind refuses, the D-Bus error's message is the error text.
    bool InitiateSystemShutdownA(const char*, const char* message, Dword timeoutSeconds, int,
                                 int) override {
        const BusOutcome scheduled = scheduleRebootThroughLogind(message, timeoutSeconds);
        if (scheduled.result == BusOutcome::Result::Done) return true;
        return failWithText(scheduled.errorCode, scheduled.errorText);
    }

    // There is no message box on a console: the text goes to standard output.
    int MessageBoxA(const char* text, const char*, unsigned) override {
        writeOutput(text);
        writeOutput("\r\n");
        return 1;
    }

    // The resolver needs no start or stop.
    int WSAStartup(std::uint16_t) override { return 0; }
    int WSACleanup() override { return 0; }

    bool gethostbyname(const char* name) override {
        struct addrinfo hints;
        std::memset(&hints, 0, sizeof hints);
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        struct addrinfo* found = nullptr;
        if (::getaddrinfo(name, nullptr, &hints, &found) != 0) return false;
        ::freeaddrinfo(found);
        return true;
    }

    std::vector<std::string> commandLineArguments() override { return arguments_; }

    std::string programFileName() override {
        char path[4096];
        const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
        if (length <= 0) return "vorlane";
        const std::string full(path, static_cast<std::size_t>(length));
        return full.substr(full.find_last_of('/') + 1);
    }

    void writeOutput(std::string_view bytes) override { writeAll(STDOUT_FILENO, bytes); }

    bool errorIsTerminal() override { return ::isatty(STDERR_FILENO) == 1; }

    void writeErrorOutput(std::string_view bytes) override { writeAll(STDERR_FILENO, bytes); }

    int readInputByte() override {
        unsigned char byte = 0;
        for (;;) {
            const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
            if (got == 1) return byte;
            if (got < 0 && errno == EINTR) continue;
            return -1;
        }
    }

    bool equalIgnoringCase(std::string_view a, std::string_view b) override {
        return equalIgnoringAsciiCase(a, b);
    }

    bool isLeadByte(unsigned char) override { return false; }

    EntryKind findEntry(const std::string& path) override {
        struct stat info;
        if (::stat(path.c_str(), &info) != 0) return fail(errno), EntryKind::Missing;
        return S_ISDIR(info.st_mode) ? EntryKind::Directory : EntryKind::Present;
    }

    // Only a regular file is read. Anything else is refused before it is
    // opened, since opening a device can have effects of its own; the open
    // does not block, in case a FIFO took the file's place in between.
    ReadResult readWholeFile(const std::string& path, std::uint64_t sizeLimit,
                             std::string* contents) override {
        struct stat info;
        if (::stat(path.c_str(), &info) != 0) return fail(errno), ReadResult::CannotOpen;
        if (!S_ISREG(info.st_mode)) return fail(EINVAL), ReadResult::CannotOpen;
        const int fd = ::open(path.c_str(), kOpenForReading);
        if (fd < 0) return fail(errno), ReadResult::CannotOpen;
        const ReadResult result = readOpenFile(fd, sizeLimit, contents);
        ::close(fd);
        return result;
    }

    bool fileHolds(const std::string& path, TextPieces pieces) override {
        const int fd = ::open(path.c_str(), kOpenForReading);
        if (fd < 0) return fail(errno);
        const bool same = openFileHolds(fd, pieces);
        ::close(fd);
        return same;
    }

    bool readFileAfter(const std::string& path, std::string_view start, std::uint64_t sizeLimit,
                       std::string* rest) override {
        const int fd = ::open(path.c_str(), kOpenForReading);
        if (fd < 0) return fail(errno);
        struct stat info;
        bool begins = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
        const std::size_t had = rest->size();
        StartThenRest taken(start, sizeLimit, rest);
        begins = begins &&
                 readInParts(fd, [&](std::string_view part) { return taken.take(part); }) &&
                 taken.startTaken();
        ::close(fd);
        if (!begins) rest->resize(had);
        return begins;
    }

    // The wait is the kernel's: a waiter wakes as soon as the lock is let
    // go. An interval timer breaks the wait off at the deadline, and again
    // every 50 ms after it in case its first signal came before the wait.
    LockResult lockFile(const std::string& lockPath, Dword timeoutMilliseconds,
                        FileLock* lock) override {
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) return fail(errno), LockResult::Failed;
        struct flock range;
        std::memset(&range, 0, sizeof range);
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = 0;
        range.l_len = 1;
        int result = ::fcntl(fd, F_OFD_SETLK, &range);
        if (result != 0 && (errno == EAGAIN || errno == EACCES) && timeoutMilliseconds != 0) {
            const std::uint64_t deadline = tickMilliseconds() + timeoutMilliseconds;
            const AlarmAfter alarm(timeoutMilliseconds, 50);
            do {
                result = ::fcntl(fd, F_OFD_SETLKW, &range);
            } while (result != 0 && errno == EINTR && tickMilliseconds() < deadline);
        }
        if (result != 0) {
            const int error = errno;
            ::close(fd);
            fail(error);
            return (error == EAGAIN || error == EACCES || error == EINTR) ? LockResult::Busy
                                                                          : LockResult::Failed;
        }
        *lock = static_cast<FileLock>(fd) + 1;
        return LockResult::Taken;
    }

    // Closing the last descriptor of the open file releases its lock.
    void unlockFile(FileLock lock) override {
        if (lock != 0) ::close(static_cast<int>(lock - 1));
    }

    std::string finalPath(const std::string& path) override {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) == nullptr) return path;
        return resolved;
    }

    WriteResult writeFileBeside(const std::string& target, TextPieces contents,
                                std::string* temporaryPath) override {
        struct stat existing;
        const bool exists = ::stat(target.c_str(), &existing) == 0;
        int error = 0;
        if (exists) {
            if ((existing.st_mode & 0222) == 0) return fail(EACCES), WriteResult::ReadOnly;
            // A new file would split the links, and none can be renamed onto
            // a mount point.
            if (existing.st_nlink > 1 || isMountRoot(target.c_str())) {
                return inPlace(target, contents);
            }
        }
        std::string name = target + ".XXXXXX";
        // mkostemp creates the file with O_EXCL: never through a name or link
        // that is already there.
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            error = errno;
            // The folder refuses new files, but the file may still be written.
            if (exists && (error == EACCES || error == EPERM || error == EROFS)) {
                return inPlace(target, contents);
            }
            return fail(error), WriteResult::CannotCreate;
        }
        if (exists) {
            // What the new file cannot be given, the file keeps when it is
            // rewritten in place (an owner only root may give away; an
            // attribute this filesystem or user may not set).
            if (carryProtections(target.c_str(), existing, fd) != 0) {
                ::close(fd);
                ::unlink(name.c_str());
                return inPlace(target, contents);
            }
        } else if (::fchmod(fd, creationMode()) != 0) {
            error = errno;
        }
        WriteResult result = error == 0 ? WriteResult::Written : WriteResult::CannotCreate;
        if (error == 0 && (!writeAll(fd, contents) || ::fsync(fd) != 0)) {
            error = errno;
            result = WriteResult::WriteFailed;
        }
        if (::close(fd) != 0 && error == 0) {
            error = errno;
            result = WriteResult::WriteFailed;
        }
        if (error != 0) {
            ::unlink(name.c_str());
            return fail(error), result;
        }
        *temporaryPath = name;
        return WriteResult::Written;
    }

    // The file replaced is held open until settleReplace: freeing its blocks
    // (with a trim on a disk mounted with discard) then happens there, after
    // the lock, instead of inside the rename. The file put in place is held
    // from before the rename, so placedFileHolds reads that very file.
    bool replaceFile(const std::string& source, const std::string& target) override {
        letGoOfReplaced();
        replaced_ = ::open(target.c_str(), kOpenForReading);
        placed_ = ::open(source.c_str(), kOpenForReading);
        if (placed_ >= 0 && ::rename(source.c_str(), target.c_str()) == 0) return true;
        const int error = errno;
        letGoOfReplaced();
        return fail(error);
    }

    bool placedFileHolds(TextPieces pieces) override {
        return placed_ >= 0 && ::lseek(placed_, 0, SEEK_SET) == 0 &&
               openFileHolds(placed_, pieces);
    }

    bool settleReplace(const std::string& target) override {
        const int error = syncDirectory(directoryOf(target));
        letGoOfReplaced();
        return error == 0 ? true : fail(error);
    }

    bool isTransientSharingError(Dword) override { return false; }

    bool removeFile(const std::string& path) override {
        return ::unlink(path.c_str()) == 0 ? true : fail(errno);
    }

    void sleepMilliseconds(Dword milliseconds) override {
        struct timespec wait = {static_cast<time_t>(milliseconds / 1000),
                                static_cast<long>(milliseconds % 1000) * 1000000L};
        while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
        }
    }

    std::uint64_t tickMilliseconds() override {
        struct timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
               static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    }

    std::uint64_t randomSeed() override {
        std::random_device entropy;
        return (static_cast<std::uint64_t>(entropy()) << 32) ^ entropy();
    }

private:
    // The host name in /etc/hostname and as the running name, where no
    // hostnamed owns it. The file is written beside its place first, and the
    // running name is put back when the file cannot be replaced.
    bool setHostNameInFiles(const char* name) {
        SystemFileUpdate update = systemFileUpdate(kHostnameFile, std::string(name) + "\n");
        if (!writeBeside(update)) return false;
        // Readable by all, whatever the umask, as every program reads it.
        if (!update.existed && !update.inPlace) ::chmod(update.temporary.c_str(), 0644);
        char previous[256] = {};
        ::gethostname(previous, sizeof previous - 1);
        if (::sethostname(name, std::strlen(name)) != 0) {
            const int error = errno;
            discard(update);
            return fail(error);
        }
        if (!putInPlace(update)) {
            ::sethostname(previous, std::strlen(previous));
            return false;
        }
        return true;
    }

    // A system file's new text, written beside the file it ends at (links
    // followed; with its protections, flushed) and then renamed over it, so
    // that a failure before the rename leaves the file as it was. Where no
    // file can be made beside it (a mount point, a read-only /etc with the
    // file mounted writable), it is rewritten in place at once, and its
    // former text is kept to be put back. Every system file goes this way.
    struct SystemFileUpdate {
        std::string path;
        std::string text;
        bool existed = false;
        std::string former;     // the text before, for a rewrite in place
        std::string temporary;  // beside path, once written
        bool inPlace = false;   // written in place: nothing left to rename
    };

    SystemFileUpdate systemFileUpdate(const char* path, std::string text) {
        SystemFileUpdate update;
        update.path = finalPath(path);
        update.text = std::move(text);
        update.existed = ::access(update.path.c_str(), F_OK) == 0;
        if (update.existed) readWholeFile(update.path, 1 << 20, &update.former);
        return update;
    }

    bool writeBeside(SystemFileUpdate& update) {
        const std::string_view pieces[] = {update.text};
        const WriteResult written = writeFileBeside(update.path, pieces, &update.temporary);
        update.inPlace = written == WriteResult::WrittenInPlace;
        return written == WriteResult::Written || update.inPlace;
    }

    // Where the file is a mount point, as in containers, no rename can
    // replace it: it is rewritten in place.
    bool putInPlace(SystemFileUpdate& update) {
        if (update.inPlace) return true;
        if (::rename(update.temporary.c_str(), update.path.c_str()) == 0) return true;
        int error = errno;
        discard(update);
        const std::string_view pieces[] = {update.text};
        if (error == EBUSY || error == EXDEV) rewriteInPlace(update.path.c_str(), pieces, &error);
        return error == 0 ? true : fail(error);
    }

    // Undoes writeBeside: the new file goes, or the former text comes back.
    void discard(SystemFileUpdate& update) {
        if (update.inPlace) {
            const std::string_view former[] = {update.former};
            int ignored = 0;
            rewriteInPlace(update.path.c_str(), former, &ignored);
        }
        if (!update.temporary.empty()) ::unlink(update.temporary.c_str());
        update.temporary.clear();
    }

    ReadResult readOpenFile(int fd, std::uint64_t sizeLimit, std::string* contents) {
        struct stat info;
        if (::fstat(fd, &info) != 0) return fail(errno), ReadResult::CannotOpen;
        if (!S_ISREG(info.st_mode)) return fail(EINVAL), ReadResult::CannotOpen;
        const auto size = static_cast<std::uint64_t>(info.st_size);
        if (size > sizeLimit) return fail(EFBIG), ReadResult::TooLarge;
        contents->clear();
        contents->reserve(static_cast<std::size_t>(size) + kReadRoom);
        preferLargePages(contents->data(), contents->capacity());
        populateBuffer(contents->data(), contents->capacity());
        contents->resize(static_cast<std::size_t>(size));
        std::size_t done = 0;
        while (done < contents->size()) {
            const ssize_t got = ::read(fd, contents->data() + done, contents->size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return fail(errno), ReadResult::CannotOpen;
            if (got == 0) break;  // the file shrank while it was read
            done += static_cast<std::size_t>(got);
        }
        contents->resize(done);
        return ReadResult::Read;
    }

    bool fail(int code) { return failWithText(code, ""); }

    WriteResult inPlace(const std::string& target, TextPieces contents) {
        int error = 0;
        const WriteResult result = rewriteInPlace(target.c_str(), contents, &error);
        if (error != 0) fail(error);
        return result;
    }

    // Fails with an errno value and, where the failure came with a message of
    // its own (a D-Bus error), that message as the code's text.
    bool failWithText(int code, std::string text) {
        lastError_ = static_cast<Dword>(code);
        lastErrorText_ = std::move(text);
        return false;
    }

    void letGoOfReplaced() {
        if (replaced_ >= 0) ::close(replaced_);
        if (placed_ >= 0) ::close(placed_);
        replaced_ = placed_ = -1;
    }

    bool openFileHolds(int fd, TextPieces pieces) {
        struct stat info;
        if (::fstat(fd, &info) != 0) return fail(errno);
        PiecesMatcher expected(pieces);
        return S_ISREG(info.st_mode) &&
               static_cast<std::uint64_t>(info.st_size) == totalSize(pieces) &&
               readInParts(fd, [&](std::string_view part) { return expected.matchNext(part); }) &&
               expected.atEnd();
    }

    std::vector<std::string> arguments_;
    Dword lastError_ = 0;
    std::string lastErrorText_;
    // The files the last replaceFile replaced and put in place, until settleReplace.
    int replaced_ = -1;
    int placed_ = -1;
};

}  // namespace

std::unique_ptr<SystemServices> makePlatformServices(int argc, char** argv) {
    return std::make_unique<LinuxServices>(argc, argv);
}

}  // namespace vorlane
