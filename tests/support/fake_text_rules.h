#pragma once

#include <set>
#include <string_view>

#include "os/text_rules.h"

namespace vorlane::testing {

// Text rules for the logic that needs no more of the system: case-blind in
// ASCII letters only, as on Linux, and the lead bytes a test names.
class FakeTextRules : public TextRules {
public:
    std::set<unsigned char> leadBytes;

    bool equalIgnoringCase(std::string_view a, std::string_view b) override {
        return equalIgnoringAsciiCase(a, b);
    }
    bool isLeadByte(unsigned char byte) override { return leadBytes.count(byte) != 0; }
};

}  // namespace vorlane::testing
