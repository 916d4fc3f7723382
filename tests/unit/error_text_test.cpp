/*
 * Checks that trimMessage strips only the trailing run of line breaks, blanks, tabs and periods.
 * Inner periods, inner line breaks and bytes from 0x80 up are kept, and a message made only of
 * such characters trims to empty.
 */
#include "os/error_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlane {
namespace {

TEST(TrimMessageTest, DropsWhatEndsAMessageAndKeepsTheText) {
    const struct {
        std::string message;
        std::string trimmed;
    } cases[] = {
        {"Access is denied.\r\n", "Access is denied"},
        {"No such file or directory", "No such file or directory"},
        {"Ends in blanks \t. .\n", "Ends in blanks"},
        {"Line one.\r\nLine two.\r\n", "Line one.\r\nLine two"},
        {"v1.2 is needed", "v1.2 is needed"},
        // Bytes from 0x80 up are letters of a code page, not control bytes.
        {"Zugriff verweigert: \xE4\r\n", "Zugriff verweigert: \xE4"},
        {". \r\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        // The trace prints the input with its escapes, so a failure in the loop shows which table
        // row it came from.
        SCOPED_TRACE(::testing::PrintToString(c.message));
        EXPECT_EQ(trimMessage(c.message), c.trimmed);
    }
}

}  // namespace
}  // namespace vorlane
