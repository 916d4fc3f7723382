#pragma once

#include <optional>
#include <string>

#include "naming/free_name_search.h"
#include "os/system_services.h"

namespace vorlane {

// One of the machine's own names.
struct OwnName {
    std::string name;  // as the machine has it
    bool pending = false;
};

// The machine's own name that the request's pattern gives for a number its
// mode may use, and that the system takes as a name: the pending one first,
// as the name the machine is about to have, then the active one. Nothing is
// probed here. Raises as expandPattern does for a pattern it rejects.
std::optional<OwnName> ownNameFromPattern(SystemServices& system, const SearchRequest& request,
                                          const MachineNames& names);

// The one of the machine's names that name is, ignoring case, the pending one
// first.
std::optional<OwnName> ownNameMatching(SystemServices& system, const MachineNames& names,
                                       const std::string& name);

}  // namespace vorlane
