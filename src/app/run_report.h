#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "identity/database_check.h"
#include "os/system_services.h"

namespace vorlane {

// What a run did, as /j tells it to a script.
struct RunReport {
    enum class Source { None, Pattern, Database, Kept };
    enum class Restart { NotAsked, Requested, Failed };
    enum class Record { None, Reserved, Kept, Failed, Released };
    struct Probe {
        std::string name;
        NameAnswer answer;
        std::string reason;  // with CannotTell: the resolver's
    };

    // The name the run set, kept or (with /n) would set; also one the
    // system refused. None when the run chose no name.
    std::optional<std::string> name;
    std::optional<MachineNames> own;  // as read before any change
    bool changed = false;             // this run set a new name
    Restart restart = Restart::NotAsked;
    bool restartRequired = false;  // the name the machine is to have waits for a restart
    Source source = Source::None;
    std::string keyKind;  // empty: no key was taken
    std::string keyValue;
    Record record = Record::None;
    std::string recordReason;  // with Record::Failed
    std::vector<Probe> probed;
    bool preview = false;
    bool usageShown = false;

    // /check: what it found, with "line" or "row" for the places, and with
    // stale= the entries not seen since.
    struct Check {
        DatabaseCheck found;
        std::string place;
        std::optional<std::vector<StaleEntry>> stale;
    };
    std::optional<Check> check;
};

// The report as one line of JSON (no line end), with the run's exit code and
// the line a person would have seen for a failure: the last of `lines` when
// the exit code is not 0, the first when the usage screen was shown, null
// otherwise. Bytes that are not UTF-8 become U+FFFD.
std::string runReportJson(const RunReport& report, int exitCode,
                          const std::vector<std::string>& lines);

}  // namespace vorlane
