// Name database files: parse, write and parse again, then record one name.
// Input: byte 0 is the key's length, byte 1 the name's length, byte 2 the
// byte-order mark put before the file (0 none, 1 UTF-8, 2 UTF-16 LE, 3
// UTF-16 BE, of its value modulo 4), then the key, the name, and the rest is
// the file.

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

using vorlane::FileEncoding;
using vorlane::NameDatabase;
using vorlane::fuzz::check;
using vorlane::testing::crLfText;
using vorlane::testing::firstLineUnder;
using vorlane::testing::givenToAnother;
using vorlane::testing::linesOf;
using vorlane::testing::plainLinesOf;
using vorlane::testing::plainTextOf;
using vorlane::testing::storeEdit;

bool fitsInALine(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

constexpr std::string_view kMarks[] = {"", "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t keySize = data[0];
    const std::size_t nameSize = data[1];
    const std::string_view mark = kMarks[data[2] % 4];
    if (3 + keySize + nameSize > size) return 0;
    const std::string_view key = input.substr(3, keySize);
    const std::string_view name = input.substr(3 + keySize, nameSize);
    const std::string file = std::string(mark) + std::string(input.substr(3 + keySize + nameSize));

    vorlane::testing::FakeTextRules rules;
    const NameDatabase database{file};
    if (!database.readable()) {
        check(database.encoding() == FileEncoding::Utf16WithoutMark ||
                  database.encoding() == FileEncoding::Utf16OddSize,
              "only UTF-16 without a mark or of an odd size is unreadable");
        check(database.lines().empty(), "unreadable text has no lines");
        return 0;
    }
    const std::vector<std::string> lines = plainLinesOf(plainTextOf(file));
    check(linesOf(database) == lines, "the lines are those of a split a byte at a time");

    // Written, the lines read back the same, in the same encoding, and a
    // text of CR LF lines is written as the very bytes read.
    const std::string written = database.textWith({});
    const NameDatabase reread(written);
    check(linesOf(reread) == lines, "written lines read back the same");
    check(reread.encoding() == database.encoding(), "written text keeps its encoding");
    check(!reread.hasBytesAfterNul(), "written text has no NUL");
    if (crLfText(lines) == plainTextOf(file)) check(written == file, "CR LF text is kept as read");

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
    if (!database.canHold(made)) return 0;
    if (under < expected.size()) {
        expected[under] = made;
    } else {
        expected.push_back(made);
    }
    const vorlane::LineEdit store = storeEdit(rules, database, key, name);
    std::string storage;
    if (!database.keepsEncoding(database.piecesWith(store, storage))) return 0;
    const std::string stored = database.textWith(store);
    check(linesOf(NameDatabase(stored)) == expected, "a store changes the one line under the key");
    if (database.encoding() == FileEncoding::Plain ||
        database.encoding() == FileEncoding::Utf8WithMark) {
        check(
            stored == std::string(vorlane::byteOrderMark(database.encoding())) + crLfText(expected),
            "a store writes CR LF lines");
    }
    check(NameDatabase(stored).lookup(rules, key) == name, "the stored name is looked up");

    // Removing that line again leaves the others as they were.
    if (under < lines.size()) {
        std::vector<std::string> without = lines;
        without.erase(without.begin() + static_cast<std::ptrdiff_t>(under));
        const vorlane::LineEdit removal{database.lineWithKey(rules, key), std::nullopt, {}};
        if (database.keepsEncoding(database.piecesWith(removal, storage))) {
            check(linesOf(NameDatabase(database.textWith(removal))) == without,
                  "a removal drops the one line");
        }
    }
    return 0;
}
