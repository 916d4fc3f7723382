#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/option_list.h"
#include "app/run_report.h"
#include "identity/name_store.h"
#include "identity/volume_serial.h"
#include "naming/number_reading.h"
#include "os/system_services.h"

namespace vorlane {

// The state of one run, created by runSequence and dropped with it.
struct RunContext {
    int exitCode = 0;
    bool writeBack = false;  // /w
    bool preview = false;    // /n: do everything but the change
    VolumeSerial serial = 0;
    // The key the name store knows this machine by, of the kind key= names
    // (the volume serial's 8 digits by default); set before the database
    // point and unchanged after.
    std::string machineKey;
    std::unique_ptr<NameStore> store;  // with file=, from the database point on
    MachineNames ownNames;             // as the run found them, before any change
    RandomEngine random;
    RunReport report;  // what the run did, for /j
};

// One straight pass from the options to the exit code. Errors that no stage
// handles end the run through the fatal-error report.
int runSequence(SystemServices& system, const OptionList& options);

}  // namespace vorlane
