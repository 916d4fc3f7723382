#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/file_store.h"
#include "os/name_rule.h"
#include "os/text_rules.h"

namespace vorlane {

// An opaque handle to a process token. 0 is no handle.
using TokenHandle = std::uintptr_t;

// A locally unique identifier, as the system hands out for a privilege.
struct Luid {
    Dword lowPart = 0;
    std::int32_t highPart = 0;
};

inline constexpr Dword kPrivilegeEnabled = 2;  // SE_PRIVILEGE_ENABLED

// A privilege record with exactly one entry.
struct TokenPrivileges {
    Dword privilegeCount = 0;
    Luid luid;
    Dword attributes = 0;
};

inline constexpr Dword kWindowsDirectorySize = 261;  // MAX_PATH + 1
inline constexpr std::uint16_t kWinSockVersion11 = 0x0101;
inline constexpr unsigned kMessageBoxOkInformation = 0x40;  // MB_OK | MB_ICONINFORMATION

// The computer-name format of the Windows calls: the DNS host name, with the
// NetBIOS name set from it (COMPUTER_NAME_FORMAT's value).
enum class ComputerNameFormat { PhysicalDnsHostname = 5 };

// The way a change of the computer name goes on this machine.
enum class NameChangeRoute {
    DnsAndNetbiosNames,  // Windows: the DNS host name and the NetBIOS name together
    Hostnamed,           // Linux: systemd-hostnamed over the system bus
    HostnameFile,        // Linux: /etc/hostname and the running host name
};

// The machine's own names: the one in use now, and the one set to take its
// place at the next restart, empty where there is none or it is the same.
struct MachineNames {
    std::string active;
    std::string pending;
};

// What a host-name lookup of a name answers, held against this machine's own
// addresses: no host, only addresses this machine has (its loopback ones
// among them), or some address it does not have; or no answer at all, where
// the resolver could not tell (no server reached, a server that failed).
enum class NameAnswer { NoHost, OwnAddress, OtherAddress, CannotTell };

// A lookup's answer and, with CannotTell, the resolver's reason as one line.
struct NameLookup {
    NameAnswer answer = NameAnswer::NoHost;
    std::string reason;
};

// The fields of the firmware's system information that can be a machine key.
enum class FirmwareField { SerialNumber, Uuid };

// What readSystemFirmware found, in the form the platform offers it.
struct FirmwareReading {
    enum class Form {
        Unreadable,   // nothing could be read: see source and error
        SmbiosTable,  // bytes: the raw SMBIOS data of GetSystemFirmwareTable('RSMB')
        KernelText,   // bytes: the kernel's text of the one field asked for
    };
    Form form = Form::Unreadable;
    std::string bytes;
    std::string source;  // what was read, for a message: a path, or "the SMBIOS table"
    Dword error = 0;     // with Unreadable: the system's error code
};

// A network adapter as the system lists it. The platform sorts it into a
// kind; only the rule that picks the key's adapter looks at the kinds.
struct NetworkAdapter {
    enum class Kind { Ethernet, Loopback, Bridge, Bond, Tunnel, Wireless, Other };
    Dword index = 0;  // the interface index
    Kind kind = Kind::Other;
    std::string name;     // for messages only
    std::string address;  // the hardware address, raw bytes (6 for Ethernet)
};

// Everything the program asks of the operating system. Each operation of the
// first group carries the name of the Windows call it stands for and takes the
// same arguments; the Windows implementation forwards to that call, the Linux
// one does the nearest equivalent, and the tests use an in-memory fake.
// Results follow the Windows convention: false or 0 means failure, and the
// reason is then read with GetLastError. The text rules are the system's too.
class SystemServices : public TextRules {
public:
    virtual ~SystemServices() = default;

    // --- Machine identity -------------------------------------------------

    // Fills buffer (of size characters) with the system directory's path and
    // returns its length, or 0 on failure.
    virtual Dword GetWindowsDirectoryA(char* buffer, Dword size) = 0;

    // Asks for the volume at rootPath ("C:\\") without name buffers. Only the
    // serial number matters to the program; the out-values are left alone on
    // failure.
    virtual bool GetVolumeInformationA(const char* rootPath, Dword* serialNumber,
                                       Dword* maximumComponentLength, Dword* fileSystemFlags) = 0;

    // The firmware's system information, read afresh. Windows: the whole
    // raw SMBIOS table from GetSystemFirmwareTable('RSMB', 0), whatever the
    // field; the caller parses it. Linux: the text of
    // /sys/class/dmi/id/product_serial or product_uuid (readable by root
    // only on most systems).
    virtual FirmwareReading readSystemFirmware(FirmwareField field) = 0;

    // Every network adapter the system has, up or down, in no set order.
    // Windows: GetAdaptersAddresses; Linux: /sys/class/net. False (with the
    // last error set) when the list cannot be had.
    virtual bool listNetworkAdapters(std::vector<NetworkAdapter>* adapters) = 0;

    // --- Computer name and errors -----------------------------------------

    // Sets the DNS host name and the NetBIOS name together. A name that
    // checkComputerName faults is refused with its code before the system is
    // asked: among them one over kMaxNameLength characters, which the system
    // would cut to a NetBIOS name that two machines could end with.
    virtual bool SetComputerNameExA(ComputerNameFormat format, const char* name) = 0;

