#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "os/system_services.h"

namespace vorlane::testing {

// An in-memory stand-in for the operating system. Tests set its plain state,
// run the logic, then read the state, the console output and the call log.
//
// Every operation that stands for a system call appends one entry to
// `calls`, in order, e.g. "SetComputerNameExA(pc5)". The console, text and
// seed operations are not logged. `failAlways` makes a named call
// fail with a chosen last error code. It is the file store too: the files'
// calls go into the same log, and a lock or replacement logs the calls its
// end and its methods stand for ("unlockFile", "replaceFile",
// "placedFileHolds", "settleReplace", "removeFile").
class FakeSystemServices : public SystemServices, public FileStore {
public:
    // Machine state.
    std::string windowsDirectory = "C:\\WINDOWS";
    Dword volumeSerial = 0;
    std::string computerName = "OLDNAME";  // the active name
    std::string pendingName;               // empty: none
    bool hyphenAtEnds = true;              // the Windows rule; false gives the Linux one
    NameChangeRoute route = NameChangeRoute::DnsAndNetbiosNames;
    std::set<std::string> hostsThatAnswer;  // names a lookup finds
    bool everyHostAnswers = false;          // a lookup finds every name
    std::set<std::string> ownHosts;         // names that answer from this machine's addresses
    // The resolver cannot tell: about every name, about these names, or
    // about any name for the next so many lookups; with this reason. (A
    // lookup told to fail cannot tell either, with its code's text.)
    bool resolverDown = false;
    std::set<std::string> hostsWithoutAnswer;
    int lookupsWithoutAnswer = 0;
    std::string resolverFailure = "Temporary failure in name resolution";
    Dword lastError = 0;
    bool ntPlatform = true;
    bool holdsShutdownPrivilege = true;
    bool networkStarted = false;
    std::map<Dword, std::string> errorTexts = {
        {5, "Access is denied"},
        {112, "There is not enough space on the disk"},
        {87, "The parameter is incorrect"},
        {1300, "Not all privileges or groups referenced are assigned to the caller"},
        {10093, "Either the application has not called WSAStartup, or WSAStartup failed"},
    };
    // Firmware: with firmwareTable set, readSystemFirmware gives it for every
    // field (the Windows form); else the field's text in firmwareTexts (the
    // Linux form); else the field cannot be read, with firmwareError.
    std::optional<std::string> firmwareTable;
    std::map<FirmwareField, std::string> firmwareTexts;
    Dword firmwareError = 13;
    std::vector<NetworkAdapter> adapters;
    std::uint64_t seed = 12345;
    std::map<std::string, std::string> environment;

    // Files, by path. A directory is an entry with `directory` set; an entry
    // with `regular` unset is present but no regular file (a FIFO, a device).
    struct File {
        std::string bytes;
        bool directory = false;
        bool regular = true;
        // When not 0, the size readWholeFile holds against its limit in place
        // of bytes.size(): a file too large to hold in a test.
        std::uint64_t apparentSize = 0;
        bool readOnly = false;  // nobody may write it
    };
    std::map<std::string, File> files;
    std::map<std::string, std::string> links;  // symbolic links: path, final path
    bool writesInPlace = false;                // no new file may be made beside a file
    std::set<std::string> locksHeldElsewhere;  // lock files another process holds
    std::uint64_t lockReleaseAt = 0;           // when it lets go of them; 0: never
    bool diskFull = false;                     // writes of new files fail
    int replaceBusyTimes = 0;                  // replaces that fail for a moment first
    int readBusyTimes = 0;                     // reads that fail for a moment first
    std::uint64_t clock = 0;                   // milliseconds; moved by sleepMilliseconds

    // Process and console.
    std::vector<std::string> arguments;
    std::string programName = "vorlane.exe";
    std::string input;
    std::string output;
    std::string consoleLineEnd = "\r\n";  // "\n" for the Linux program's
    bool errorTerminal = false;
    std::string errorOutput;
    // What of `input` has not been read yet.
    std::string unreadInput() const { return input.substr(inputPosition_); }

    // Log and failure switch.
    std::vector<std::string> calls;
    void failAlways(const std::string& call, Dword code) { failures_[call] = code; }
    // Makes only the next such call fail.
    void failOnce(const std::string& call, Dword code) { onceFailures_[call] = code; }

    // Requests the fake received, for the restart tests.
    std::vector<std::string> shutdownMessages;
    std::vector<std::string> messageBoxes;

    // The log entries whose call name is `call`.
    std::vector<std::string> callsNamed(const std::string& call) const;
    // Where the entry `call` first stands in the log; its size when nowhere.
    std::ptrdiff_t positionOf(const std::string& call) const;
    // The names looked up on the network, in order (lookUpName and
    // lookUpOwnName).
    std::vector<std::string> probedNames() const;

