// Name database files: parse, write and parse again, then record one name.
// Input: byte 0 is the key's length, byte 1 the name's length, then the key,
// the name, and the rest is the file.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database_reference.h"
#include "fake_text_rules.h"
#include "fuzz_check.h"
#include "identity/name_database.h"

namespace {

using vorlane::NameDatabase;
using vorlane::fuzz::check;
using vorlane::testing::crLfText;
using vorlane::testing::firstLineUnder;
using vorlane::testing::givenToAnother;
using vorlane::testing::linesOf;
using vorlane::testing::plainLinesOf;
using vorlane::testing::storeEdit;

bool fitsInALine(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t keySize = data[0];
    const std::size_t nameSize = data[1];
    if (2 + keySize + nameSize > size) return 0;
    const std::string_view key = input.substr(2, keySize);
    const std::string_view name = input.substr(2 + keySize, nameSize);
    const std::string_view file = input.substr(2 + keySize + nameSize);

    vorlane::testing::FakeTextRules rules;
    const NameDatabase database{std::string(file)};
    const std::vector<std::string> lines = plainLinesOf(file);
    check(linesOf(database) == lines, "the lines are those of a split a byte at a time");

    // Written, the lines read back the same.
    const NameDatabase reread(database.textWith({}));
    check(linesOf(reread) == lines, "written lines read back the same");
    check(!reread.hasBytesAfterNul(), "written text has no NUL");

    if (!fitsInALine(key) || key.find('=') != std::string_view::npos || !fitsInALine(name) ||
        name.empty()) {
        return 0;
    }
    // The searches skip most of the text; they must answer what a look at
    // every line answers.
    const std::size_t under = firstLineUnder(rules, lines, key);
    const std::string value =
        under < lines.size() ? lines[under].substr(lines[under].find('=') + 1) : "";
    check(database.lookup(rules, key) == value, "a search finds the first line under the key");
    check(
        database.givesNameToAnotherKey(rules, name, key) == givenToAnother(rules, lines, name, key),
        "a search finds the name given to another key");

    // A store makes the first line under the key key=name, or appends it;
    // nothing else changes.
    std::vector<std::string> expected = lines;
    const std::string made = std::string(key) + "=" + std::string(name);
    if (under < expected.size()) {
        expected[under] = made;
    } else {
        expected.push_back(made);
    }
    const std::string stored = database.textWith(storeEdit(rules, database, key, name));
    check(stored == crLfText(expected), "a store changes the one line under the key");
    check(NameDatabase(stored).lookup(rules, key) == name, "the stored name is looked up");

    // Removing that line again leaves the others as they were.
    if (under < lines.size()) {
        std::vector<std::string> without = lines;
        without.erase(without.begin() + static_cast<std::ptrdiff_t>(under));
        const vorlane::LineEdit removal{database.lineWithKey(rules, key), std::nullopt, {}};
        check(database.textWith(removal) == crLfText(without), "a removal drops the one line");
    }
    return 0;
}
