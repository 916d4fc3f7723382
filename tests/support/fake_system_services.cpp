/*
 * An in-memory operating system and file store for tests, driven by plain public fields and read
 * back through them. Nearly every operation first goes through enter, which appends one entry to
 * the call log and may fail the call with an error code a test chose; only then does the operation
 * act on the fields. Files live in one map keyed by path. Lock and Placement objects keep a
 * reference to the fake and undo their own state when destroyed, so neither may outlive it. Waits
 * never block: lock timeouts and sleeps only move the clock field forward.
 */
#include "fake_system_services.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "os/name_rule.h"

namespace vorlane::testing {

namespace {
// Each of these three codes has an entry in the default errorTexts, so systemErrorText and the
// lookups find a reason for it.
constexpr Dword kErrorInvalidParameter = 87;
constexpr Dword kErrorNotAllAssigned = 1300;
constexpr Dword kWsaNotInitialised = 10093;
// The handle OpenProcessToken hands out; AdjustTokenPrivileges ignores its handle, and CloseHandle
// logs whatever handle it gets in decimal.
constexpr TokenHandle kFakeToken = 0x7041;
// The LUID every successful LookupPrivilegeValueA returns and AdjustTokenPrivileges reports as the
// previous state; only its lowPart reaches the log.
const Luid kShutdownLuid{19, 0};

// Logs an int flag as its decimal value: true gives "1", false "0", and any other value its own
// number.
std::string boolText(int value) {
    return std::to_string(value);
}

// Concatenates the pieces in order, so the comparisons and writes below never depend on how the
// text was split: {"a=", "b"} gives "a=b".
std::string joined(TextPieces pieces) {
    std::string text;
    for (const std::string_view piece : pieces) text.append(piece);
    return text;
}
}  // namespace

std::vector<std::string> FakeSystemServices::callsNamed(const std::string& call) const {
    std::vector<std::string> found;
    for (const auto& entry : calls) {
        // Compares the entry's first size+1 characters with the name plus "(", so "replaceFile"
        // matches "replaceFile(a,b)" but not an entry for a longer call name that merely starts
        // with it.
        if (entry.compare(0, call.size() + 1, call + "(") == 0) found.push_back(entry);
    }
    return found;
}

std::ptrdiff_t FakeSystemServices::positionOf(const std::string& call) const {
    // Matches whole entries, details included; a missing entry gives calls.size(), which still
    // sorts after every real position.
    return std::find(calls.begin(), calls.end(), call) - calls.begin();
}

std::vector<std::string> FakeSystemServices::probedNames() const {
    std::vector<std::string> names;
    for (const std::string& call : calls) {
        for (const std::string_view lookup : {"lookUpName(", "lookUpOwnName("}) {
            if (call.compare(0, lookup.size(), lookup) == 0) {
                // Drops the prefix and the closing ")": "lookUpName(pc5)" gives "pc5". Lookups
                // refused by the failure switch are logged too, so their names are included.
                names.push_back(call.substr(lookup.size(), call.size() - lookup.size() - 1));
            }
        }
    }
    return names;
}

bool FakeSystemServices::enter(const std::string& call, const std::string& details) {
    // The call is logged before any failure check, so a failed call still shows in the log.
    calls.push_back(call + "(" + details + ")");
    // A one-time failure wins over a permanent one for the same call and is consumed, so the next
    // call falls through to failAlways or success. On success lastError is left as it was.
    if (const auto once = onceFailures_.find(call); once != onceFailures_.end()) {
        lastError = once->second;
        onceFailures_.erase(once);
        return false;
    }
    const auto failure = failures_.find(call);
    if (failure == failures_.end()) return true;
    lastError = failure->second;
    return false;
}

Dword FakeSystemServices::GetWindowsDirectoryA(char* buffer, Dword size) {
    if (!enter("GetWindowsDirectoryA", std::to_string(size))) return 0;
    // Too small a buffer copies nothing and returns the size needed with the terminator; success
    // returns the length without it. For "C:\WINDOWS" (10 characters), size 10 returns 11, and
    // size 11 copies 11 bytes and returns 10.
    if (windowsDirectory.size() + 1 > size) return static_cast<Dword>(windowsDirectory.size() + 1);
    std::memcpy(buffer, windowsDirectory.c_str(), windowsDirectory.size() + 1);
    return static_cast<Dword>(windowsDirectory.size());
}

bool FakeSystemServices::GetVolumeInformationA(const char* rootPath, Dword* serialNumber,
                                               Dword* maximumComponentLength,
                                               Dword* fileSystemFlags) {
    if (!enter("GetVolumeInformationA", rootPath)) return false;
    *serialNumber = volumeSerial;
    *maximumComponentLength = 255;
    *fileSystemFlags = 0;
    return true;
}

FirmwareReading FakeSystemServices::readSystemFirmware(FirmwareField field) {
    // Every field other than SerialNumber is logged and reported as "uuid".
    const char* name = field == FirmwareField::SerialNumber ? "serial" : "uuid";
    FirmwareReading reading;
    reading.source = std::string("firmware ") + name;
    // The order is: failure switch, then the table for every field, then the field's text, else
    // firmwareError. The source is filled in even when the reading fails.
    if (!enter("readSystemFirmware", name)) {
        reading.error = lastError;
        return reading;
    }
    if (firmwareTable) {
        reading.form = FirmwareReading::Form::SmbiosTable;
        reading.bytes = *firmwareTable;
        return reading;
    }
    const auto text = firmwareTexts.find(field);
    if (text == firmwareTexts.end()) {
        reading.error = firmwareError;
        return reading;
    }
    reading.form = FirmwareReading::Form::KernelText;
    reading.bytes = text->second;
    return reading;
}

bool FakeSystemServices::listNetworkAdapters(std::vector<NetworkAdapter>* list) {
    if (!enter("listNetworkAdapters", "")) return false;
    *list = adapters;
    return true;
}

// Only the DNS host name is set, and it holds what the NetBIOS name can.
bool FakeSystemServices::SetComputerNameExA(ComputerNameFormat format, const char* name) {
    // Logged before the format check, so a refused format still shows in the log.
    if (!enter("SetComputerNameExA", name)) return false;
    if (format != ComputerNameFormat::PhysicalDnsHostname) {
        lastError = kErrorInvalidParameter;
        return false;
    }
    // A name that fails the rule leaves computerName unchanged, with lastError already set by
    // checkComputerName.
    if (checkComputerName(name) != NameFault::None) return false;
    computerName = name;
    return true;
}

NameFault FakeSystemServices::checkComputerName(std::string_view name) {
    // hyphenAtEnds picks the rule; this check is not logged and sets lastError only when it finds
    // a fault.
    const NameFault fault = computerNameFault(name, hyphenAtEnds);
    if (fault != NameFault::None) lastError = kErrorInvalidParameter;
    return fault;
}

bool FakeSystemServices::GetComputerNameExA(ComputerNameFormat format, char* buffer, Dword* size) {
    if (!enter("GetComputerNameExA", "")) return false;
    // The buffer must hold the terminator too: "OLDNAME" (7 characters) needs a size of at least
    // 8. On failure *size is left unchanged; on success it becomes the length without the
    // terminator.
    if (format != ComputerNameFormat::PhysicalDnsHostname || computerName.size() >= *size) {
        lastError = kErrorInvalidParameter;
        return false;
    }
    std::memcpy(buffer, computerName.c_str(), computerName.size() + 1);
    *size = static_cast<Dword>(computerName.size());
    return true;
}

MachineNames FakeSystemServices::readMachineNames() {
    // enter's result is ignored, so a failure switch here only sets lastError and the names are
    // still returned.
    enter("readMachineNames", "");
    return {computerName, pendingName};
}

bool FakeSystemServices::renameInHostsFile(const char* oldName, const char* newName) {
    // No file is touched; only the log and the failure switch act.
    if (!enter("renameInHostsFile", std::string(oldName) + "," + newName)) return false;
    return true;
}

void FakeSystemServices::SetLastError(Dword code) {
    // Logged directly rather than through enter, so no failure switch applies; GetLastError below
    // works the same way.
    calls.push_back("SetLastError(" + std::to_string(code) + ")");
    lastError = code;
}

Dword FakeSystemServices::GetLastError() {
    calls.push_back("GetLastError()");
    return lastError;
}

std::string FakeSystemServices::systemErrorText(Dword code) {
    calls.push_back("systemErrorText(" + std::to_string(code) + ")");
    const auto text = errorTexts.find(code);
    // A code without a text gives an empty string.
    return text == errorTexts.end() ? std::string() : text->second;
}

bool FakeSystemServices::isNtPlatform() {
    return ntPlatform;
}

bool FakeSystemServices::OpenProcessToken(TokenHandle* token) {
    if (!enter("OpenProcessToken", "")) return false;
    *token = kFakeToken;
    return true;
}

bool FakeSystemServices::LookupPrivilegeValueA(const char* systemName, const char* name,
                                               Luid* luid) {
    // A null system name is logged as "null"; name itself is used as given.
    if (!enter("LookupPrivilegeValueA", std::string(systemName ? systemName : "null") + "," + name))
        return false;
    *luid = kShutdownLuid;
    return true;
}

bool FakeSystemServices::AdjustTokenPrivileges(TokenHandle token, bool disableAll,
                                               const TokenPrivileges& newState,
                                               TokenPrivileges* previousState, Dword bufferLength,
                                               Dword* returnLength) {
    (void)token;
    if (!enter("AdjustTokenPrivileges",
               boolText(disableAll) + "," + std::to_string(newState.privilegeCount) + "," +
                   std::to_string(newState.luid.lowPart) + "," +
                   std::to_string(newState.attributes) + "," + std::to_string(bufferLength)))
        return false;
    if (previousState != nullptr) *previousState = TokenPrivileges{1, kShutdownLuid, 0};
    if (returnLength != nullptr) *returnLength = sizeof(TokenPrivileges);
    // The call succeeds even without the privilege, and the outcome shows only in lastError, which
    // is set to 0 when the privilege is held, so callers must check GetLastError after a success.
    lastError = holdsShutdownPrivilege ? 0 : kErrorNotAllAssigned;
    return true;
}

bool FakeSystemServices::CloseHandle(TokenHandle handle) {
    return enter("CloseHandle", std::to_string(handle));
}

bool FakeSystemServices::InitiateSystemShutdownA(const char* machineName, const char* message,
                                                 Dword timeoutSeconds, int forceAppsClosed,
                                                 int rebootAfterShutdown) {
    if (!enter("InitiateSystemShutdownA", std::string(machineName ? machineName : "null") + "," +
                                              message + "," + std::to_string(timeoutSeconds) + "," +
                                              boolText(forceAppsClosed) + "," +
                                              boolText(rebootAfterShutdown)))
        return false;
    // The message is recorded only when the call was not told to fail.
    shutdownMessages.push_back(message);
    return true;
}

int FakeSystemServices::MessageBoxA(const char* text, const char* caption, unsigned type) {
    // Always answers 1 and records the text even under a failure switch; the log holds the caption
    // and type, not the text.
    enter("MessageBoxA", std::string(caption) + "," + std::to_string(type));
    messageBoxes.push_back(text);
    return 1;
}

int FakeSystemServices::WSAStartup(std::uint16_t versionRequested) {
    // A refused start returns the chosen code and leaves networkStarted as it was.
    if (!enter("WSAStartup", std::to_string(versionRequested))) return static_cast<int>(lastError);
    networkStarted = true;
    return 0;
}

int FakeSystemServices::WSACleanup() {
    // A refused cleanup returns -1 and leaves the network started.
    if (!enter("WSACleanup", "")) return -1;
    networkStarted = false;
    return 0;
}

// A lookup the resolver cannot answer, when it is one; a lookup before the
// network is started cannot be answered either.
std::optional<NameLookup> FakeSystemServices::unanswered(const std::string& name) {
    // Not having started the network beats every other setting, even hostsThatAnswer.
    if (!networkStarted) {
        lastError = kWsaNotInitialised;
        return NameLookup{NameAnswer::CannotTell, errorTexts[kWsaNotInitialised]};
    }
    // The counter is spent before any name is considered: with lookupsWithoutAnswer at 2, the
    // first two lookups cannot tell with resolverFailure, whatever their names, and the third goes
    // on as usual.
    if (lookupsWithoutAnswer > 0) {
        --lookupsWithoutAnswer;
    } else if (!resolverDown && hostsWithoutAnswer.count(name) == 0) {
        return std::nullopt;
    }
    return NameLookup{NameAnswer::CannotTell, resolverFailure};
}

NameLookup FakeSystemServices::lookUpName(const char* name) {
    // The reason comes from errorTexts through operator[], which adds an empty text for a code it
    // does not know.
    if (!enter("lookUpName", name)) return {NameAnswer::CannotTell, errorTexts[lastError]};
    if (auto failed = unanswered(name)) return *failed;
    // With no switch set for the name, the result is a default NameLookup.
    if (everyHostAnswers || hostsThatAnswer.count(name) != 0) return {NameAnswer::OtherAddress, {}};
    return {};
}

NameLookup FakeSystemServices::lookUpOwnName(const char* name) {
    if (!enter("lookUpOwnName", name)) return {NameAnswer::CannotTell, errorTexts[lastError]};
    if (auto failed = unanswered(name)) return *failed;
    // A name that is in both hostsThatAnswer and ownHosts answers as another machine's, because
    // this check comes first.
    if (everyHostAnswers || hostsThatAnswer.count(name) != 0) return {NameAnswer::OtherAddress, {}};
    if (ownHosts.count(name) != 0) return {NameAnswer::OwnAddress, {}};
    return {};
}

bool FakeSystemServices::mayChangeComputerName() {
    return enter("mayChangeComputerName", "");
}

int FakeSystemServices::readInputByte() {
    // Bytes come back as 0 to 255, so -1 stays distinct for the end of input; reading is not
    // logged.
    if (inputPosition_ >= input.size()) return -1;
    return static_cast<unsigned char>(input[inputPosition_++]);
}

EntryKind FakeSystemServices::findEntry(const std::string& path) {
    // The path is looked up as given; links are not followed here.
    if (!enter("findEntry", path)) return EntryKind::Missing;
    const auto file = files.find(path);
    if (file == files.end()) {
        lastError = kFileNotFound;
        return EntryKind::Missing;
    }
    return file->second.directory ? EntryKind::Directory : EntryKind::Present;
}

ReadResult FakeSystemServices::readWholeFile(const std::string& path, std::uint64_t sizeLimit,
                                             std::string* contents) {
    if (!enter("readWholeFile", path)) return ReadResult::CannotOpen;
    // Busy reads are spent before the path is looked up, so even a missing file first fails with a
    // sharing violation.
    if (readBusyTimes > 0) {
        --readBusyTimes;
        lastError = kSharingViolation;
        return ReadResult::CannotOpen;
    }
    const auto file = files.find(path);
    if (file == files.end() || file->second.directory || !file->second.regular) {
        lastError = kFileNotFound;
        return ReadResult::CannotOpen;
    }
    const std::uint64_t size =
        file->second.apparentSize != 0 ? file->second.apparentSize : file->second.bytes.size();
    if (size > sizeLimit) return ReadResult::TooLarge;
    *contents = file->second.bytes;
    return ReadResult::Read;
}

bool FakeSystemServices::fileHolds(const std::string& path, TextPieces pieces) {
    // holds is consulted only when the call was not told to fail.
    return enter("fileHolds", path) && holds(path, pieces);
}

bool FakeSystemServices::holds(const std::string& path, TextPieces pieces) const {
    const auto file = files.find(path);
    // A file given an apparent size that large holds no such text.
    return file != files.end() && !file->second.directory && file->second.regular &&
           file->second.apparentSize == 0 && file->second.bytes == joined(pieces);
}

bool FakeSystemServices::readFileAfter(const std::string& path, std::string_view start,
                                       std::uint64_t sizeLimit, std::string* rest) {
    if (!enter("readFileAfter", path)) return false;
    const auto file = files.find(path);
    if (file == files.end() || file->second.directory || !file->second.regular) return false;
    const std::string& bytes = file->second.bytes;
    const std::uint64_t size =
        file->second.apparentSize != 0 ? file->second.apparentSize : bytes.size();
    if (size > sizeLimit || !bytes.starts_with(start)) return false;
    // Appends rather than assigns, so anything rest already held stays in front: bytes "ab=cd"
    // with start "ab=" append "cd". A refusal sets no error code of its own.
    rest->append(bytes, start.size());
    return true;
}

// Lets go of its lock file when it ends.
class FakeSystemServices::Lock final : public HeldLock {
public:
    Lock(FakeSystemServices& fake, std::string path) : fake_(fake), path_(std::move(path)) {}
    ~Lock() override {
        // Freeing the path here lets a later lockFile on the same fake take it again.
        fake_.calls.push_back("unlockFile(" + path_ + ")");
        fake_.heldLocks_.erase(path_);
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    FakeSystemServices& fake_;
    std::string path_;
};

// A new file beside its target. It reads back the file where it put it: no
// test puts another file there before the check.
class FakeSystemServices::Placement final : public Replacement {
public:
    Placement(FakeSystemServices& fake, std::string temporary, std::string target)
        : fake_(fake), temporary_(std::move(temporary)), target_(std::move(target)) {}
    ~Placement() override {
        // The temporary file is removed only if it was never placed and the logged removeFile was
        // not told to fail.
        if (!placed_ && fake_.enter("removeFile", temporary_)) fake_.files.erase(temporary_);
    }
    Placement(const Placement&) = delete;
    Placement& operator=(const Placement&) = delete;

