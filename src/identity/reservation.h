#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "identity/name_store.h"

namespace vorlane {

// A run's reservation of a name in the store, under its machine's key, from
// the search to the end of the run (/w):
//
//   Reservation reservation(store, key, Writing::Yes);
//   search:  heldByAnother(name) for every candidate (taken without a probe);
//            claim(name) for the one the mode would take (false: another key
//            holds it, and the search goes on)
//   then:    nameGivenMeanwhile() set: the key got a name from elsewhere
//            meanwhile; that name is applied instead, and the store stays as
//            they left it
//   then:    claimFailure() set: the claim was not made for certain (not
//            written, or written but not read back or settled); the name is
//            not applied, and giveBack() undoes what may have been written
//   change:  a refused change calls giveBack() too
//
// A preview (Writing::No) writes nothing: its claim only asks whether the
// store, as read, gives the name to another key.
class Reservation {
public:
    enum class Writing { No, Yes };

    Reservation(NameStore& store, std::string key, Writing writing)
        : store_(store), key_(std::move(key)), writing_(writing) {}

    bool heldByAnother(std::string_view name) { return store_.givesNameToAnotherKey(name, key_); }

    bool claim(std::string_view name);

    const std::optional<std::string>& nameGivenMeanwhile() const { return givenMeanwhile_; }

    // Why the last claim was not made for certain, if it was not.
    std::optional<std::string> claimFailure() const;

    // Gives back the last claim where the store may hold it, so that the key
    // has what it had before; the give-back's own failure, if any.
    std::optional<std::string> giveBack();

private:
    NameStore& store_;
    std::string key_;
    Writing writing_;
    Claim last_;  // the answer to the last claim
    std::optional<std::string> givenMeanwhile_;
};

}  // namespace vorlane
