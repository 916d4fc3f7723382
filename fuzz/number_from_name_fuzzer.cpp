// numbersForName held against expandPattern: the name a pattern gives for a
// number has that number among the ones read back, and every number read
// back gives the name again.
// Input: the first 4 bytes are the number (host byte order), the rest is the
// name= value.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fake_system_services.h"
#include "fuzz_check.h"
#include "naming/name_pattern.h"
#include "naming/number_from_name.h"
#include "os/raised_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using vorlane::fuzz::check;
    if (size < sizeof(std::int32_t)) return 0;
    std::int32_t number;
    std::memcpy(&number, data, sizeof number);
    const std::string_view nameValue(reinterpret_cast<const char*>(data) + sizeof number,
                                     size - sizeof number);
    static vorlane::testing::FakeSystemServices fake;
    const vorlane::NamePattern pattern = vorlane::makeNamePattern(nameValue);
    std::string name;
    try {
        name = vorlane::expandPattern(fake, pattern, number);
    } catch (const vorlane::RaisedError&) {
        return 0;
    }
    // A name cut at the keep limit is longer than any computer name.
    if (name.size() >= vorlane::kExpansionKeepLimit) return 0;

    const vorlane::NumbersForName found = vorlane::numbersForName(fake, pattern, name);
    check(found.anyNumber ||
              std::find(found.numbers.begin(), found.numbers.end(), number) != found.numbers.end(),
          "the number the name was made of is read back");
    for (const std::int32_t back : found.numbers) {
        check(fake.equalIgnoringCase(vorlane::expandPattern(fake, pattern, back), name),
              "every number read back gives the name");
    }
    if (found.anyNumber) {
        check(nameValue.find_first_of("?%") == std::string_view::npos ||
                  vorlane::expandPattern(
                      fake, pattern,
                      static_cast<std::int32_t>(static_cast<std::uint32_t>(number) + 1u)) == name,
              "a pattern that gives one name for any number does so for the next one too");
    }
    return 0;
}
