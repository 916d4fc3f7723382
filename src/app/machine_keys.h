#pragma once

#include <optional>
#include <string>

#include "app/option_list.h"
#include "identity/volume_serial.h"
#include "os/system_services.h"

namespace vorlane {

// The key this run knows the machine by, of the kind key= names (volume by
// default), into *key. Returns the exit code when the run must end: the
// machine has no key of that kind (one line says which and why, -7). An
// unknown kind raises RaisedError(EConvertError).
std::optional<int> takeMachineKey(SystemServices& system, const OptionList& options,
                                  VolumeSerial serial, std::string* key);

// /k: one line for every kind of key, "KIND key: TEXT", or for a kind the
// machine has none of, the line a run with that key= would end with.
void showMachineKeys(SystemServices& system, VolumeSerial serial);

}  // namespace vorlane
