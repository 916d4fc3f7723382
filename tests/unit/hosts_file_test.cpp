#include "os/hosts_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vorlane {
namespace {

TEST(HostsFileTest, TheMachinesLineFollowsTheNewNameWithItsDomainAndAlias) {
    const struct {
        const char* what;
        const char* oldName;
        std::string before;
        std::optional<std::string> after;
    } cases[] = {
        {"Debian's line", "old", "127.0.0.1 localhost\n127.0.1.1\told\n",
         "127.0.0.1 localhost\n127.0.1.1\tws0\n"},
        {"full name with a domain", "old.lab.example", "127.0.1.1 old.lab.example old\n",
         "127.0.1.1 ws0.lab.example ws0\n"},
        {"short name with a domain on the line", "old", "127.0.1.1 old.lab.example old\n",
         "127.0.1.1 ws0.lab.example ws0\n"},
        {"other case, other labels kept", "OLD.lab.example",
         "127.0.1.1 old.LAB.example Old oldx x.old # old\r\n",
         "127.0.1.1 ws0.LAB.example ws0 oldx x.old # old\r\n"},
        {"old name only as an alias of another line", "old.lab.example", "127.0.1.1 other old\n",
         std::nullopt},
        {"old name on 127.0.0.1 only", "old", "127.0.0.1 localhost old\n", std::nullopt},
        {"no old name", "", "127.0.1.1 old\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The expected text is compared whole, so every untouched byte of the file must come
        // through unchanged.
        EXPECT_EQ(hostsFileWithNewName(c.before, c.oldName, "ws0"), c.after);
    }
}

}  // namespace
}  // namespace vorlane
