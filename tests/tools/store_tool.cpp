// Drives the SQL name store from tests and the benchmark, on Linux and under
// Wine:
//   store_tool CONNECTION lookup KEY
//     prints "name NAME" (NAME empty when the key has none)
//   store_tool CONNECTION reserve KEY NAME [START_FILE]
//     waits until START_FILE exists (so that many start together), looks KEY
//     up as a run does first, then reserves NAME for it; prints "reserved
//     NAME", "taken", "has NAME" or "failed: MESSAGE"
// A failure of the connection or a lookup prints "error: MESSAGE"; the exit
// code is 0 for an answer, 1 for an error.
#include <cstdio>
#include <string>

#include "identity/sql_name_store.h"
#include "os/raised_error.h"
#include "os/system_services.h"

namespace {

constexpr std::size_t kLongestName = 15;

int usage() {
    std::fputs(
        "usage: store_tool CONNECTION lookup KEY\n"
        "       store_tool CONNECTION reserve KEY NAME [START_FILE]\n",
        stderr);
    return 2;
}

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string answer(const vorlane::Reservation& reservation) {
    switch (reservation.outcome) {
        case vorlane::Reservation::Outcome::Reserved:
            return "reserved " + reservation.name;
        case vorlane::Reservation::Outcome::TakenByOther:
            return "taken";
        case vorlane::Reservation::Outcome::KeyHasName:
            return "has " + reservation.name;
        case vorlane::Reservation::Outcome::Failed:
            break;
    }
    return "failed: " + reservation.message;
}

}  // namespace

int main(int argc, char** argv) {
    auto system = vorlane::makePlatformServices(argc, argv);
    const std::string command = argc > 2 ? argv[2] : "";
    const bool lookup = command == "lookup" && argc == 4;
    const bool reserve = command == "reserve" && (argc == 5 || argc == 6);
    if (!lookup && !reserve) return usage();
    if (argc == 6) {
        while (system->findEntry(argv[5]) == vorlane::EntryKind::Missing)
            system->sleepMilliseconds(1);
    }
    try {
        auto store = vorlane::SqlNameStore::connect(argv[1], kLongestName, true);
        const std::string name = store->lookup(argv[3]);
        if (lookup) {
            say("name " + name);
        } else {
            say(answer(store->reserve(argv[3], argv[4])));
        }
    } catch (const vorlane::RaisedError& error) {
        say(std::string("error: ") + error.what());
        return 1;
    }
    return 0;
}
