// SystemServices on Linux. The computer name is the host name, the system
// directory is "/" and its volume the root filesystem; last error codes are
// errno values.
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
#include <vector>

#include "os/error_text.h"
#include "os/hosts_file.h"
#include "os/linux_resolver.h"
#include "os/linux_system_bus.h"
#include "os/name_rule.h"
#include "os/posix_file_store.h"
#include "os/system_services.h"

namespace vorlane {

namespace {

constexpr const char* kHostnameFile = "/etc/hostname";
constexpr const char* kHostsFile = "/etc/hosts";
constexpr std::uint64_t kHostsFileLimit = std::uint64_t{64} << 20;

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

class LinuxServices final : public SystemServices {
public:
    LinuxServices(int argc, char** argv) : arguments_(argv + 1, argv + argc) {}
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

    // The static host name is read from /etc/hostname, which is where
    // hostnamed keeps it too: asking hostnamed would load libsystemd into
    // every run for the same text.
    MachineNames readMachineNames() override {
        MachineNames names;
        char running[256] = {};
        if (::gethostname(running, sizeof running - 1) == 0) names.active = running;
        std::string text;
        if (files_.readWholeFile(kHostnameFile, 4096, &text) == ReadResult::Read) {
            const std::string stored = staticHostName(text);
            if (!stored.empty() && stored != names.active) names.pending = stored;
        }
        return names;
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

    // Where hostnamed takes the change, only it can tell (its policy may ask
    // for a password). Elsewhere the change goes as setHostNameInFiles does:
    // /etc/hostname must be writable, and sethostname needs CAP_SYS_ADMIN.
    bool mayChangeComputerName() override {
        if (hostnamedReachable()) return true;
        if (const int error = hostnameFileRefusal(); error != 0) return fail(error);
        if (!hasCapability(CAP_SYS_ADMIN)) return fail(EPERM);
        return true;
    }

    bool renameInHostsFile(const char* oldName, const char* newName) override {
        std::string text;
        if (files_.readWholeFile(kHostsFile, kHostsFileLimit, &text) != ReadResult::Read) {
            // No file gives the old name.
            return files_.lastErrorCode() == ENOENT
                       ? true
                       : fail(static_cast<int>(files_.lastErrorCode()));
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
    // The notice as lines on standard output, its line breaks made LF.
    int MessageBoxA(const char* text, const char*, unsigned) override {
        std::string lines = text;
        for (std::size_t at = lines.find("\r\n"); at != std::string::npos;
             at = lines.find("\r\n", at)) {
            lines.erase(at, 1);
        }
        writeOutput(lines + "\n");
        return 1;
    }

    // The resolver needs no start or stop.
    int WSAStartup(std::uint16_t) override { return 0; }
    int WSACleanup() override { return 0; }

    NameLookup lookUpName(const char* name) override { return lookUpHost(name); }

    NameLookup lookUpOwnName(const char* name) override { return answerToOwnName(name); }

    std::vector<std::string> commandLineArguments() override { return arguments_; }

    std::string programFileName() override {
        char path[4096];
        const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
        if (length <= 0) return "vorlane";
        const std::string full(path, static_cast<std::size_t>(length));
        return full.substr(full.find_last_of('/') + 1);
    }

    void writeOutput(std::string_view bytes) override { writeAll(STDOUT_FILENO, bytes); }

    std::string_view lineEnd() override { return "\n"; }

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

    FileStore& fileStore() override { return files_; }

    std::uint64_t randomSeed() override {
        std::random_device entropy;
        return (static_cast<std::uint64_t>(entropy()) << 32) ^ entropy();
    }

    std::string environmentVariable(const char* name) override {
        const char* value = ::getenv(name);
        return value == nullptr ? std::string() : std::string(value);
    }

private:
    // The errno value writing /etc/hostname would fail with, as writeBeside
    // and the rewrite in place it falls back on would meet it: a file
    // without write permission bits is refused; else a new file is made in
    // its folder or, where the folder refuses that, the file is written in
    // place. 0 where either can be done.
    int hostnameFileRefusal() {
        const std::string path = files_.finalPath(kHostnameFile);
        const std::string folder = path.substr(0, path.find_last_of('/') + 1);
        const bool folderWritable = ::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0;
        const int folderError = errno;
        struct stat info;
        if (::stat(path.c_str(), &info) != 0) return folderWritable ? 0 : folderError;
        if ((info.st_mode & 0222) == 0) return EACCES;
        if (folderWritable || ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return 0;
        return errno;
    }

    // True when the capability is in this process's effective set.
    static bool hasCapability(int capability) {
        struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
        struct __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        if (::syscall(SYS_capget, &header, data) != 0) return true;  // only trying tells
        return (data[capability / 32].effective & (1U << (capability % 32))) != 0;
    }

    // The host name in /etc/hostname and as the running name, where no
    // hostnamed owns it. The file is written beside its place first, and the
    // running name is put back when the file cannot be replaced.
    bool setHostNameInFiles(const char* name) {
        SystemFileUpdate update = systemFileUpdate(kHostnameFile, std::string(name) + "\n");
        if (!writeBeside(update)) return false;
        // Readable by all, whatever the umask, as every program reads it.
        if (!update.existed && update.next) ::chmod(update.next->temporaryPath().c_str(), 0644);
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
        std::string former;                      // the text before, for a rewrite in place
        std::unique_ptr<PosixReplacement> next;  // beside path, once written
        bool inPlace = false;                    // written in place: nothing left to rename
    };

    SystemFileUpdate systemFileUpdate(const char* path, std::string text) {
        SystemFileUpdate update;
        update.path = files_.finalPath(path);
        update.text = std::move(text);
        update.existed = ::access(update.path.c_str(), F_OK) == 0;
        if (update.existed) files_.readWholeFile(update.path, 1 << 20, &update.former);
        return update;
    }

    bool writeBeside(SystemFileUpdate& update) {
        const std::string_view pieces[] = {update.text};
        const WriteResult written = files_.writeBeside(update.path, pieces, &update.next);
        update.inPlace = written == WriteResult::WrittenInPlace;
        if (written == WriteResult::Written || update.inPlace) return true;
        return fail(static_cast<int>(files_.lastErrorCode()));
    }

    // Where the file is a mount point, as in containers, no rename can
    // replace it: it is rewritten in place.
    bool putInPlace(SystemFileUpdate& update) {
        if (update.inPlace) return true;
        if (update.next->putInPlace()) {
            update.next.reset();
            return true;
        }
        int error = static_cast<int>(files_.lastErrorCode());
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
        update.next.reset();
    }

    // The first line of /etc/hostname that is not blank or a comment, as
    // hostnamed reads it.
    static std::string staticHostName(std::string_view text) {
        while (!text.empty()) {
            const std::size_t end = std::min(text.find('\n'), text.size());
            std::string_view line = text.substr(0, end);
            text.remove_prefix(std::min(end + 1, text.size()));
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
                line.remove_prefix(1);
            }
            while (!line.empty() &&
                   (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
                line.remove_suffix(1);
            }
            if (!line.empty() && line.front() != '#') return std::string(line);
        }
        return {};
    }

    bool fail(int code) { return failWithText(code, ""); }

    // Fails with an errno value and, where the failure came with a message of
    // its own (a D-Bus error), that message as the code's text.
    bool failWithText(int code, std::string text) {
        lastError_ = static_cast<Dword>(code);
        lastErrorText_ = std::move(text);
        return false;
    }

    std::vector<std::string> arguments_;
    Dword lastError_ = 0;
    std::string lastErrorText_;
    PosixFileStore files_;
};

}  // namespace

std::unique_ptr<SystemServices> makePlatformServices(int argc, char** argv) {
    return std::make_unique<LinuxServices>(argc, argv);
}

}  // namespace vorlane
