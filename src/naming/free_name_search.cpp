#include "naming/free_name_search.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <unordered_set>
#include <vector>

namespace vorlane {

NameLookup PatientLookup::lookUpName(const std::string& name) {
    return ask(name, &SystemServices::lookUpName);
}

NameLookup PatientLookup::lookUpOwnName(const std::string& name) {
    return ask(name, &SystemServices::lookUpOwnName);
}

NameLookup PatientLookup::ask(const std::string& name,
                              NameLookup (SystemServices::*lookUp)(const char*)) {
    FileStore& clock = system_.fileStore();
    for (Dword pause = kFirstLookupPause;; pause = std::min(pause * 2, kLongestLookupPause)) {
        NameLookup answer = (system_.*lookUp)(name.c_str());
        if (answer.answer != NameAnswer::CannotTell) return answer;
        const std::uint64_t now = clock.tickMilliseconds();
        if (!deadline_) deadline_ = now + kResolverPatienceMilliseconds;
        if (now >= *deadline_) return answer;
        if (onWait) onWait(name, answer.reason);
        clock.sleepMilliseconds(
            static_cast<Dword>(std::min<std::uint64_t>(pause, *deadline_ - now)));
    }
}

namespace {

using Kind = SearchOutcome::Kind;

// Numbers from first to last, both included; 64 bits, so nothing wraps.
struct Span {
    std::int64_t first;
    std::int64_t last;
    std::uint64_t size() const { return static_cast<std::uint64_t>(last - first + 1); }
};

// Where the names a pattern gives can change in length, sign or padding: at
// zero, and wherever a number gains a digit in decimal or hexadecimal (below
// zero only the decimal digits of the number change: a negative number read
// unsigned always has 10 decimal and 8 hexadecimal digits). Each value is the
// first number of a part.
std::vector<std::int64_t> partStarts() {
    std::vector<std::int64_t> starts{0};
    for (std::int64_t power = 10; power <= 1'000'000'000; power *= 10) {
        starts.push_back(power);
        starts.push_back(1 - power);
    }
    for (std::int64_t power = 16; power <= 0x10000000; power *= 16) starts.push_back(power);
    std::sort(starts.begin(), starts.end());
    return starts;
}

// The span cut at every part start inside it.
std::vector<Span> partsOf(Span span) {
    std::vector<Span> parts;
    for (const std::int64_t start : partStarts()) {
        if (start <= span.first || start > span.last) continue;
        parts.push_back({span.first, start - 1});
        span.first = start;
    }
    parts.push_back(span);
    return parts;
}

class Search {
public:
    Search(SystemServices& system, const SearchRequest& request)
        : system_(system), request_(request), ownLookups_(system) {}

    // Whether some number of part gives a name the system takes. Within a
    // part the names differ only in their digits, so a few numbers tell: the
    // first sixteen (one of which has a hexadecimal letter, for a name that
    // would be all digits without it) and the last.
    bool usable(const Span& part) {
        const auto passes = [&](std::int64_t number) {
            return fault(static_cast<std::int32_t>(number)) == NameFault::None;
        };
        for (std::int64_t number = part.first; number <= part.last && number < part.first + 16;
             ++number) {
            if (passes(number)) return true;
        }
        return passes(part.last);
    }

    // Expands the pattern for number and, when the system would take the
    // name and probe is set, judges it, the place-th of at most `most`.
    // Sets the outcome and returns true when the search is over.
    bool tryNumber(std::int32_t number, bool probe, std::uint64_t place = 1,
                   std::uint64_t most = 1) {
        std::string candidate = expandPattern(system_, request_.pattern, number);
        const NameFault refused = faultOf(candidate);
        if (refused != NameFault::None) {
            if (!refusal_) {
                refusal_ = SearchOutcome{Kind::NameRefused, std::move(candidate), refused, {}};
            }
            return false;
        }
        passed_ = true;
        if (probe && request_.beforeProbe) request_.beforeProbe(candidate, place, most);
        if (probe) {
            NameLookup answer = judge(candidate);
            if (answer.answer == NameAnswer::CannotTell) {
                outcome_ = {Kind::CannotTell, std::move(candidate), NameFault::None,
                            std::move(answer.reason)};
                return true;
            }
            if (answer.answer != NameAnswer::NoHost) return false;
        }
        if (request_.claim && !request_.claim(candidate)) return false;
        outcome_ = {Kind::Found, std::move(candidate), NameFault::None, {}};
        return true;
    }

    // The outcome when the search ended without a name: no free one, or,
    // when no candidate at all was a name the system takes, the first one
    // with the reason; when none was even expanded, number's.
    SearchOutcome ending(std::int32_t number) {
        if (passed_) return {};
        if (!refusal_) tryNumber(number, false);
        return refusal_ ? *refusal_ : SearchOutcome{};
    }

    SearchOutcome outcome() const { return outcome_; }

private:
    NameFault fault(std::int32_t number) {
        return faultOf(expandPattern(system_, request_.pattern, number));
    }

    NameFault faultOf(const std::string& candidate) {
        // Longer than a name can be, it is refused whatever the system's
        // rule; the expansion may have been cut.
        if (candidate.size() > kMaxNameLength) return NameFault::TooLong;
        return system_.checkComputerName(candidate);
    }

