/*
 * Wraps another SystemServices and forwards every call to it except writeOutput and MessageBoxA,
 * whose texts are appended to two lists and never reach the wrapped system. The lists grow for the
 * life of the object and are read back through writes() and messageBoxes(); the wrapped system is
 * held by reference and must outlive the wrapper.
 */
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "os/system_services.h"

namespace vorlane {

// The system as a run with /j sees it: everything goes to the real one but
// standard output and message boxes, which are kept here, so that the run's
// lines for people can go into its one JSON result in their place. A message
// box would wait for a person that automation does not have.
class CapturedOutput final : public SystemServices {
public:
    // Both lists start empty; nothing of the wrapped system is copied, so its state changes
    // through this wrapper's forwarded calls.
    explicit CapturedOutput(SystemServices& system) : system_(system) {}

    // Standard output as written, one entry for each write (a line each).
    const std::vector<std::string>& writes() const { return writes_; }
    // The texts of the boxes in the order they were asked for; captions and box types are not
    // kept.
    const std::vector<std::string>& messageBoxes() const { return messageBoxes_; }

    // No joining or splitting: two writes for one line give two entries, and an empty write adds
    // an empty entry.
    void writeOutput(std::string_view bytes) override { writes_.emplace_back(bytes); }
    // Nothing is shown and the call does not wait; callers always get the OK answer, whatever
    // buttons the box type asks for.
    int MessageBoxA(const char* text, const char*, unsigned) override {
        messageBoxes_.emplace_back(text);
        return 1;  // IDOK
    }

    Dword GetWindowsDirectoryA(char* buffer, Dword size) override {
        return system_.GetWindowsDirectoryA(buffer, size);
    }
    bool GetVolumeInformationA(const char* rootPath, Dword* serialNumber,
                               Dword* maximumComponentLength, Dword* fileSystemFlags) override {
        return system_.GetVolumeInformationA(rootPath, serialNumber, maximumComponentLength,
                                             fileSystemFlags);
    }
    FirmwareReading readSystemFirmware(FirmwareField field) override {
        return system_.readSystemFirmware(field);
    }
    bool listNetworkAdapters(std::vector<NetworkAdapter>* adapters) override {
        return system_.listNetworkAdapters(adapters);
    }
    // The rename itself is forwarded: only what the run shows is diverted, not what it changes.
    bool SetComputerNameExA(ComputerNameFormat format, const char* name) override {
        return system_.SetComputerNameExA(format, name);
    }
    NameFault checkComputerName(std::string_view name) override {
        return system_.checkComputerName(name);
    }
    bool GetComputerNameExA(ComputerNameFormat format, char* buffer, Dword* size) override {
        return system_.GetComputerNameExA(format, buffer, size);
    }
    // Last-error codes live in the wrapped system, so a code set by any forwarded call is read
    // back here unchanged.
    void SetLastError(Dword code) override { system_.SetLastError(code); }
    Dword GetLastError() override { return system_.GetLastError(); }
    MachineNames readMachineNames() override { return system_.readMachineNames(); }
    std::string systemErrorText(Dword code) override { return system_.systemErrorText(code); }
    bool isNtPlatform() override { return system_.isNtPlatform(); }
    NameChangeRoute nameChangeRoute() override { return system_.nameChangeRoute(); }
    bool mayChangeComputerName() override { return system_.mayChangeComputerName(); }
    bool renameInHostsFile(const char* oldName, const char* newName) override {
        return system_.renameInHostsFile(oldName, newName);
    }
    bool OpenProcessToken(TokenHandle* token) override { return system_.OpenProcessToken(token); }
    bool LookupPrivilegeValueA(const char* systemName, const char* name, Luid* luid) override {
        return system_.LookupPrivilegeValueA(systemName, name, luid);
    }
    bool AdjustTokenPrivileges(TokenHandle token, bool disableAll, const TokenPrivileges& newState,
                               TokenPrivileges* previousState, Dword bufferLength,
                               Dword* returnLength) override {
        return system_.AdjustTokenPrivileges(token, disableAll, newState, previousState,
                                             bufferLength, returnLength);
    }
    bool CloseHandle(TokenHandle handle) override { return system_.CloseHandle(handle); }
    bool InitiateSystemShutdownA(const char* machineName, const char* message, Dword timeoutSeconds,
                                 int forceAppsClosed, int rebootAfterShutdown) override {
        return system_.InitiateSystemShutdownA(machineName, message, timeoutSeconds,
                                               forceAppsClosed, rebootAfterShutdown);
    }
    int WSAStartup(std::uint16_t versionRequested) override {
        return system_.WSAStartup(versionRequested);
    }
    int WSACleanup() override { return system_.WSACleanup(); }
    NameLookup lookUpName(const char* name) override { return system_.lookUpName(name); }
    NameLookup lookUpOwnName(const char* name) override { return system_.lookUpOwnName(name); }
    std::vector<std::string> commandLineArguments() override {
        return system_.commandLineArguments();
    }
    std::string programFileName() override { return system_.programFileName(); }
    std::string_view lineEnd() override { return system_.lineEnd(); }
    // Standard error is not captured: its writes and the terminal test go to the wrapped system.
    bool errorIsTerminal() override { return system_.errorIsTerminal(); }
    void writeErrorOutput(std::string_view bytes) override { system_.writeErrorOutput(bytes); }
    // Input is still read from the wrapped system, so a wait for Enter would still block on it.
    int readInputByte() override { return system_.readInputByte(); }
    bool equalIgnoringCase(std::string_view a, std::string_view b) override {
        return system_.equalIgnoringCase(a, b);
    }
    bool isLeadByte(unsigned char byte) override { return system_.isLeadByte(byte); }
    // The store is the wrapped system's own, returned by reference, so file writes go to it
    // directly.
    FileStore& fileStore() override { return system_.fileStore(); }
    std::uint64_t randomSeed() override { return system_.randomSeed(); }
    std::string environmentVariable(const char* name) override {
        return system_.environmentVariable(name);
    }

private:
    // A reference member, so the wrapper cannot be copy-assigned or pointed at another system
    // after construction.
    SystemServices& system_;
    std::vector<std::string> writes_;
    std::vector<std::string> messageBoxes_;
};

}  // namespace vorlane
