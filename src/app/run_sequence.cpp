#include "app/run_sequence.h"

#include "app/arguments.h"
#include "app/captured_output.h"
#include "app/exit_codes.h"
#include "app/fatal_error.h"
#include "app/machine_keys.h"
#include "app/status_line.h"
#include "identity/database_file.h"
#include "identity/machine_key.h"
#include "identity/reservation.h"
#include "identity/sql_name_store.h"
#include "naming/free_name_search.h"
#include "naming/own_name.h"
#include "os/console.h"
#include "os/name_rule.h"
#include "os/raised_error.h"
#include "system/computer_name.h"
#include "system/reboot.h"

namespace vorlane {

namespace {

SearchMode chooseMode(const OptionList& options) {
    if (options.hasFlag("/d")) return SearchMode::Serial;
    if (options.hasFlag("/r")) return SearchMode::Random;
    return SearchMode::Sequential;
}

// The change itself, or with /n the line that tells what it would be.
ApplyOutcome changeName(SystemServices& system, const RunContext& context,
                        const std::string& name) {
    // A name the change would refuse (only a database gives one) is refused
    // before it is tried, with the line a refused pattern gets and the code
    // the change would give, in a preview too.
    if (const NameFault fault = system.checkComputerName(name); fault != NameFault::None) {
        const Dword code = system.GetLastError();
        writeLine(system, {"The name \"", printable(name), "\" ", refusalReason(fault)});
        return {false, code};
    }
    if (context.preview) {
        writeLine(system, {"My name would be ", printable(name)});
        writeChangeRoute(system);
        return {true, 0};
    }
    return applyName(system, name);
}

// The line that refuses a name the system would not take, and its code.
int reportRefusedName(SystemServices& system, std::string_view name, NameFault fault) {
    writeLine(system, {"The name \"", printable(name), "\" ", refusalReason(fault)});
    return fault == NameFault::TooLong ? exit_code::kNameTooLong : exit_code::kNameInvalid;
}

int exitCodeOf(const ApplyOutcome& outcome) {
    return outcome.changed ? exit_code::kSuccess : static_cast<int>(outcome.errorCode);
}

// A run that finds the machine already named: nothing is changed and no
// restart is asked for. Its line, or with /n the two that tell it would be so.
int keepName(SystemServices& system, RunContext& context, const OwnName& own) {
    context.report.name = own.name;
    context.report.source = RunReport::Source::Kept;
    if (context.preview) {
        writeLine(system, {"My name would be ", printable(own.name)});
        writeLine(system, {own.pending ? "It is already this machine's pending name"
                                       : "It is already this machine's name"});
    } else {
        writeLine(system, {"My name is ", printable(own.name)});
    }
    return exit_code::kSuccess;
}

// After a change or its preview: the report's account of it and, with /re,
// the restart request.
void afterChange(SystemServices& system, const OptionList& options, RunContext& context,
                 const std::string& name, const ApplyOutcome& applied, RunReport::Source source) {
    RunReport& report = context.report;
    report.name = name;
    report.source = source;
    report.changed = applied.changed && !context.preview;
    if (report.changed && options.hasFlag("/re")) {
        report.restart = rebootAfterChange(system, name) ? RunReport::Restart::Requested
                                                         : RunReport::Restart::Failed;
    }
}

// The name the store gives this machine: kept when the machine has it
// already, else applied, and with /re the restart asked for.
int applyStoredName(SystemServices& system, const OptionList& options, RunContext& context,
                    const std::string& name) {
    context.report.record = RunReport::Record::Kept;
    if (auto own = ownNameMatching(system, context.ownNames, name)) {
        return keepName(system, context, *own);
    }
    const ApplyOutcome applied = changeName(system, context, name);
    afterChange(system, options, context, name, applied, RunReport::Source::Database);
    return exitCodeOf(applied);
}

// A lookup that found no entry for this machine, without /w to find one.
int reportNoName(SystemServices& system, const OptionList& options, const RunContext& context,
                 bool fileMissing) {
    const std::string path = options.value("file");
    if (fileMissing) {
        writeLine(system, {"The database ", printable(path), " does not exist"});
        return exit_code::kDatabaseMissing;
    }
    const std::string where = path.empty() ? "the database" : printable(path);
    const KeyKind kind = parseKeyKind(options.value("key")).value_or(KeyKind::Volume);
    writeLine(system, {"This machine's ", keyKindName(kind), " key ", printable(context.machineKey),
                       " has no name in ", where});
    return exit_code::kNoNameForKey;
}

// With file= or db=: applies the name the store gives this machine and ends
// the run, unless there is none and /w asks for one to be found and recorded.
std::optional<int> databaseStage(SystemServices& system, const OptionList& options,
                                 RunContext& context) {
    bool missing = false;  // file= names no file
    const std::string connection = options.value("db");
    if (!connection.empty()) {
        const RetryTiming timing =
            retryTimingFrom(system.environmentVariable("VORLANE_DB_RETRY_SECONDS"));
        context.store =
            SqlNameStore::connect(connection, kMaxNameLength, !context.preview, system.fileStore(),
                                  Backoff(timing, system.randomSeed()));
    } else {
        const std::string path = options.value("file");
        auto file = std::make_unique<FileNameStore>(system, path);
        const LoadResult loaded = file->load();
        if (loaded == LoadResult::TooLarge) {
            writeLine(system, {"The database ", printable(path), " is larger than 256 MiB"});
            return exit_code::kDatabaseTooLarge;
        }
        missing = loaded == LoadResult::Missing;
        context.store = std::move(file);
    }
    const std::optional<std::string> name = context.store->lookup(context.machineKey);
    if (context.writeBack && (!name || name->empty())) return std::nullopt;
    if (!name) return reportNoName(system, options, context, missing);
    return applyStoredName(system, options, context, *name);
}

// The line for a claim or a give-back that failed, and the report's record.
void reportStoreFailure(SystemServices& system, RunContext& context, const std::string& reason) {
    writeLine(system, {"Failed to store name into database: ", printable(reason)});
    context.report.record = RunReport::Record::Failed;
    context.report.recordReason = reason;
}

// A claim's outcome once the change is over: recorded, or given back.
void reportRecord(SystemServices& system, RunContext& context, Reservation& reservation,
                  bool applied) {
    if (!applied) {
        if (auto failure = reservation.giveBack()) reportStoreFailure(system, context, *failure);
    } else if (!context.preview) {
        context.report.record = RunReport::Record::Reserved;
    }
}

// With /w, a name that was not claimed for certain is never applied: the
// claim is the one thing that keeps two machines from taking one name. What
// may have been written is given back, and the run ends before any change.
int endUnclaimed(SystemServices& system, RunContext& context, Reservation& reservation,
                 const std::string& reason) {
    reportStoreFailure(system, context, reason);
    if (auto failure = reservation.giveBack()) reportStoreFailure(system, context, *failure);
    return exit_code::kRecordFailed;
}

// After the claim on the name the run would apply: the run ends here when the
// store gave the key a name meanwhile (that one is applied instead), or when
// the claim was not made for certain.
std::optional<int> endAfterClaim(SystemServices& system, const OptionList& options,
                                 RunContext& context, Reservation& reservation) {
    if (const auto& given = reservation.nameGivenMeanwhile()) {
        return applyStoredName(system, options, context, *given);
    }
    if (auto failed = reservation.claimFailure()) {
        return endUnclaimed(system, context, reservation, *failed);
    }
    return std::nullopt;
}

SearchRequest searchRequest(const OptionList& options, const RunContext& context) {
    SearchRequest request;
    request.mode = chooseMode(options);
    request.pattern = makeNamePattern(options.value("name"));
    request.startText = options.value("start");
    request.endText = options.value("end");
    request.serial = context.serial;
    return request;
}

// The line /n shows for a probe.
void showProbe(SystemServices& system, const std::string& name, NameAnswer answer) {
    switch (answer) {
        case NameAnswer::NoHost:
            writeLine(system, {printable(name), " is free"});
            return;
        case NameAnswer::OwnAddress:
            writeLine(system, {printable(name), " answers from this machine"});
            return;
        case NameAnswer::OtherAddress:
            writeLine(system, {printable(name), " is taken"});
            return;
    }
}

// Before any search: the machine's own name, when the pattern gives it for
// a number the mode may use, is probed once and kept, unless another host
// answers to it too (a cloned disk carries its source's name), or with /w
// the store gives it to another key; then the search runs as it would.
// With /w a kept name is claimed as a found one is.
std::optional<int> keepOwnName(SystemServices& system, const OptionList& options,
                               RunContext& context, const SearchRequest& request,
                               std::optional<Reservation>& reservation) {
    const std::optional<OwnName> own = ownNameFromPattern(system, request, context.ownNames);
    if (!own) return std::nullopt;
    const NameAnswer answer = system.lookUpOwnName(own->name.c_str());
    context.report.probed.push_back({own->name, answer});
    if (context.preview) showProbe(system, own->name, answer);
    if (answer == NameAnswer::OtherAddress) return std::nullopt;
    if (reservation) {
        if (reservation->heldByAnother(own->name) || !reservation->claim(own->name)) {
            return std::nullopt;
        }
        if (auto ended = endAfterClaim(system, options, context, *reservation)) return *ended;
    }
    const int code = keepName(system, context, *own);
    if (reservation) reportRecord(system, context, *reservation, true);
    return code;
}

// Finds a name by pattern and applies it. With /w the name is reserved in
// the store before it is applied, so that machines run at once never take
// one name; a name the store gives another machine is taken even when that
// machine is off and no host answers to it. A preview reserves nothing, but
// ends as the claim would on the store as it is.
int searchAndChange(SystemServices& system, const OptionList& options, RunContext& context) {
    SearchRequest request = searchRequest(options, context);
    std::optional<Reservation> reservation;
    if (context.writeBack) {
        reservation.emplace(*context.store, context.machineKey,
                            context.preview ? Reservation::Writing::No : Reservation::Writing::Yes);
        request.isReserved = [&reservation](const std::string& name) {
            return reservation->heldByAnother(name);
        };
        request.claim = [&reservation](const std::string& name) {
            return reservation->claim(name);
        };
    }
    if (auto kept = keepOwnName(system, options, context, request, reservation)) return *kept;
    StatusLine status(system);
    request.beforeProbe = [&status](const std::string& name, std::uint64_t place,
                                    std::uint64_t most) { status.showProbe(name, place, most); };
    request.onProbe = [&system, &status, &context](const std::string& name, bool taken) {
        const NameAnswer answer = taken ? NameAnswer::OtherAddress : NameAnswer::NoHost;
        context.report.probed.push_back({name, answer});
        if (!context.preview) return;
        status.clear();
        showProbe(system, name, answer);
    };
    // The code read after a refused change must be that change's own.
    system.SetLastError(0);

    const SearchOutcome found = chooseCandidate(system, context.random, request);
    status.clear();
    switch (found.kind) {
        case SearchOutcome::Kind::NoFreeName:
            writeLine(system, {"All spots taken."});
            return exit_code::kNoFreeName;
        case SearchOutcome::Kind::NameRefused:
            return reportRefusedName(system, found.name, found.fault);
        case SearchOutcome::Kind::Found:
            break;
    }
    if (reservation) {
        if (auto ended = endAfterClaim(system, options, context, *reservation)) return *ended;
    }
    const ApplyOutcome applied = changeName(system, context, found.name);
    if (reservation) reportRecord(system, context, *reservation, applied.changed);
    afterChange(system, options, context, found.name, applied, RunReport::Source::Pattern);
    return exitCodeOf(applied);
}

// The pattern stage, from the network scope's start to its stop. A fatal
// error leaves the network as it is, for the fatal report.
int patternStage(SystemServices& system, const OptionList& options, RunContext& context) {
    NetworkScope network(system);
    network.start();
    const int code = searchAndChange(system, options, context);
    network.stop();
    return code;
}

int runStages(SystemServices& system, const OptionList& options, RunContext& context) {
    context.writeBack = options.hasFlag("/w");
    context.preview = options.hasFlag("/n");
    if (auto refused = checkArgumentLengths(system, options)) return *refused;
    if (helpWanted(options)) {
        showHelp(system, readVolumeSerial(system));
        return exit_code::kSuccess;
    }
    if (auto refused = checkKnownOptions(system, options)) return *refused;
    if (options.hasFlag("/k")) {
        showMachineKeys(system, readVolumeSerial(system));
        return exit_code::kSuccess;
    }
    if (auto refused = checkArguments(system, options)) return *refused;

    context.serial = readVolumeSerial(system);
    if (usageWanted(options)) {
        context.report.usageShown = true;
        showUsage(system, options, context.serial);
        return exit_code::kSuccess;
    }
    if (auto refused = takeMachineKey(system, options, context.serial, &context.machineKey)) {
        return *refused;
    }
    if (const auto kind = parseKeyKind(options.value("key"))) {
        context.report.keyKind = keyKindName(*kind);
        context.report.keyValue = context.machineKey;
    }
    context.random.seed(system.randomSeed());
    context.ownNames = system.readMachineNames();
    context.report.own = context.ownNames;
    if (!options.value("file").empty() || !options.value("db").empty()) {
        if (auto ended = databaseStage(system, options, context)) return *ended;
    }
    return patternStage(system, options, context);
}

// The run, its errors turned into lines and exit codes.
int runReported(SystemServices& system, const OptionList& options, RunContext& context) {
    try {
        return runStages(system, options, context);
    } catch (const RaisedError& error) {
        // The SQL store fails this way only before anything is changed: at
        // the lookup, or while the search asks which names are held.
        if (error.kind() == ErrorKind::EDatabaseError) {
            writeLine(system, {"Cannot use the name database: ", printable(error.what())});
            return exit_code::kDatabaseFailed;
        }
        return reportFatalError(system, error);
    }
}

}  // namespace

int runSequence(SystemServices& system, const OptionList& options) {
    RunContext context;
    context.report.preview = options.hasFlag("/n");
    if (!options.hasFlag("/j")) return runReported(system, options, context);

    CapturedOutput captured(system);
    const int code = runReported(captured, options, context);
    RunReport& report = context.report;
    if (!report.own) report.own = system.readMachineNames();
    if (report.name && (report.changed || report.source == RunReport::Source::Kept)) {
        // The name waits for a restart where the system now shows it pending.
        const std::string pending = system.readMachineNames().pending;
        report.restartRequired =
            !pending.empty() && system.equalIgnoringCase(pending, *report.name);
    }
    writeLine(system, {runReportJson(report, code, captured.writes())});
    return code;
}

}  // namespace vorlane