    // The rule this system's rename applies to a name, told without changing
    // anything: None, or why the rename would refuse it, with the last error
    // code set to the one that refusal gives.
    virtual NameFault checkComputerName(std::string_view name) = 0;

    // Fills buffer (of *size characters) with the name and sets *size to its
    // length.
    virtual bool GetComputerNameExA(ComputerNameFormat format, char* buffer, Dword* size) = 0;
    virtual void SetLastError(Dword code) = 0;
    virtual Dword GetLastError() = 0;

    // The machine's active and pending names, read afresh. Windows: the
    // active NetBIOS and DNS names against the ones the registry holds for
    // the next boot; Linux: the running host name against /etc/hostname.
    // An active name that cannot be read is empty.
    virtual MachineNames readMachineNames() = 0;

    // The system's message for code with trailing control characters,
    // blanks and full stops removed; empty when the system has none.
    virtual std::string systemErrorText(Dword code) = 0;

    // True on the NT family of Windows; read once when the services start.
    virtual bool isNtPlatform() = 0;

    // The way SetComputerNameExA would go, found as it would find it.
    virtual NameChangeRoute nameChangeRoute() = 0;

    // Whether this process has the right SetComputerNameExA needs, told
    // without changing anything: false, with the last error code set to the
    // one the change would then give, where the system can tell it would be
    // refused; true where it would not, or where only trying would tell.
    virtual bool mayChangeComputerName() = 0;

    // Where the hosts file gives 127.0.1.1 the machine's old name (as
    // Debian's installer writes it, so that the name resolves without DNS),
    // puts the new name in its place and leaves the rest of the file as it
    // is; a file without such a line is not touched. Windows keeps no such
    // line: there is nothing to do.
    virtual bool renameInHostsFile(const char* oldName, const char* newName) = 0;

    // --- Restart ----------------------------------------------------------

    // Opens the current process's token for adjusting and querying privileges.
    virtual bool OpenProcessToken(TokenHandle* token) = 0;
    virtual bool LookupPrivilegeValueA(const char* systemName, const char* name, Luid* luid) = 0;
    virtual bool AdjustTokenPrivileges(TokenHandle token, bool disableAll,
                                       const TokenPrivileges& newState,
                                       TokenPrivileges* previousState, Dword bufferLength,
                                       Dword* returnLength) = 0;
    virtual bool CloseHandle(TokenHandle handle) = 0;
    // forceAppsClosed and rebootAfterShutdown are the system's BOOL values,
    // passed through as given.
    virtual bool InitiateSystemShutdownA(const char* machineName, const char* message,
                                         Dword timeoutSeconds, int forceAppsClosed,
                                         int rebootAfterShutdown) = 0;
    // No owner window. Returns when the operator closes the box.
    virtual int MessageBoxA(const char* text, const char* caption, unsigned type) = 0;

    // --- Network ----------------------------------------------------------

    virtual int WSAStartup(std::uint16_t versionRequested) = 0;
    virtual int WSACleanup() = 0;
    // A host-name lookup of name (Windows: gethostbyname). Only the answer
    // that no such name exists is NoHost; a host entry, or a name the
    // resolver knows without an address, is OtherAddress; any other failure
    // (no server reached, a server that failed, the network not started) is
    // CannotTell with the resolver's text.
    virtual NameLookup lookUpName(const char* name) = 0;
    // The same lookup, its addresses held against the machine's own. A
    // resolver that answers the machine's own name itself (Windows always
    // does) gives OwnAddress for it even where another host has it too.
    virtual NameLookup lookUpOwnName(const char* name) = 0;

    // --- Process and console ----------------------------------------------

    // The command-line arguments after the program's own path, as received.
    virtual std::vector<std::string> commandLineArguments() = 0;

    // The last component of the running program's full path.
    virtual std::string programFileName() = 0;

    // Writes bytes to standard output unchanged (no line-end translation).
    virtual void writeOutput(std::string_view bytes) = 0;

    // What ends a console line: CR LF on Windows, LF on Linux, as each
    // system's own tools end theirs.
    virtual std::string_view lineEnd() = 0;

    // True when standard error is a terminal (a console window on Windows).
    virtual bool errorIsTerminal() = 0;

    // Writes bytes to standard error unchanged.
    virtual void writeErrorOutput(std::string_view bytes) = 0;

    // Reads one byte of standard input; returns -1 at the end of input.
    virtual int readInputByte() = 0;

    // --- Files ---------------------------------------------------------------

    // The files of name databases, reached as the file store reaches them.
    virtual FileStore& fileStore() = 0;

    // --- Seeding -------------------------------------------------------------

    // A seed for the run's random generator, from the system's entropy source
    // or its clock.
    virtual std::uint64_t randomSeed() = 0;

    // --- Environment ---------------------------------------------------------

    // The value of the process's environment variable name; empty when it is
    // not set.
    virtual std::string environmentVariable(const char* name) = 0;
};

// The implementation for the platform the program is built for.
std::unique_ptr<SystemServices> makePlatformServices(int argc, char** argv);

}  // namespace vorlane