    bool putInPlace() override {
        // Goes through the virtual replaceFile, so an override such as SharedDatabase's runs its
        // hook right after a replace.
        placed_ = fake_.replaceFile(temporary_, target_);
        return placed_;
    }
    bool placedHolds(TextPieces pieces) override {
        // Logged even when nothing was placed, and false in that case.
        return fake_.enter("placedFileHolds", target_) && placed_ && fake_.holds(target_, pieces);
    }
    // Settling does nothing beyond the log and the failure switch.
    bool settle() override { return fake_.enter("settleReplace", target_); }

private:
    FakeSystemServices& fake_;
    std::string temporary_;
    std::string target_;
    bool placed_ = false;
};

LockResult FakeSystemServices::lockFile(const std::string& lockPath, Dword timeoutMilliseconds,
                                        std::unique_ptr<HeldLock>* lock) {
    if (!enter("lockFile", lockPath)) return LockResult::Failed;
    // The lock file is created empty when it is missing, and it stays after the lock is released.
    files.try_emplace(lockPath);
    // Another holder lets go if its release time falls within the wait: with clock 0 and
    // lockReleaseAt 500, a 1000 ms wait takes the lock and sets clock to 500, while a 400 ms wait
    // is busy and leaves clock at 400.
    if (locksHeldElsewhere.count(lockPath) != 0 && lockReleaseAt != 0 &&
        lockReleaseAt <= clock + timeoutMilliseconds) {
        clock = std::max(clock, lockReleaseAt);
        locksHeldElsewhere.erase(lockPath);
    }
    // A lock this process already holds is busy too, after the full timeout; taking the same lock
    // again never succeeds.
    if (locksHeldElsewhere.count(lockPath) != 0 || heldLocks_.count(lockPath) != 0) {
        clock += timeoutMilliseconds;
        lastError = kLockViolation;
        return LockResult::Busy;
    }
    heldLocks_.insert(lockPath);
    *lock = std::make_unique<Lock>(*this, lockPath);
    return LockResult::Taken;
}

std::string FakeSystemServices::finalPath(const std::string& path) {
    const auto link = links.find(path);
    // Follows at most one link, and is not logged.
    return link == links.end() ? path : link->second;
}

WriteResult FakeSystemServices::writeFileBeside(const std::string& target, TextPieces contents,
                                                std::unique_ptr<Replacement>* replacement) {
    if (!enter("writeFileBeside", target)) return WriteResult::CannotCreate;
    const auto existing = files.find(target);
    // Checks come in this order: read-only, then a full disk, then writing in place; each refusal
    // leaves *replacement untouched.
    if (existing != files.end() && existing->second.readOnly) {
        lastError = kAccessDenied;
        return WriteResult::ReadOnly;
    }
    if (diskFull) {
        lastError = kDiskFull;
        return WriteResult::WriteFailed;
    }
    // Writing in place overwrites the existing bytes, and no replacement object is made.
    if (writesInPlace && existing != files.end()) {
        existing->second.bytes = joined(contents);
        return WriteResult::WrittenInPlace;
    }
    // The counter is never reused, so temporaries are numbered from 1: the first beside "db.txt"
    // is "db.txt.tmp1".
    const std::string name = target + ".tmp" + std::to_string(++temporaryCount_);
    files[name].bytes = joined(contents);
    *replacement = std::make_unique<Placement>(*this, name, target);
    return WriteResult::Written;
}

bool FakeSystemServices::replaceFile(const std::string& source, const std::string& target) {
    if (!enter("replaceFile", source + "," + target)) return false;
    // Busy replaces are spent before the source is looked up.
    if (replaceBusyTimes > 0) {
        --replaceBusyTimes;
        lastError = kSharingViolation;
        return false;
    }
    const auto file = files.find(source);
    if (file == files.end()) {
        lastError = kFileNotFound;
        return false;
    }
    // The whole entry is copied, flags included, so the target loses any readOnly or apparentSize
    // it had.
    files[target] = file->second;
    files.erase(source);
    return true;
}

void FakeSystemServices::sleepMilliseconds(Dword milliseconds) {
    // Nothing waits; only the clock moves, which lockFile also advances.
    clock += milliseconds;
}

}  // namespace vorlane::testing
