/*
 * Checks the command line and writes the usage and help screens. Each check function walks the
 * options through OptionList's entries, value and hasFlag, writes one line for the first rule that
 * fails and returns its exit code, or nullopt to let the run go on. Keys and flags are compared
 * case-blind through the system's text rules. writeUsageScreen is shared by showUsage, which adds
 * a reminder and a wait for Enter, and by showHelp, which adds the lines for the remaining
 * options.
 */
#include "app/arguments.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "app/exit_codes.h"
#include "naming/number_reading.h"
#include "os/console.h"
#include "os/name_rule.h"

namespace vorlane {

// Entries are checked in order and only the first one over the limit is reported, numbered from 1;
// a 300-character db= entry prints only db=..., any other its first 40 characters and then ...
std::optional<int> checkArgumentLengths(SystemServices& system, const OptionList& options) {
    constexpr std::size_t kShown = 40;
    const auto& entries = options.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& entry = entries[i];
        if (entry.size() <= kMaxArgumentLength) continue;
        // A connection string may hold a password: only its key is shown.
        const std::string_view head = std::string_view(entry).substr(0, 3);
        // The head is compared case-blind, so DB=Server=... also shows only its first three
        // characters.
        const std::size_t shown = system.equalIgnoringCase(head, "db=") ? 3 : kShown;
        writeLine(system, {"Argument ", std::to_string(i + 1), " is longer than ",
                           std::to_string(kMaxArgumentLength),
                           " characters: ", std::string_view(entry).substr(0, shown), "..."});
        return exit_code::kArgumentTooLong;
    }
    return std::nullopt;
}

namespace {

// The keys before "=" and the flags the program knows.
constexpr std::string_view kKeys[] = {"name", "file", "db", "start", "end", "key", "stale"};
// Flags are matched whole, not by prefix, so /re, /r and /release are three different flags.
constexpr std::string_view kFlags[] = {"/w", "/r", "/re",      "/d",    "/n",
                                       "/k", "/j", "/release", "/check"};
constexpr std::string_view kHelpFlags[] = {"/?", "-h", "--help"};

// An entry with = is judged by the text before its first = only, so name=a=b is known whatever its
// value; one without = must equal a flag in full, so /x or a bare name is unknown.
bool isKnown(TextRules& rules, std::string_view entry) {
    const std::size_t equals = entry.find('=');
    if (equals != std::string_view::npos) {
        const std::string_view key = entry.substr(0, equals);
        return std::any_of(std::begin(kKeys), std::end(kKeys), [&](std::string_view known) {
            return rules.equalIgnoringCase(key, known);
        });
    }
    return std::any_of(std::begin(kFlags), std::end(kFlags), [&](std::string_view known) {
        return rules.equalIgnoringCase(entry, known);
    });
}

// The screen without its reminder and its wait.
void writeUsageScreen(SystemServices& system, VolumeSerial serial) {
    // Read once and used both in the Usage line and in the example.
    const std::string program = system.programFileName();
    writeLine(system,
              {"Usage: ", program, " [start=] [end=] [name=] [file=] [/w] [/r] [/re] [/d]"});
    writeLine(system, {"start  Starting number, 0 is default"});
    writeLine(system, {"end    Ending number default is start+255"});
    writeLine(system, {"name   Computernaming, this or file must be specified"});
    writeLine(system,
              {"/w     Writes to the text file the computer name chosen plus the hdd serial "
               "number(if not found in the database) the filename is from file= parameter."});
    writeLine(system, {"/re    Reboot the computer on a successful change."});
    writeLine(system, {"/r     Generates a random number in the name. Only [end=] is the optional "
                       "parameter for this switch."});
    writeLine(system, {"/d     Uses the main harddrive serialnumber"});
    writeLine(system, {"file   Gets computername from a text file and uses harddrive serial number "
                       "to lookup the name"});
    writeLine(system, {"Number Format specifers:"});
    writeLine(system, {"?d     Decimal number"});
    writeLine(system, {"?x     Hexadecimal number"});
    writeLine(system, {"example: ", program, " start=100 end=199 name=client?d"});
    writeLine(system, {"This computer's harddrive serial number is ", formatSerialKey(serial)});
    writeLine(system, {"Max. length:", std::to_string(kMaxNameLength), " characters."});
}

}  // namespace

// Unknown entries are reported before any number is read, so start=x /zz fails with
// kUnknownOption. Only start= and end= are read as numbers here.
std::optional<int> checkKnownOptions(SystemServices& system, const OptionList& options) {
    for (const std::string& entry : options.entries()) {
        if (entry.empty() || isKnown(system, entry)) continue;
        writeLine(system, {"Unknown option: ", printable(entry)});
        return exit_code::kUnknownOption;
    }
    for (const char* key : {"start", "end"}) {
        const std::string text = options.value(key);
        // find_first_not_of gives npos for an empty value as well as for one of spaces only, so
        // both skip the number check.
        const bool blank = text.find_first_not_of(' ') == std::string::npos;
        if (blank || readNumber(text)) continue;
        writeLine(system, {"The value of ", key, "= is not a 32-bit number: ", printable(text)});
        return exit_code::kNotANumber;
    }
    return std::nullopt;
}

