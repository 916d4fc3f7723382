#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string_view>

#include "os/sql_connection.h"

namespace vorlane {

// Whether a failed database call may succeed when tried again a little
// later: a server with all its connections taken (53300), starting, stopping
// or restarting (57P01 to 57P03), a connection that could not be made or was
// lost (class 08, unless the server refused who connects), a serialization
// failure or deadlock (40001, 40P01), a read-only server during a failover
// (25006), and an SQLite file locked by another writer. A wrong password, a
// missing right, a bad name (class 42) or any other fault is final.
bool worthRetrying(const SqlStatus& status);

// True when the failure may have cost the connection itself, so that the
// next try connects again.
bool connectionMayBeLost(const SqlStatus& status);

// How long a run tries a database again, in milliseconds: each wait drawn
// at random between zero and a ceiling that doubles from `first` up to
// `longest` (full jitter, so that machines refused together come back
// spread out), and no wait once `bound` has passed since the first failure.
struct RetryTiming {
    std::uint64_t bound = 60000;
    std::uint32_t first = 100;
    std::uint32_t longest = 5000;
};

// The timing the environment asks for: VORLANE_DB_RETRY_SECONDS, a whole
// number of seconds from 0 (no retry) up, sets the bound; anything else
// leaves the default.
RetryTiming retryTimingFrom(std::string_view boundSeconds);

// The waits of one run's retries, from the clock's times of the failures.
class Backoff {
public:
    Backoff(RetryTiming timing, std::uint64_t seed) : timing_(timing), random_(seed) {}

    // The wait before the next try after a failure at `now`, or nothing when
    // the bound has passed. A wait never takes the run past the bound.
    std::optional<std::uint32_t> nextWait(std::uint64_t now);

    // A call succeeded: the next failure starts from the shortest ceiling
    // again (the bound still counts from the run's first failure).
    void succeeded() { failures_ = 0; }

private:
    RetryTiming timing_;
    std::mt19937_64 random_;
    std::optional<std::uint64_t> firstFailure_;
    unsigned failures_ = 0;
};

}  // namespace vorlane
