// Drives the database record step from tests and the benchmark, on Linux and
// under Wine:
//   record_tool record DATABASE KEY NAME [START_FILE]
//     waits until START_FILE exists (so that many writers start together),
//     reads the database, looks KEY and NAME up in it as a run does, then claims NAME for
//     KEY; prints "ok" and exits 0, or prints "taken" (another key holds NAME), "has <name>"
//     (KEY has a name) or "error: <message>" and exits 1. DATABASE is a file, or "db=" and
//     an ODBC connection string for the SQL store.
//   record_tool claims DATABASE COUNT
//     claims COUNT names one after another, each for a key of its own; prints "ok" or
//     "error: <message>".
//   record_tool reads DATABASE STOP_FILE
//     reads the database over and over as a lookup does, until STOP_FILE exists; prints
//     "read <times>" or "error after <times>: <message>".
//   record_tool lock DATABASE SECONDS
//     takes the database's lock, prints "locked", holds it, then exits.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "identity/database_file.h"
#include "identity/sql_name_store.h"
#include "os/name_rule.h"
#include "os/raised_error.h"
#include "os/system_services.h"

namespace {

int usage() {
    std::fputs(
        "usage: record_tool record DATABASE KEY NAME [START_FILE]\n"
        "       record_tool claims DATABASE COUNT\n"
        "       record_tool reads DATABASE STOP_FILE\n"
        "       record_tool lock DATABASE SECONDS\n",
        stderr);
    return 2;
}

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

int record(vorlane::SystemServices& system, int argc, char** argv) {
    if (argc == 6) {
        while (system.fileStore().findEntry(argv[5]) == vorlane::EntryKind::Missing)
            system.fileStore().sleepMilliseconds(1);
    }
    // As the program does: the store as it is at the start, the key looked
    // up and the name found free in it, then the claim, by which time other
    // writers may have changed it. A file that cannot be read at the start
    // is read under the lock.
    const std::string database = argv[2];
    std::unique_ptr<vorlane::NameStore> store;
    try {
        if (database.starts_with("db=")) {
            const vorlane::RetryTiming timing =
                vorlane::retryTimingFrom(system.environmentVariable("VORLANE_DB_RETRY_SECONDS"));
            store = vorlane::SqlNameStore::connect(database.substr(3), vorlane::kMaxNameLength,
                                                   true, system.fileStore(),
                                                   vorlane::Backoff(timing, system.randomSeed()));
        } else {
            auto file = std::make_unique<vorlane::FileNameStore>(system, database);
            try {
                file->load();
            } catch (const vorlane::RaisedError&) {
            }
            store = std::move(file);
        }
        store->lookup(argv[3]);
        store->givesNameToAnotherKey(argv[4], argv[3]);
    } catch (const vorlane::RaisedError& error) {
        say(std::string("error: ") + error.what());
        return 1;
    }
    using Outcome = vorlane::Claim::Outcome;
    const vorlane::Claim claim = store->reserve(argv[3], argv[4]);
    switch (claim.outcome) {
        case Outcome::Reserved:
            say("ok");
            return 0;
        case Outcome::TakenByOther:
            say("taken");
            return 1;
        case Outcome::KeyHasName:
            say("has " + claim.name);
            return 1;
        case Outcome::Unconfirmed:
        case Outcome::Failed:
            break;
    }
    say("error: " + claim.message);
    return 1;
}

int claims(vorlane::SystemServices& system, char** argv) {
    const int count = std::atoi(argv[3]);
    vorlane::FileNameStore store(system, argv[2]);
    for (int i = 0; i < count; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "D%07X", static_cast<unsigned>(i));
        std::string name = "c";
        name += std::to_string(i);
        const vorlane::Claim claim = store.reserve(key, name);
        if (claim.outcome != vorlane::Claim::Outcome::Reserved) {
            say("error: " + claim.message);
            return 1;
        }
    }
    say("ok");
    return 0;
}

int reads(vorlane::SystemServices& system, char** argv) {
    long times = 0;
    try {
        while (system.fileStore().findEntry(argv[3]) == vorlane::EntryKind::Missing) {
            vorlane::FileNameStore store(system, argv[2]);
            store.load();
            ++times;
        }
    } catch (const vorlane::RaisedError& error) {
        say("error after " + std::to_string(times) + ": " + error.what());
        return 1;
    }
    say("read " + std::to_string(times));
    return 0;
}

int lock(vorlane::SystemServices& system, char** argv) {
    vorlane::FileStore& files = system.fileStore();
    std::unique_ptr<vorlane::HeldLock> held;
    if (files.lockFile(vorlane::lockFilePath(argv[2]), 0, &held) != vorlane::LockResult::Taken) {
        say("busy");
        return 1;
    }
    say("locked");
    files.sleepMilliseconds(static_cast<vorlane::Dword>(std::atoi(argv[3]) * 1000));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    auto system = vorlane::makePlatformServices(argc, argv);
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "record" && (argc == 5 || argc == 6)) return record(*system, argc, argv);
    if (command == "claims" && argc == 4) return claims(*system, argv);
    if (command == "reads" && argc == 4) return reads(*system, argv);
    if (command == "lock" && argc == 4) return lock(*system, argv);
    return usage();
}