    Dword GetWindowsDirectoryA(char* buffer, Dword size) override;
    bool GetVolumeInformationA(const char* rootPath, Dword* serialNumber,
                               Dword* maximumComponentLength, Dword* fileSystemFlags) override;
    FirmwareReading readSystemFirmware(FirmwareField field) override;
    bool listNetworkAdapters(std::vector<NetworkAdapter>* list) override;
    bool SetComputerNameExA(ComputerNameFormat format, const char* name) override;
    NameFault checkComputerName(std::string_view name) override;
    bool GetComputerNameExA(ComputerNameFormat format, char* buffer, Dword* size) override;
    MachineNames readMachineNames() override;
    void SetLastError(Dword code) override;
    Dword GetLastError() override;
    std::string systemErrorText(Dword code) override;
    bool isNtPlatform() override;
    NameChangeRoute nameChangeRoute() override { return route; }
    // Logged; refused as failAlways("mayChangeComputerName", code) says.
    bool mayChangeComputerName() override;
    bool renameInHostsFile(const char* oldName, const char* newName) override;
    bool OpenProcessToken(TokenHandle* token) override;
    bool LookupPrivilegeValueA(const char* systemName, const char* name, Luid* luid) override;
    bool AdjustTokenPrivileges(TokenHandle token, bool disableAll, const TokenPrivileges& newState,
                               TokenPrivileges* previousState, Dword bufferLength,
                               Dword* returnLength) override;
    bool CloseHandle(TokenHandle handle) override;
    bool InitiateSystemShutdownA(const char* machineName, const char* message, Dword timeoutSeconds,
                                 int forceAppsClosed, int rebootAfterShutdown) override;
    int MessageBoxA(const char* text, const char* caption, unsigned type) override;
    int WSAStartup(std::uint16_t versionRequested) override;
    int WSACleanup() override;
    NameLookup lookUpName(const char* name) override;
    NameLookup lookUpOwnName(const char* name) override;

    std::vector<std::string> commandLineArguments() override { return arguments; }
    std::string programFileName() override { return programName; }
    void writeOutput(std::string_view bytes) override { output.append(bytes); }
    std::string_view lineEnd() override { return consoleLineEnd; }
    bool errorIsTerminal() override { return errorTerminal; }
    void writeErrorOutput(std::string_view bytes) override { errorOutput.append(bytes); }
    int readInputByte() override;
    bool equalIgnoringCase(std::string_view a, std::string_view b) override {
        return equalIgnoringAsciiCase(a, b);
    }
    bool isLeadByte(unsigned char) override { return false; }  // no double-byte code page
    std::uint64_t randomSeed() override { return seed; }
    std::string environmentVariable(const char* name) override {
        const auto found = environment.find(name);
        return found == environment.end() ? std::string() : found->second;
    }

    FileStore& fileStore() override { return *this; }
    Dword lastErrorCode() override { return lastError; }
    EntryKind findEntry(const std::string& path) override;
    ReadResult readWholeFile(const std::string& path, std::uint64_t sizeLimit,
                             std::string* contents) override;
    bool fileHolds(const std::string& path, TextPieces pieces) override;
    bool readFileAfter(const std::string& path, std::string_view start, std::uint64_t sizeLimit,
                       std::string* rest) override;
    LockResult lockFile(const std::string& lockPath, Dword timeoutMilliseconds,
                        std::unique_ptr<HeldLock>* lock) override;
    std::string finalPath(const std::string& path) override;
    WriteResult writeFileBeside(const std::string& target, TextPieces contents,
                                std::unique_ptr<Replacement>* replacement) override;
    bool isTransientSharingError(Dword code) override { return code == kSharingViolation; }
    void sleepMilliseconds(Dword milliseconds) override;
    std::uint64_t tickMilliseconds() override { return clock; }

    // A replacement's step into place, logged as "replaceFile(source,target)";
    // a test may override it to act right after a replace.
    virtual bool replaceFile(const std::string& source, const std::string& target);

    static constexpr Dword kFileNotFound = 2;
    static constexpr Dword kSharingViolation = 32;
    static constexpr Dword kLockViolation = 33;
    static constexpr Dword kDiskFull = 112;
    static constexpr Dword kAccessDenied = 5;

private:
    class Lock;
    class Placement;

    std::optional<NameLookup> unanswered(const std::string& name);
    // Logs the call and, when it was told to fail, sets the last error.
    bool enter(const std::string& call, const std::string& details);
    // True when the file at path holds exactly the text of pieces.
    bool holds(const std::string& path, TextPieces pieces) const;

    std::map<std::string, Dword> failures_;
    std::map<std::string, Dword> onceFailures_;
    std::set<std::string> heldLocks_;  // the lock files this process holds
    int temporaryCount_ = 0;
    std::size_t inputPosition_ = 0;
};

}  // namespace vorlane::testing
