#pragma once

#include <cstdint>

namespace vorlane {

// The clock that bounds a wait, in milliseconds. The file store waits by it
// for a lock, the SQL store between tries; the fake moves it by hand, so
// that a test of a minute's waiting takes no time.
class WaitClock {
public:
    virtual ~WaitClock() = default;

    virtual void sleepMilliseconds(std::uint32_t milliseconds) = 0;
    // Only moves forward.
    virtual std::uint64_t tickMilliseconds() = 0;
};

}  // namespace vorlane
