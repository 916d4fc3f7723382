#include "identity/database_check.h"

#include <algorithm>
#include <array>
#include <bit>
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
    // The table takes the low bits: the high ones are mixed into them.
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDu;
    return hash ^ (hash >> 33);
}

// A set of texts in the database's text, each held as the offset of its
// line, with linear probing; sized for all of them at half full. A slot
// holds the offset plus one (0 is a free slot) in its low 29 bits, enough for
// the largest database, and 3 bits of the text's hash above, so that most
// slots of other texts are passed over without a look at the text.
class LineSet {
public:
    explicit LineSet(std::size_t most)
        : slots_(std::bit_ceil(std::max<std::size_t>(16, most * 2)), 0) {}

    // Asks the memory for the slot a hash starts at, ahead of findOrAdd.
    void prefetch(std::uint64_t hash) const { __builtin_prefetch(&slots_[hash & mask()]); }

    // The offset of a line already held whose text same() calls equal to
    // this one's; else holds this one's line and gives nothing.
    template <typename Same>
    std::optional<std::uint32_t> findOrAdd(std::uint64_t hash, std::uint32_t offset, Same same) {
        const std::uint32_t tag = static_cast<std::uint32_t>(hash >> 61) << kOffsetBits;
        std::size_t at = hash & mask();
        for (; slots_[at] != 0; at = (at + 1) & mask()) {
            const std::uint32_t held = slots_[at];
            if ((held & ~kOffsetMask) == tag && same((held & kOffsetMask) - 1)) {
                return (held & kOffsetMask) - 1;
            }
        }
        slots_[at] = tag | (offset + 1);
        return std::nullopt;
    }

private:
    static constexpr unsigned kOffsetBits = 29;
    static constexpr std::uint32_t kOffsetMask = (std::uint32_t{1} << kOffsetBits) - 1;
    static_assert(kMaxCheckedText < kOffsetMask);

    std::size_t mask() const { return slots_.size() - 1; }

    std::vector<std::uint32_t> slots_;
};

}  // namespace

std::string describeFinding(const CheckFinding& finding, std::string_view place) {
    const std::string first = std::string(place) + " " + std::to_string(finding.firstLine);
    switch (finding.kind) {
        case CheckFinding::Kind::NotAnEntry:
            return "not a KEY=NAME line";
        case CheckFinding::Kind::ImpossibleKey:
            return "the key \"" + printable(finding.key) +
                   "\" cannot be a machine's key: " + finding.reason;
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
    if (text.size() > kMaxCheckedText) text = text.substr(0, kMaxCheckedText);
    std::vector<std::uint32_t> starts;  // of every line, by its number less one
    forEachLine(text, [&](std::string_view line) {
        starts.push_back(static_cast<std::uint32_t>(line.data() - text.data()));
        return false;
    });
    check.lines = starts.size();
    LineSet keys(starts.size());
    LineSet names(starts.size());

    // A line's text, and its parts where it has an "=".
    const auto lineAt = [text](std::uint32_t offset) {
        return text.substr(offset, nextBreak(text, offset) - offset);
    };
    struct Parts {
        std::string_view line;
        std::size_t equals = 0;  // npos: not an entry
        std::uint64_t keyHash = 0;
        std::uint64_t nameHash = 0;
        std::string_view key() const { return line.substr(0, equals); }
        std::string_view name() const { return line.substr(equals + 1); }
    };
    const auto partsOf = [&](std::uint32_t offset) {
        Parts parts{lineAt(offset), 0, 0, 0};
        parts.equals = parts.line.find('=');
        if (parts.equals != std::string_view::npos) {
            parts.keyHash = foldedHash(parts.key());
            parts.nameHash = foldedHash(parts.name());
        }
        return parts;
    };
    const auto keyAt = [&](std::uint32_t offset) {
        const std::string_view line = lineAt(offset);
        return line.substr(0, line.find('='));
    };
    const auto nameAt = [&](std::uint32_t offset) {
        const std::string_view line = lineAt(offset);
        return line.substr(line.find('=') + 1);
    };
    const auto lineOf = [&starts](std::uint32_t offset) {
        return static_cast<std::uint64_t>(std::upper_bound(starts.begin(), starts.end(), offset) -
                                          starts.begin());
    };
    const auto same = [&rules](std::string_view a, std::string_view b) {
        return a.size() == b.size() && rules.equalIgnoringCase(a, b);
    };
    const auto add = [&check](CheckFinding finding) {
        if (finding.fault()) ++check.faults;
        check.findings.push_back(std::move(finding));
    };

    // The slots a line's texts start at are asked for a few lines ahead: on
    // a large file the tables are far larger than the caches, and the
    // lookups would otherwise wait for the memory one after another.
    constexpr std::size_t kAhead = 8;
    std::array<Parts, kAhead> ahead;
    const auto prepare = [&](std::size_t index) {
        if (index >= starts.size()) return;
        Parts& parts = ahead[index % kAhead];
        parts = partsOf(starts[index]);
        if (parts.equals == std::string_view::npos) return;
        keys.prefetch(parts.keyHash);
        names.prefetch(parts.nameHash);
    };
    for (std::size_t index = 0; index < kAhead; ++index) prepare(index);

    for (std::size_t index = 0; index < starts.size(); ++index) {
        const Parts parts = ahead[index % kAhead];
        prepare(index + kAhead);
        const std::uint64_t number = index + 1;
        const std::uint32_t offset = starts[index];
        if (parts.line.empty()) continue;
        if (parts.equals == std::string_view::npos) {
            add({CheckFinding::Kind::NotAnEntry, number, 0, {}, {}, {}, {}});
            continue;
        }
        const std::string_view key = parts.key();
        const std::string_view name = parts.name();
        const auto entry = [&](CheckFinding::Kind kind, std::uint64_t first, std::string reason,
                               std::string_view other = {}) {
            add({kind, number, first, std::string(key), std::string(name), std::move(reason),
                 std::string(other)});
        };
        if (auto reason = impossibleKeyReason(key)) {
            entry(CheckFinding::Kind::ImpossibleKey, 0, std::move(*reason));
        }
        const auto repeated = keys.findOrAdd(
            parts.keyHash, offset, [&](std::uint32_t held) { return same(keyAt(held), key); });
        if (repeated) entry(CheckFinding::Kind::RepeatedKey, lineOf(*repeated), {});
        if (name.empty()) continue;
        if (const NameFault fault = nameFault(name); fault != NameFault::None) {
            entry(CheckFinding::Kind::RefusedName, 0, refusalReason(fault));
        }
        const auto holder = names.findOrAdd(
            parts.nameHash, offset, [&](std::uint32_t held) { return same(nameAt(held), name); });
        if (holder && !same(keyAt(*holder), key)) {
            entry(CheckFinding::Kind::SharedName, lineOf(*holder), {}, keyAt(*holder));
        }
    }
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
