#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "identity/name_store.h"
#include "os/name_rule.h"
#include "os/text_rules.h"

namespace vorlane {

// What a check of a name database found on one line.
struct CheckFinding {
    enum class Kind {
        NotAnEntry,     // a line that is not KEY=NAME (lookups pass it over): a notice
        ImpossibleKey,  // no machine can have the key, of any kind
        RepeatedKey,    // the key of an earlier line, case-blind, as lookups match
        RefusedName,    // the system would refuse the name
        SharedName,     // an earlier line gives the name, case-blind, to another key
    };
    Kind kind = Kind::NotAnEntry;
    std::uint64_t line = 0;       // 1 for the first
    std::uint64_t firstLine = 0;  // RepeatedKey, SharedName: the earlier line
    std::string key;
    std::string name;
    std::string reason;    // ImpossibleKey, RefusedName: why
    std::string otherKey;  // SharedName: the earlier line's key

    bool fault() const { return kind != Kind::NotAnEntry; }
};

// The finding in words, as its console line gives it after "Line N: " (a
// SQL table's rows are numbered in key order: place is "row" there).
std::string describeFinding(const CheckFinding& finding, std::string_view place);

// A whole database checked.
struct DatabaseCheck {
    std::uint64_t lines = 0;
    std::uint64_t faults = 0;
    std::vector<CheckFinding> findings;  // in the order of their lines
};

// The longest text a check reads: the largest database file there is.
inline constexpr std::size_t kMaxCheckedText = std::size_t{256} << 20;

// Checks the lines of a database file's text (lines as NameDatabase reads
// them; empty lines are passed over): keys that no machine can have, keys
// given again, names the system refuses (nameFault says, as the rename's
// rule; an empty name is a key waiting for one), and names held by two or
// more keys. Keys and names compare as the rules do.
//
// One pass over the lines to find them, one to check them, with two
// open-addressing tables of line offsets (at most 20 bytes a line beside
// the text): a million-line file is checked in a fraction of a second. Only
// the first kMaxCheckedText bytes are read.
DatabaseCheck checkDatabaseText(TextRules& rules, std::string_view text,
                                const std::function<NameFault(std::string_view)>& nameFault);

// An entry not seen since the cutoff.
struct StaleEntry {
    EntryTimes entry;
    bool neverSeen = false;  // not since its reservation, at entry.reserved
    const std::string& since() const { return neverSeen ? entry.reserved : entry.lastSeen; }
};

// The entries last seen, or never seen and reserved, at or before cutoff
// (a time as staleCutoff gives), oldest first; entries of one time in the
// order given.
std::vector<StaleEntry> staleEntries(const std::vector<EntryTimes>& entries,
                                     std::string_view cutoff);

}  // namespace vorlane