bool helpWanted(const OptionList& options) {
    return std::any_of(std::begin(kHelpFlags), std::end(kHelpFlags),
                       [&](std::string_view flag) { return options.hasFlag(flag); });
}

// Writes the usage screen first, then lines for db=, key=, /n, /k, /release, /check and stale=,
// with no reminder and no wait.
void showHelp(SystemServices& system, VolumeSerial serial) {
    writeUsageScreen(system, serial);
    writeLine(system, {"db     Gets the computer name from a table on a SQL server (an ODBC "
                       "connection string), in place of file"});
    writeLine(system, {"key    The key the database knows this machine by: volume (default), "
                       "serial, uuid or mac"});
    writeLine(system,
              {"/n     Shows what would be done, and changes, records and restarts nothing"});
    writeLine(system, {"/k     Shows this machine's keys"});
    writeLine(system, {"/release Removes this machine's name from the database (file= or db=); "
                       "the computer name stays"});
    writeLine(system, {"/check  Checks the database (file= or db=) and lists what is wrong in it"});
    writeLine(system, {"stale  With /check and db=: also lists the machines not seen for this many "
                       "days"});
}

namespace {

// The rules for /release, /check and stale=; the exit code of the first that
// fails.
std::optional<int> checkUpkeepArguments(SystemServices& system, const OptionList& options) {
    // A value in either file= or db= is enough for /release and /check.
    const bool store = !options.value("file").empty() || !options.value("db").empty();
    for (const char* flag : {"/release", "/check"}) {
        if (!options.hasFlag(flag) || store) continue;
        writeLine(system, {"The ", flag, " command switch needs file= or db="});
        return exit_code::kWriteBackWithoutFile;
    }
    const std::string stale = options.value("stale");
    if (stale.empty()) return std::nullopt;
    // Refused both when /check is missing and when db= is empty, even with file= given; the code
    // returned is kUnknownOption.
    if (!options.hasFlag("/check") || options.value("db").empty()) {
        // A shared file rewritten at every start would cost the fleet more
        // than the times are worth: only a SQL table keeps them.
        writeLine(system, {"stale= goes with /check and db=: only a SQL table keeps the times "
                           "machines were last seen"});
        return exit_code::kUnknownOption;
    }
    const std::optional<std::int32_t> days = readNumber(stale);
    // Example: stale=30 passes, stale=-1 and stale=40000 fail the range and stale=abc fails
    // reading, all with kNotANumber; 0 is allowed.
    if (!days || *days < 0 || *days > kMaxStaleDays) {
        writeLine(system, {"The value of stale= is not a number of days from 0 to ",
                           std::to_string(kMaxStaleDays), ": ", printable(stale)});
        return exit_code::kNotANumber;
    }
    return std::nullopt;
}

}  // namespace

// The rules run in a fixed order and the first failure ends the check, so a run with both file=
// and db= and with /w but no name= is told only about file= and db=.
std::optional<int> checkArguments(SystemServices& system, const OptionList& options) {
    if (!options.value("file").empty() && !options.value("db").empty()) {
        writeLine(system, {"Give either file= or db=, not both"});
        return exit_code::kFileAndDatabase;
    }
    if (auto refused = checkUpkeepArguments(system, options)) return refused;
    // name= is demanded only for /w; without /w the remaining rules do not apply.
    if (!options.hasFlag("/w")) return std::nullopt;
    if (options.value("name").empty()) {
        writeLine(system, {"The /w command switch needs a name= parameter"});
        return exit_code::kWriteBackWithoutName;
    }
    if (options.value("file").empty() && options.value("db").empty()) {
        writeLine(system, {"Can't store the name into a file without a filename"});
        return exit_code::kWriteBackWithoutFile;
    }
    return std::nullopt;
}

bool usageWanted(const OptionList& options) {
    return options.value("name").empty() && options.value("file").empty() &&
           options.value("db").empty();
}

void showUsage(SystemServices& system, const OptionList& options, VolumeSerial serial) {
    // A run with no arguments at all gets the screen without the reminder.
    if (options.count() > 0) {
        writeLine(system, {"You forgot to define name= or file= in the command, please choose "
                           "one and try again"});
    }
    writeUsageScreen(system, serial);
    writeLine(system, {"Press enter to return..."});
    waitForEnter(system);
}

}  // namespace vorlane
