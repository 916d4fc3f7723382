#pragma once

namespace vorlane::exit_code {

// Any other positive value is the operating system's error code of a refused
// computer-name change.
inline constexpr int kSuccess = 0;
inline constexpr int kUnhandledError = 1;  // the fatal-error report
inline constexpr int kNoFreeName = -1;     // "All spots taken."
inline constexpr int kWriteBackWithoutName = -2;
inline constexpr int kWriteBackWithoutFile = -3;
inline constexpr int kArgumentTooLong = -4;   // an argument over 255 characters
inline constexpr int kNameTooLong = -5;       // an expansion over 15 characters
inline constexpr int kDatabaseTooLarge = -6;  // a database file over 256 MiB
inline constexpr int kNoMachineKey = -7;      // this machine has no key of the kind key= names
inline constexpr int kFileAndDatabase = -8;   // file= and db= together
inline constexpr int kDatabaseFailed = -9;    // db=: no connection, or a statement refused
inline constexpr int kNameInvalid = -10;      // no candidate is a name the system takes
inline constexpr int kUnknownOption = -11;    // an argument that is none of the options
inline constexpr int kNotANumber = -12;       // a start= or end= that is no number
inline constexpr int kNoNameForKey = -13;     // the database has no entry for this machine
inline constexpr int kDatabaseMissing = -14;  // file= names no file (without /w)
inline constexpr int kRecordFailed = -15;     // /w: the name could not be claimed; nothing changed
inline constexpr int kCannotTell = -16;       // the resolver could not tell whether a name is taken
inline constexpr int kDatabaseUnreadable = -17;  // file= is text that cannot be read as lines
inline constexpr int kCheckFoundFault = -18;     // /check found a fault in the database
inline constexpr int kReleaseFailed = -19;       // /release: the database could not be written

}  // namespace vorlane::exit_code
