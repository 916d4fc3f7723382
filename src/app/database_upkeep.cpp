/*
 * Implements the two database upkeep commands on top of one store opener. openNameStore picks the
 * store: a SQL connection when db= is set, otherwise the file that file= names. It puts the store
 * in context.store, or returns an exit code when the file cannot be used. releaseName and
 * checkDatabase call it first and return at once with any code it gives. releaseName then removes
 * or, with preview, only looks up this machine's entry. checkDatabase reads everything, writes a
 * line per finding, an optional stale list and a summary, and fills context.report.check for the
 * JSON report.
 */
#include "app/database_upkeep.h"

#include <chrono>
#include <memory>
#include <string>

#include "app/exit_codes.h"
#include "identity/database_check.h"
#include "identity/database_file.h"
#include "identity/sql_name_store.h"
#include "identity/text_encoding.h"
#include "identity/utc_time.h"
#include "naming/number_reading.h"
#include "os/console.h"
#include "os/name_rule.h"
#include "os/raised_error.h"

namespace vorlane {

namespace {

// Shared by the preview and the real release, so both print the same line when the key has no
// entry.
constexpr const char* kNoEntry = "This machine has no name in the database";

// "1 fault", "2 faults".
std::string counted(std::uint64_t count, const std::string& what) {
    // Adds "s" for every count but 1, so 0 gives "0 faults"; this suits only words with a plain
    // "s" plural, as line, row, fault, notice and day all are.
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// Only checkDatabase uses this; releaseName treats a missing file as one with no entry instead.
int reportMissing(SystemServices& system, const OptionList& options) {
    writeLine(system, {"The database ", printable(options.value("file")), " does not exist"});
    return exit_code::kDatabaseMissing;
}

}  // namespace

// *missing is cleared first, so a SQL store always leaves it false and only a file load reporting
// Missing sets it.
std::optional<int> openNameStore(SystemServices& system, const OptionList& options,
                                 RunContext& context, bool mayCreateTable, bool* missing) {
    *missing = false;
    // db= wins over file=: when it is set, file= is never read here.
    const std::string connection = options.value("db");
    if (!connection.empty()) {
        // The retry timing comes from an environment variable, and the backoff is seeded from the
        // system's random seed.
        const RetryTiming timing =
            retryTimingFrom(system.environmentVariable("VORLANE_DB_RETRY_SECONDS"));
        context.store = SqlNameStore::connect(connection, kMaxNameLength, mayCreateTable,
                                              system.fileStore(),
                                              Backoff(timing, system.randomSeed()));
        return std::nullopt;
    }
    const std::string path = options.value("file");
    auto file = std::make_unique<FileNameStore>(system, path);
    const LoadResult loaded = file->load();
    // On the two load failures context.store is left unset and the caller gets the exit code to
    // end with.
    if (loaded == LoadResult::TooLarge) {
        writeLine(system, {"The database ", printable(path), " is larger than 256 MiB"});
        return exit_code::kDatabaseTooLarge;
    }
    if (loaded == LoadResult::Unreadable) {
        // The reason text depends on the encoding the loaded file reports.
        writeLine(system, {"The database ", printable(path), " ",
                           unreadableReason(file->database().encoding()), " and cannot be read"});
        return exit_code::kDatabaseUnreadable;
    }
    *missing = loaded == LoadResult::Missing;
    context.store = std::move(file);
    return std::nullopt;
}

int releaseName(SystemServices& system, const OptionList& options, RunContext& context) {
    bool missing = false;
    // false for mayCreateTable: releasing never creates the SQL table.
    if (auto ended = openNameStore(system, options, context, false, &missing)) return *ended;
    RunReport& report = context.report;
    if (context.preview) {
        // A missing file skips the lookup, so report.name stays empty and the no-entry line is
        // printed.
        report.name = missing ? std::nullopt : context.store->lookup(context.machineKey);
        if (!report.name) {
            writeLine(system, {kNoEntry});
        } else {
            writeLine(system, {"Would release ", printable(*report.name)});
        }
        // A preview always succeeds, whether or not an entry exists.
        return exit_code::kSuccess;
    }
    // A missing file has nothing to release: not even its lock file is made.
    std::optional<std::string> released;
    // Only RaisedError from release is caught; it becomes a Failed record with the error text as
    // reason, and exit code kReleaseFailed.
    try {
        if (!missing) released = context.store->release(context.machineKey);
    } catch (const RaisedError& error) {
        writeLine(system,
                  {"Failed to release the name in the database: ", printable(error.what())});
        report.record = RunReport::Record::Failed;
        report.recordReason = error.what();
        return exit_code::kReleaseFailed;
    }
    // No entry is a success with the record left at None.
    if (!released) {
        writeLine(system, {kNoEntry});
        return exit_code::kSuccess;
    }
    writeLine(system, {"Released ", printable(*released)});
    report.name = released;
    report.record = RunReport::Record::Released;
    return exit_code::kSuccess;
}

int checkDatabase(SystemServices& system, const OptionList& options, RunContext& context) {
    bool missing = false;
    // Checking never creates the SQL table either.
    if (auto ended = openNameStore(system, options, context, false, &missing)) return *ended;
    // Unlike release, a missing file ends the check with kDatabaseMissing.
    if (missing) return reportMissing(system, options);
    std::vector<EntryTimes> times;
    // times receives each entry's reservation and last-seen times, used only for stale=.
    const std::string_view text = context.store->readAll(&times);
    RunReport::Check& check = context.report.check.emplace();
    // "line" for a file and "row" for SQL; this word heads each message and names the JSON fields,
    // such as "lines" or "first_row".
    check.place = options.value("db").empty() ? "line" : "row";
    // Each stored name is judged by the system's own computer-name rule through this callback.
    check.found = checkDatabaseText(
        system, text, [&system](std::string_view name) { return system.checkComputerName(name); });
    const std::string head = check.place == "line" ? "Line " : "Row ";
    for (const CheckFinding& finding : check.found.findings) {
        writeLine(system, {head, std::to_string(finding.line), ": ",
                           describeFinding(finding, check.place)});
    }
    const DatabaseCheck& found = check.found;
    // Every finding that is not a fault counts as a notice: 5 findings with 2 faults over 40 lines
    // read "Checked 40 lines: 2 faults, 3 notices".
    std::string summary = "Checked " + counted(found.lines, check.place) + ": " +
                          counted(found.faults, "fault") + ", " +
                          counted(found.findings.size() - found.faults, "notice");
    const std::string staleDays = options.value("stale");
    if (!staleDays.empty()) {
        // A stale= value readNumber cannot read counts as 0 days rather than ending the run.
        const int days = readNumber(staleDays).value_or(0);
        // Now is floored to whole seconds before the cutoff is derived from it.
        const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        check.stale = staleEntries(times, staleCutoff(now, days));
        for (const StaleEntry& entry : *check.stale) {
            const std::string where =
                printable(entry.entry.key) + "=" + printable(entry.entry.name);
            // Entries with no last-seen time are dated from their reservation instead.
            if (entry.neverSeen) {
                writeLine(system,
                          {"Never seen since its reservation on ", entry.since(), ": ", where});
            } else {
                writeLine(system, {"Not seen since ", entry.since(), ": ", where});
            }
        }
        // For stale=30 with three entries this appends ", 3 not seen for 30 days".
        summary += ", " + std::to_string(check.stale->size()) + " not seen for " +
                   counted(static_cast<std::uint64_t>(days), "day");
    }
    writeLine(system, {summary});
    // Only faults set the exit code; notices and stale entries leave it at kSuccess.
    return found.faults == 0 ? exit_code::kSuccess : exit_code::kCheckFoundFault;
}

}  // namespace vorlane
