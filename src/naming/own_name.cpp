/*
 * Decides which of the machine's own names counts as its own, trying the pending name before the
 * active one. A name qualifies either because the request's pattern yields it for a number the
 * mode may use and the system accepts it, or because it equals a given name ignoring case. Each
 * result carries a flag telling whether it was the pending name.
 */
#include "naming/own_name.h"

#include <algorithm>

#include "naming/number_from_name.h"

namespace vorlane {

namespace {

bool patternGives(SystemServices& system, const SearchRequest& request, const std::string& name) {
    // An empty or overlong name is refused before the pattern is consulted.
    if (name.empty() || name.size() > kMaxNameLength) return false;
    const NumbersForName found = numbersForName(system, request.pattern, name);
    // With found.anyNumber set, modeHasNumbers alone decides; otherwise at least one listed number
    // must pass modeMayUse.
    const bool usable =
        found.anyNumber
            ? modeHasNumbers(request)
            : std::any_of(found.numbers.begin(), found.numbers.end(),
                          [&](std::int32_t number) { return modeMayUse(request, number); });
    return usable && system.checkComputerName(name) == NameFault::None;
}

}  // namespace

std::optional<OwnName> ownNameFromPattern(SystemServices& system, const SearchRequest& request,
                                          const MachineNames& names) {
    if (patternGives(system, request, names.pending)) return OwnName{names.pending, true};
    if (patternGives(system, request, names.active)) return OwnName{names.active, false};
    return std::nullopt;
}

std::optional<OwnName> ownNameMatching(SystemServices& system, const MachineNames& names,
                                       const std::string& name) {
    if (name.empty()) return std::nullopt;
    if (!names.pending.empty() && system.equalIgnoringCase(names.pending, name)) {
        return OwnName{names.pending, true};
    }
    if (!names.active.empty() && system.equalIgnoringCase(names.active, name)) {
        return OwnName{names.active, false};
    }
    return std::nullopt;
}

}  // namespace vorlane
