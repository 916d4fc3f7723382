/*
 * Turns a run's name claims into calls on the store, remembering the last claim's answer so that a
 * failure can be reported and an uncertain claim given back.
 */
#include "identity/reservation.h"

#include "os/raised_error.h"

namespace vorlane {

bool Reservation::claim(std::string_view name) {
    if (writing_ == Writing::No) return !heldByAnother(name);
    last_ = store_.reserve(key_, name);
    if (last_.outcome == Claim::Outcome::KeyHasName) givenMeanwhile_ = last_.name;
    // Only TakenByOther lets the search go on; every other outcome ends it and is read afterwards.
    return last_.outcome != Claim::Outcome::TakenByOther;
}

std::optional<std::string> Reservation::claimFailure() const {
    if (writing_ == Writing::No) return std::nullopt;
    const bool failed =
        last_.outcome == Claim::Outcome::Failed || last_.outcome == Claim::Outcome::Unconfirmed;
    if (!failed) return std::nullopt;
    return last_.message;
}

std::optional<std::string> Reservation::giveBack() {
    // Nothing to give back unless the store may now hold the name.
    if (writing_ == Writing::No || !last_.mayHoldName()) return std::nullopt;
    try {
        store_.withdraw(key_, last_.name);
    } catch (const RaisedError& error) {
        return error.what();
    }
    return std::nullopt;
}

}  // namespace vorlane
