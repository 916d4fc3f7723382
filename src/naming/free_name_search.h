#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "naming/name_pattern.h"
#include "naming/number_reading.h"
#include "os/name_rule.h"
#include "os/system_services.h"

namespace vorlane {

enum class SearchMode { Sequential, Random, Serial };

// Random mode gives up after this many probes, so that a resolver that
// answers every name cannot keep the run going for ever.
inline constexpr std::uint32_t kMaxRandomProbes = 1024;

// Brackets the pattern stage: the network is started once before the first
// probe and stopped once on every ending but the fatal one. Neither result is
// looked at: after a failed start no probe can tell, and the run ends as it
// does when the resolver cannot.
class NetworkScope {
public:
    explicit NetworkScope(SystemServices& system) : system_(system) {}
    void start() { system_.WSAStartup(kWinSockVersion11); }
    void stop() { system_.WSACleanup(); }

private:
    SystemServices& system_;
};

// How long a run goes on asking about names the resolver cannot tell about:
// this long in all, from the first such answer on, for the whole run. The
// pause between two lookups of one name starts short and doubles up to the
// longest.
inline constexpr std::uint64_t kResolverPatienceMilliseconds = 30000;
inline constexpr Dword kFirstLookupPause = 250;
inline constexpr Dword kLongestLookupPause = 4000;

// A run's lookups, each asked again while the resolver cannot tell and the
// run's patience lasts; the waits go by the system's clock. The answer is
// CannotTell only once the patience is spent.
class PatientLookup {
public:
    explicit PatientLookup(SystemServices& system) : system_(system) {}

    // Told before each pause: the name and the resolver's reason.
    std::function<void(const std::string& name, const std::string& reason)> onWait;

    NameLookup lookUpName(const std::string& name);
    NameLookup lookUpOwnName(const std::string& name);

private:
    NameLookup ask(const std::string& name, NameLookup (SystemServices::*lookUp)(const char*));

    SystemServices& system_;
    std::optional<std::uint64_t> deadline_;  // set by the first lookup that could not tell
};

struct SearchRequest {
    SearchMode mode = SearchMode::Sequential;
    NamePattern pattern;
    std::string startText;  // start=, read by sequential mode
    std::string endText;    // end=, read by sequential and random mode
    std::uint32_t serial = 0;
    // A name this returns true for counts as taken without a lookup.
    std::function<bool(const std::string&)> isReserved;
    // Asked about the candidate the mode would take (in serial mode, the one
    // candidate): false makes it count as taken, and the search goes on as
    // if a host had answered to it.
    std::function<bool(const std::string&)> claim;
    // Told about every candidate before it is judged: its place among the
    // candidates the mode may judge at most, counted from 1.
    std::function<void(const std::string&, std::uint64_t place, std::uint64_t most)> beforeProbe;
    // Told about every candidate that was judged, with the answer: a name
    // held for another machine is OtherAddress without a lookup.
    std::function<void(const std::string&, const NameLookup&)> onProbe;
    // The run's lookups; without it the search has its own.
    PatientLookup* lookups = nullptr;
};

struct SearchOutcome {
    enum class Kind { Found, NoFreeName, NameRefused, CannotTell };
    Kind kind = Kind::NoFreeName;
    // Found: the name to apply, exactly as probed. NameRefused: the first
    // candidate, which the system would refuse (cut to kExpansionKeepLimit).
    // CannotTell: the candidate the resolver could not tell about.
    std::string name;
    NameFault fault = NameFault::None;  // NameRefused: why
    std::string reason;                 // CannotTell: the resolver's
};

// True when the request's mode may use number: sequential from start to
// end, random below the bound, serial the serial alone.
bool modeMayUse(const SearchRequest& request, std::int32_t number);

// True when the mode has any number to use at all.
bool modeHasNumbers(const SearchRequest& request);

// Runs the chosen mode once. A candidate the resolver cannot tell about
// (once the run's patience is spent) ends the search: it is not free. A
// candidate the system would refuse as a name is never probed: the mode goes
// on as if it were taken, and when no number the mode may use gives a name
// the system takes, the outcome is NameRefused before any probe. Raises
// RaisedError(EConvertError) for a pattern the expander rejects; that
// happens at the first expansion, before any probe.
SearchOutcome chooseCandidate(SystemServices& system, RandomEngine& engine,
                              const SearchRequest& request);

}  // namespace vorlane
