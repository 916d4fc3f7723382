#include "identity/sql_retry.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace vorlane {

namespace {

bool mentions(std::string_view message, std::string_view words) {
    return message.find(words) != std::string_view::npos;
}

// What libpq says, after "connection to server ... failed:", when a server
// refused who connects or what they asked for: trying again cannot help.
constexpr std::array kRefusedLogin = {
    std::string_view("password authentication failed"),
    std::string_view("authentication failed"),
    std::string_view("no pg_hba.conf entry"),
    std::string_view("does not exist"),
    std::string_view("permission denied"),
    std::string_view("password is required"),
};

// The words of a passing fault where the driver gives no telling state:
// psqlODBC reports every failed connect as 08001 and some lost connections
// as HY000 or 08S01; the SQLite driver a locked file as HY000.
constexpr std::array kPassing = {
    std::string_view("too many clients"),
    std::string_view("could not connect"),
    std::string_view("Connection refused"),
    std::string_view("the database system is"),  // starting up, shutting down, in recovery
    std::string_view("server closed the connection"),
    std::string_view("terminating connection"),
    std::string_view("no connection to the server"),
    std::string_view("could not send"),
    std::string_view("could not receive"),
    std::string_view("connection not open"),
    std::string_view("session is read-only"),
    std::string_view("is in hot standby mode"),
    std::string_view("timeout expired"),
    std::string_view("database is locked"),
};

bool anyOf(std::string_view message, const auto& forms) {
    return std::any_of(forms.begin(), forms.end(),
                       [message](std::string_view form) { return mentions(message, form); });
}

}  // namespace

bool worthRetrying(const SqlStatus& status) {
    const std::string_view state = status.state;
    if (status.ok() || state.starts_with("42") || state.starts_with("28")) return false;
    if (state.starts_with("08")) return !anyOf(status.message, kRefusedLogin);
    if (state == "53300" || state == "57P01" || state == "57P02" || state == "57P03" ||
        state == "40001" || state == "40P01" || state == "25006") {
        return true;
    }
    return anyOf(status.message, kPassing) && !anyOf(status.message, kRefusedLogin);
}

bool connectionMayBeLost(const SqlStatus& status) {
    const std::string_view state = status.state;
    return !(state == "40001" || state == "40P01" ||
             mentions(status.message, "database is locked"));
}

RetryTiming retryTimingFrom(std::string_view boundSeconds) {
    RetryTiming timing;
    std::uint64_t seconds = 0;
    const char* end = boundSeconds.data() + boundSeconds.size();
    const auto [at, fault] = std::from_chars(boundSeconds.data(), end, seconds);
    if (!boundSeconds.empty() && fault == std::errc() && at == end && seconds <= 86400) {
        timing.bound = seconds * 1000;
    }
    return timing;
}

std::optional<std::uint32_t> Backoff::nextWait(std::uint64_t now) {
    if (!firstFailure_) firstFailure_ = now;
    const std::uint64_t spent = now - *firstFailure_;
    if (spent >= timing_.bound) return std::nullopt;
    // The ceiling doubles with each failure in a row, up to the longest.
    std::uint64_t ceiling = timing_.first;
    for (unsigned doubled = 0; doubled < failures_ && ceiling < timing_.longest; ++doubled) {
        ceiling *= 2;
    }
    ceiling = std::min<std::uint64_t>(ceiling, timing_.longest);
    ++failures_;
    std::uniform_int_distribution<std::uint64_t> draw(0, ceiling);
    return static_cast<std::uint32_t>(std::min(draw(random_), timing_.bound - spent));
}

}  // namespace vorlane
