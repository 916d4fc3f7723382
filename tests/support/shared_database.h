#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fake_system_services.h"

namespace vorlane::testing {

inline const std::string kPath = "db.txt";
inline const std::string kLock = "db.txt.lock";
inline constexpr Dword kSerial = 0x1A2B;  // the key 00001A2B

// The fake with the others who share a database: a writer that acts when
// the run first asks for the lock, and a program that touches the file right
// after it was replaced.
class SharedDatabase : public FakeSystemServices {
public:
    SharedDatabase() { volumeSerial = kSerial; }

    std::function<void(SharedDatabase&)> atFirstLockAttempt;
    std::function<void(SharedDatabase&)> afterReplace;
    std::vector<Dword> pauses;

    LockResult lockFile(const std::string& lockPath, Dword timeoutMilliseconds,
                        std::unique_ptr<HeldLock>* lock) override {
        if (atFirstLockAttempt) std::exchange(atFirstLockAttempt, nullptr)(*this);
        return FakeSystemServices::lockFile(lockPath, timeoutMilliseconds, lock);
    }
    void sleepMilliseconds(Dword milliseconds) override {
        pauses.push_back(milliseconds);
        FakeSystemServices::sleepMilliseconds(milliseconds);
    }
    bool replaceFile(const std::string& source, const std::string& target) override {
        const bool replaced = FakeSystemServices::replaceFile(source, target);
        if (replaced && afterReplace) afterReplace(*this);
        return replaced;
    }
};

// True when the fake holds no file but the database and its lock file.
inline bool onlyDatabaseAndLock(const FakeSystemServices& fake) {
    for (const auto& [name, file] : fake.files) {
        if (name != kPath && name != kLock) return false;
    }
    return true;
}

}  // namespace vorlane::testing
