// SystemServices on Windows: each operation forwards to the call of its name.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>
#include <winsock.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "os/command_line.h"
#include "os/error_text.h"
#include "os/name_rule.h"
#include "os/system_services.h"
#include "os/windows_adapters.h"
#include "os/windows_file_store.h"

namespace vorlane {

namespace {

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

    // The names Windows takes at the next boot are the registry's NV
    // Hostname (the DNS name) and ComputerName\ComputerName (the NetBIOS
    // name, which Wine writes too); the active ones are what
    // GetComputerNameEx gives now.
    MachineNames readMachineNames() override {
        MachineNames names;
        names.active = computerName(ComputerNamePhysicalDnsHostname);
        const std::string nextDns = registryText(kTcpipParameters, "NV Hostname");
        const std::string nextNetbios = registryText(kComputerNameKey, "ComputerName");
        if (!nextDns.empty() && !equalIgnoringCase(nextDns, names.active)) {
            names.pending = nextDns;
        } else if (!nextNetbios.empty() &&
                   !equalIgnoringCase(nextNetbios, computerName(ComputerNamePhysicalNetBIOS))) {
            // Wine writes the new DNS name to Hostname, not NV Hostname: its
            // spelling is the one set.
            const std::string dns = registryText(kTcpipParameters, "Hostname");
            names.pending = equalIgnoringCase(dns, nextNetbios) ? dns : nextNetbios;
        }
        return names;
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

    // The change needs an administrator: a token in which the Administrators
    // group is enabled (not only present for denying, as in a process that
    // User Account Control has not elevated). Where the check itself fails,
    // only the change can tell.
    bool mayChangeComputerName() override {
        SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
        PSID administrators = nullptr;
        if (!::AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                        DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                        &administrators)) {
            return true;
        }
        BOOL member = TRUE;
        if (!::CheckTokenMembership(nullptr, administrators, &member)) member = TRUE;
        ::FreeSid(administrators);
        if (member) return true;
        ::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }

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

    NameLookup lookUpName(const char* name) override {
        if (::gethostbyname(name) != nullptr) return {NameAnswer::OtherAddress, {}};
        return lookupFailure();
    }

    NameLookup lookUpOwnName(const char* name) override {
        const hostent* host = ::gethostbyname(name);
        if (host == nullptr) return lookupFailure();
        if (host->h_addrtype != AF_INET || host->h_length != 4) {
            return {NameAnswer::OtherAddress, {}};
        }
        // Copied before the adapters are listed: the entry is the thread's
        // one buffer.
        std::vector<std::string> addresses;
        for (char** entry = host->h_addr_list; *entry != nullptr; ++entry) {
            addresses.emplace_back(*entry, 4);
        }
        const std::vector<std::string> own = listOwnIpv4Addresses();
        for (const std::string& address : addresses) {
            const bool loopback = static_cast<unsigned char>(address[0]) == 127;
            if (!loopback && std::find(own.begin(), own.end(), address) == own.end()) {
                return {NameAnswer::OtherAddress, {}};
            }
        }
        return {NameAnswer::OwnAddress, {}};
    }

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

    std::string_view lineEnd() override { return "\r\n"; }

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

    FileStore& fileStore() override { return files_; }

    std::uint64_t randomSeed() override {
        LARGE_INTEGER counter;
        ::QueryPerformanceCounter(&counter);
        return static_cast<std::uint64_t>(counter.QuadPart) ^
               static_cast<std::uint64_t>(
                   std::chrono::system_clock::now().time_since_epoch().count());
    }

    std::string environmentVariable(const char* name) override {
        char value[256];
        const DWORD length = ::GetEnvironmentVariableA(name, value, sizeof value);
        return length == 0 || length >= sizeof value ? std::string() : std::string(value, length);
    }

private:
    // What a failed gethostbyname tells: free only where the name does not
    // exist; known without an address, taken; anything else (a server that
    // does not answer or fails, the network not started) no answer, with
    // the system's text for the code.
    NameLookup lookupFailure() {
        const int code = ::WSAGetLastError();
        switch (code) {
            case WSAHOST_NOT_FOUND:
                return {NameAnswer::NoHost, {}};
            case WSANO_DATA:
                return {NameAnswer::OtherAddress, {}};
            default:
                break;
        }
        std::string text = systemErrorText(static_cast<Dword>(code));
        if (text.empty()) text = "Windows Sockets error " + std::to_string(code);
        return {NameAnswer::CannotTell, std::move(text)};
    }

    static constexpr const char* kTcpipParameters =
        "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters";
    static constexpr const char* kComputerNameKey =
        "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName";

    static std::string computerName(COMPUTER_NAME_FORMAT format) {
        char buffer[256] = {};
        DWORD size = sizeof buffer;
        if (!::GetComputerNameExA(format, buffer, &size) || size >= sizeof buffer) return {};
        return std::string(buffer, size);
    }

    // A string value under HKEY_LOCAL_MACHINE; empty when it is missing.
    static std::string registryText(const char* key, const char* value) {
        HKEY handle = nullptr;
        if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE, &handle) !=
            ERROR_SUCCESS) {
            return {};
        }
        char buffer[256] = {};
        DWORD size = sizeof buffer - 1;
        DWORD type = 0;
        const LONG result = ::RegQueryValueExA(handle, value, nullptr, &type,
                                               reinterpret_cast<BYTE*>(buffer), &size);
        ::RegCloseKey(handle);
        if (result != ERROR_SUCCESS || type != REG_SZ) return {};
        return std::string(buffer);
    }

    bool ntPlatform_;
    WindowsFileStore files_;
};

}  // namespace

std::unique_ptr<SystemServices> makePlatformServices(int, char**) {
    return std::make_unique<WindowsServices>();
}

}  // namespace vorlane
