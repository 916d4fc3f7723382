#pragma once

#include <cstdint>
#include <optional>

#include "app/option_list.h"
#include "identity/volume_serial.h"
#include "os/system_services.h"

namespace vorlane {

// The longest argument the program takes whole. A longer one is refused
// rather than cut: a cut file= path would name another file.
inline constexpr std::size_t kMaxArgumentLength = 255;

// Refuses the run when an argument is over kMaxArgumentLength characters,
// with a line naming it; returns the exit code in that case.
std::optional<int> checkArgumentLengths(SystemServices& system, const OptionList& options);

// Refuses the run when an argument is none of the options (keys and flags
// compared case-blind, as the option list reads them), or when start= or
// end= has a value that is no number; returns the exit code in that case.
// An empty argument carries no option and passes, and so does an empty
// value, which counts as absent.
std::optional<int> checkKnownOptions(SystemServices& system, const OptionList& options);

// True when an argument asks for help: /?, -h or --help.
bool helpWanted(const OptionList& options);

// The usage screen and the options it does not list, one line each, with no
// wait for Enter: what a user who asked for help reads.
void showHelp(SystemServices& system, VolumeSerial serial);

// The most days stale= takes.
inline constexpr std::int32_t kMaxStaleDays = 36500;

// file= and db= are two places for the same names, so not both (-8); /release
// and /check need one of them (-3); stale= needs /check and db= (-11) and a
// number of days from 0 to kMaxStaleDays (-12); then the two rules for /w:
// it needs name= (-2), and file= or db= (-3), checked in that order. Returns
// the exit code of the first rule that fails.
std::optional<int> checkArguments(SystemServices& system, const OptionList& options);

// True when there is nothing to do: none of name=, file= and db= has a value.
bool usageWanted(const OptionList& options);

// Writes the reminder line (when any argument was given) and the usage screen
// with this machine's key, then waits for Enter.
void showUsage(SystemServices& system, const OptionList& options, VolumeSerial serial);

}  // namespace vorlane