    // A name held for another machine is taken without a lookup.
    NameLookup judge(const std::string& candidate) {
        PatientLookup& lookups = request_.lookups != nullptr ? *request_.lookups : ownLookups_;
        NameLookup answer = request_.isReserved && request_.isReserved(candidate)
                                ? NameLookup{NameAnswer::OtherAddress, {}}
                                : lookups.lookUpName(candidate);
        if (request_.onProbe) request_.onProbe(candidate, answer);
        return answer;
    }

    SystemServices& system_;
    const SearchRequest& request_;
    PatientLookup ownLookups_;
    SearchOutcome outcome_;
    std::optional<SearchOutcome> refusal_;  // the first candidate refused
    bool passed_ = false;                   // some candidate was a name the system takes
};

std::int32_t wrappingSubtract(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

std::int32_t wrappingAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// The parts of spans whose numbers can give a name the system takes.
std::vector<Span> usableParts(Search& search, std::initializer_list<Span> spans) {
    std::vector<Span> usable;
    for (const Span& span : spans) {
        for (const Span& part : partsOf(span)) {
            if (search.usable(part)) usable.push_back(part);
        }
    }
    return usable;
}

// Sequential mode's numbers; none when the end wrapped below the start.
std::optional<Span> sequentialSpan(const SearchRequest& request) {
    const std::int32_t start = parseNumber(request.startText, 0);
    std::int32_t end = parseNumber(request.endText, 0);
    if (wrappingSubtract(end, start) <= 0) end = wrappingAdd(start, 255);
    if (end < start) return std::nullopt;
    return Span{start, end};
}

SearchOutcome sequential(Search& search, const SearchRequest& request) {
    const std::optional<Span> span = sequentialSpan(request);
    if (!span) return {};
    const auto start = static_cast<std::int32_t>(span->first);
    const std::uint64_t most = span->size();
    for (const Span& part : usableParts(search, {*span})) {
        for (std::int64_t number = part.first; number <= part.last; ++number) {
            const auto place = static_cast<std::uint64_t>(number - start + 1);
            if (search.tryNumber(static_cast<std::int32_t>(number), true, place, most)) {
                return search.outcome();
            }
        }
    }
    return search.ending(start);
}

SearchOutcome random(Search& search, const SearchRequest& request, RandomEngine& engine) {
    const std::int32_t bound = parseNumber(request.endText, 2147483647);
    // The numbers a draw below the bound can give; a negative bound read
    // unsigned reaches past the largest positive number into the negatives.
    std::vector<Span> parts;
    if (bound > 0) {
        parts = usableParts(search, {{0, bound - 1}});
    } else if (bound == 0) {
        parts = usableParts(search, {{0, 0}});
    } else {
        parts = usableParts(search, {{0, 2147483647}, {-2147483648LL, bound - 1LL}});
    }
    // Draws are made among the usable numbers only, so that a pattern whose
    // names are too long for some numbers finds one as surely as any other.
    std::uint64_t usable = 0;
    for (const Span& part : parts) usable += part.size();
    const std::uint64_t limit = std::min<std::uint64_t>(usable, kMaxRandomProbes);
    std::unordered_set<std::int32_t> drawn;
    std::uint64_t probes = 0;
    while (drawn.size() < usable && probes < limit) {
        std::uint64_t index = std::uniform_int_distribution<std::uint64_t>(0, usable - 1)(engine);
        std::int64_t number = 0;
        for (const Span& part : parts) {
            if (index < part.size()) {
                number = part.first + static_cast<std::int64_t>(index);
                break;
            }
            index -= part.size();
        }
        if (!drawn.insert(static_cast<std::int32_t>(number)).second) continue;
        ++probes;
        if (search.tryNumber(static_cast<std::int32_t>(number), true, probes, limit)) {
            return search.outcome();
        }
    }
    return search.ending(0);
}

}  // namespace

bool modeMayUse(const SearchRequest& request, std::int32_t number) {
    switch (request.mode) {
        case SearchMode::Serial:
            return number == static_cast<std::int32_t>(request.serial);
        case SearchMode::Random: {
            // As the draw reads the bound: unsigned, 0 giving 0 alone.
            const auto bound = static_cast<std::uint32_t>(parseNumber(request.endText, 2147483647));
            const auto bits = static_cast<std::uint32_t>(number);
            return bound == 0 ? bits == 0 : bits < bound;
        }
        case SearchMode::Sequential: {
            const std::optional<Span> span = sequentialSpan(request);
            return span && number >= span->first && number <= span->last;
        }
    }
    return false;
}

bool modeHasNumbers(const SearchRequest& request) {
    return request.mode != SearchMode::Sequential || sequentialSpan(request).has_value();
}

SearchOutcome chooseCandidate(SystemServices& system, RandomEngine& engine,
                              const SearchRequest& request) {
    Search search(system, request);
    switch (request.mode) {
        case SearchMode::Serial: {
            const auto number = static_cast<std::int32_t>(request.serial);
            if (search.tryNumber(number, false)) return search.outcome();
            return search.ending(number);
        }
        case SearchMode::Random:
            return random(search, request, engine);
        case SearchMode::Sequential:
            return sequential(search, request);
    }
    return {};
}

}  // namespace vorlane
