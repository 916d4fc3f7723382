/*
 * Reads this machine's key of the kind key= names for a run, and lists every kind of key for /k.
 * Both paths go through readMachineKey and write the same no-key line.
 */
#include "app/machine_keys.h"

#include "app/exit_codes.h"
#include "identity/machine_key.h"
#include "os/console.h"
#include "os/raised_error.h"

namespace vorlane {

namespace {

// The reason may quote what the system gave (an adapter's name), so it is
// shown escaped like a key.
void writeNoKey(SystemServices& system, KeyKind kind, const MachineKey& key) {
    writeLine(system, {"This machine has no ", keyKindName(kind), " key: ", printable(key.reason)});
}

}  // namespace

std::optional<int> takeMachineKey(SystemServices& system, const OptionList& options,
                                  VolumeSerial serial, std::string* key) {
    const std::string named = options.value("key");
    const std::optional<KeyKind> kind = parseKeyKind(named);
    // parseKeyKind gave no kind, so the run stops with an exception rather than an exit code.
    if (!kind) {
        throw RaisedError(ErrorKind::EConvertError,
                          "'" + named + "' is not a kind of key: volume, serial, uuid or mac");
    }
    const MachineKey found = readMachineKey(system, *kind, serial);
    // *key is left untouched when the run must end.
    if (!found.found()) {
        writeNoKey(system, *kind, found);
        return exit_code::kNoMachineKey;
    }
    *key = found.text;
    return std::nullopt;
}

void showMachineKeys(SystemServices& system, VolumeSerial serial) {
    // A kind the machine lacks does not stop the listing; every kind still gets its own line.
    for (KeyKind kind : kAllKeyKinds) {
        const MachineKey found = readMachineKey(system, kind, serial);
        if (found.found()) {
            writeLine(system, {keyKindName(kind), " key: ", printable(found.text)});
        } else {
            writeNoKey(system, kind, found);
        }
    }
}

}  // namespace vorlane
