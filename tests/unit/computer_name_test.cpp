#include "system/computer_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_system_services.h"
#include "run_sequence_with.h"

namespace vorlane {
namespace {

using testing::FakeSystemServices;
using Calls = std::vector<std::string>;

// The hosts file follows a change, with the name the machine had before it;
// its failure is told on a line of its own and takes nothing from the run.
TEST(HostsFileTest, FollowsOnlyAChangeAndItsFailureLeavesTheRunAsItWas) {
    const struct {
        const char* failingCall;
        std::string output;
        int exitCode;
        Calls hostsCalls;
    } cases[] = {
        {nullptr, "My name is pc0\r\n", 0, {"renameInHostsFile(OLDNAME,pc0)"}},
        {"renameInHostsFile",
         "My name is pc0\r\nFailed to put the new name into the hosts file: Access is denied\r\n",
         0,
         {"renameInHostsFile(OLDNAME,pc0)"}},
        {"SetComputerNameExA", "Access is denied\r\n", 5, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failingCall != nullptr ? c.failingCall : "no failure");
        FakeSystemServices fake;
        fake.failAlways(c.failingCall != nullptr ? c.failingCall : "none", 5);
        EXPECT_EQ(run(fake, {"name=pc?d", "/w", "file=db.txt", "/re"}), c.exitCode);
        EXPECT_EQ(fake.output, c.output);
        EXPECT_EQ(fake.callsNamed("renameInHostsFile"), c.hostsCalls);
        // The record and the restart follow every change.
        const bool changed = c.exitCode == 0;
        EXPECT_EQ(fake.files["db.txt"].bytes, changed ? "00000000=pc0\r\n" : "");
        EXPECT_EQ(fake.callsNamed("InitiateSystemShutdownA").size(), changed ? 1u : 0u);
    }
}

}  // namespace
}  // namespace vorlane
