#include "identity/database_check.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "identity/database_scan.h"
#include "identity/machine_key.h"
#include "os/console.h"

namespace vorlane {

namespace {

bool isAsciiAlphanumeric(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A hash that texts the rules call equal share. The rules may call texts
// equal that differ in more than the case of ASCII letters (Windows compares
// in the user's locale), but never two of different lengths, nor two whose
// ASCII letters and digits, up to the first byte from 0x80 up, differ in
// more than case (the database's searches rely on the same): so only those
// and the length are hashed.
std::uint64_t foldedHash(std::string_view text) {
    std::uint64_t hash = 14695981039346656037u ^ text.size();
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) break;
        if (!isAsciiAlphanumeric(c)) continue;
        hash = (hash ^ static_cast<unsigned char>(asciiLower(c))) * 1099511628211u;
    }
    return hash ^ (hash >> 31);
}

// A set of texts in the database's text, each held as the offset of its
// line (plus one: 0 is a free slot), with linear probing; kept at most half
// full.
class LineSet {
public:
    explicit LineSet(std::size_t expected)
        : slots_(std::bit_ceil(std::max<std::size_t>(16, expected * 2)), 0) {}

    // The offset of a line already held whose text same() calls equal to
    // this one's; else holds this one's line and gives nothing. textAt(offset)
    // gives the text a held line stands for, to grow the table.
    template <typename Same, typename TextAt>
    std::optional<std::uint32_t> findOrAdd(std::uint64_t hash, std::uint32_t offset, Same same,
                                           TextAt textAt) {
        std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const std::uint32_t held = slots_[at];
            if (held == 0) break;
            if (same(held - 1)) return held - 1;
        }
        if (2 * (count_ + 1) > slots_.size()) grow(textAt);
        mask = slots_.size() - 1;
        std::size_t at = hash & mask;
        while (slots_[at] != 0) at = (at + 1) & mask;
        slots_[at] = offset + 1;
        ++count_;
        return std::nullopt;
    }

private:
    template <typename TextAt>
    void grow(TextAt textAt) {
        std::vector<std::uint32_t> old(slots_.size() * 2, 0);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const std::uint32_t held : old) {
            if (held == 0) continue;
            std::size_t at = foldedHash(textAt(held - 1)) & mask;
            while (slots_[at] != 0) at = (at + 1) & mask;
            slots_[at] = held;
        }
    }

    std::vector<std::uint32_t> slots_;
    std::size_t count_ = 0;
};

// The lines a text has at most, near enough to size the tables: a break of
// either kind ends one, and CR LF counts once.
std::size_t lineEstimate(std::string_view text) {
    const auto lf = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    const auto cr = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r'));
    return std::max(lf, cr) + 1;
}

}  // namespace

std::string describeFinding(const CheckFinding& finding, std::string_view place) {
    const std::string first = std::string(place) + " " + std::to_string(finding.firstLine);
    switch (finding.kind) {
        case CheckFinding::Kind::NotAnEntry:
            return "not a KEY=NAME line";
        case CheckFinding::Kind::ImpossibleKey:
            return "the key \"" + printable(finding.key) + "\" cannot be a machine's key: " +
                   finding.reason;
        case CheckFinding::Kind::RepeatedKey:
            return "the key " + printable(finding.key) + " is given again (first on " + first + ")";
        case CheckFinding::Kind::RefusedName:
            return "the name \"" + printable(finding.name) + "\" " + finding.reason;
        case CheckFinding::Kind::SharedName:
            return "the name " + printable(finding.name) + " is also held by " +
                   printable(finding.otherKey) + " on " + first;
    }
    return {};
}

DatabaseCheck checkDatabaseText(TextRules& rules, std::string_view text,
                                const std::function<NameFault(std::string_view)>& nameFault) {
    DatabaseCheck check;
    const std::size_t expected = lineEstimate(text);
    std::vector<std::uint32_t> starts;  // of every line, by its number less one
    starts.reserve(expected);
    LineSet keys(expected);
    LineSet names(expected);

    // An entry line's parts, from its offset: it has an "=".
    const auto keyAt = [text](std::uint32_t offset) {
        const char* start = text.data() + offset;
        const auto* equals = static_cast<const char*>(std::memchr(start, '=', text.size() - offset));
        return std::string_view(start, static_cast<std::size_t>(equals - start));
    };
    const auto nameAt = [text, &keyAt](std::uint32_t offset) {
        const std::size_t from = offset + keyAt(offset).size() + 1;
        return text.substr(from, nextBreak(text, from) - from);
    };
    const auto lineOf = [&starts](std::uint32_t offset) {
        return static_cast<std::uint64_t>(std::upper_bound(starts.begin(), starts.end(), offset) -
                                          starts.begin());
    };
    const auto add = [&check](CheckFinding finding) {
        if (finding.fault()) ++check.faults;
        check.findings.push_back(std::move(finding));
    };

    forEachLine(text, [&](std::string_view line) {
        const auto offset = static_cast<std::uint32_t>(line.data() - text.data());
        starts.push_back(offset);
        const std::uint64_t number = starts.size();
        if (line.empty()) return false;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            add({CheckFinding::Kind::NotAnEntry, number, 0, {}, {}, {}, {}});
            return false;
        }
        const std::string_view key = line.substr(0, equals);
        const std::string_view name = line.substr(equals + 1);
        const auto entry = [&](CheckFinding::Kind kind, std::uint64_t first, std::string reason,
                               std::string_view other = {}) {
            add({kind, number, first, std::string(key), std::string(name), std::move(reason),
                 std::string(other)});
        };
        if (auto reason = impossibleKeyReason(key)) {
            entry(CheckFinding::Kind::ImpossibleKey, 0, std::move(*reason));
        }
        const auto sameKey = [&](std::string_view a, std::string_view b) {
            return a.size() == b.size() && rules.equalIgnoringCase(a, b);
        };
        const auto repeated = keys.findOrAdd(
            foldedHash(key), offset, [&](std::uint32_t held) { return sameKey(keyAt(held), key); },
            keyAt);
        if (repeated) entry(CheckFinding::Kind::RepeatedKey, lineOf(*repeated), {});
        if (name.empty()) return false;
        if (const NameFault fault = nameFault(name); fault != NameFault::None) {
            entry(CheckFinding::Kind::RefusedName, 0, refusalReason(fault));
        }
        const auto holder = names.findOrAdd(
            foldedHash(name), offset,
            [&](std::uint32_t held) { return sameKey(nameAt(held), name); }, nameAt);
        if (holder && !sameKey(keyAt(*holder), key)) {
            entry(CheckFinding::Kind::SharedName, lineOf(*holder), {}, keyAt(*holder));
        }
        return false;
    });
    check.lines = starts.size();
    return check;
}

std::vector<StaleEntry> staleEntries(const std::vector<EntryTimes>& entries,
                                     std::string_view cutoff) {
    std::vector<StaleEntry> stale;
    for (const EntryTimes& entry : entries) {
        StaleEntry candidate{entry, entry.lastSeen.empty()};
        if (candidate.since() <= cutoff) stale.push_back(std::move(candidate));
    }
    std::stable_sort(stale.begin(), stale.end(), [](const StaleEntry& a, const StaleEntry& b) {
        return a.since() < b.since();
    });
    return stale;
}

}  // namespace vorlane
