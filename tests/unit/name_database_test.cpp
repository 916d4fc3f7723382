#include "identity/name_database.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database_reference.h"
#include "fake_text_rules.h"

namespace vorlane {
namespace {

using namespace std::string_literals;
using testing::crLfText;
using testing::FakeTextRules;
using testing::firstLineUnder;
using testing::givenToAnother;
using testing::linesOf;
using testing::plainLinesOf;
using testing::plainTextOf;
using testing::storeEdit;
using testing::utf16Text;

using Lines = std::vector<std::string>;

TEST(NameDatabaseParseTest, ReadsBreaksAndTheNulEndAndWritesCrLfLines) {
    const struct {
        std::string bytes;
        Lines lines;
        std::string written;
        bool bytesAfterNul;
    } cases[] = {
        {"", {}, "", false},
        {"\r\n", {""}, "\r\n", false},
        {"\r", {""}, "\r\n", false},
        {"\n\r", {"", ""}, "\r\n\r\n", false},
        {"a", {"a"}, "a\r\n", false},
        {"a\r\nb\r\n", {"a", "b"}, "a\r\nb\r\n", false},
        {"a\nb", {"a", "b"}, "a\r\nb\r\n", false},
        {"a\rb\r", {"a", "b"}, "a\r\nb\r\n", false},
        {"a\n\r\nb", {"a", "", "b"}, "a\r\n\r\nb\r\n", false},
        {"a\r\r\nb", {"a", "", "b"}, "a\r\n\r\nb\r\n", false},
        {"a\n\rb", {"a", "", "b"}, "a\r\n\r\nb\r\n", false},
        {"a\n\n", {"a", ""}, "a\r\n\r\n", false},
        {"00001A2B=lab07\n\n3E9A07C4=lab08",
         {"00001A2B=lab07", "", "3E9A07C4=lab08"},
         "00001A2B=lab07\r\n\r\n3E9A07C4=lab08\r\n",
         false},
        {"# comment\r\n\r\nplain\r\n=\r\n",
         {"# comment", "", "plain", "="},
         "# comment\r\n\r\nplain\r\n=\r\n",
         false},
        // A UTF-8 byte-order mark is not part of the first line, and stays.
        {"\xEF\xBB\xBF"
         "00001A2B=lab07\n",
         {"00001A2B=lab07"},
         "\xEF\xBB\xBF"
         "00001A2B=lab07\r\n",
         false},
        {"\xEF\xBB\xBF", {}, "\xEF\xBB\xBF", false},
        // The text ends at the first NUL.
        {"a=b\r\nc\0d\r\ne"s, {"a=b", "c"}, "a=b\r\nc\r\n", true},
        {"a\r\n\0"s, {"a"}, "a\r\n", false},
        {"a\0\0"s, {"a"}, "a\r\n", true},
        {"a\r\0b"s, {"a"}, "a\r\n", true},
        {"\0a\r\n"s, {}, "", true},
        {"\0"s, {}, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        const NameDatabase database(c.bytes);
        EXPECT_EQ(linesOf(database), c.lines);
        EXPECT_EQ(database.textWith({}), c.written);
        EXPECT_EQ(database.hasBytesAfterNul(), c.bytesAfterNul);

        // What was written reads back as the same lines.
        const NameDatabase reread(database.textWith({}));
        EXPECT_EQ(linesOf(reread), c.lines);
        EXPECT_FALSE(reread.hasBytesAfterNul());
    }
}

// A file Windows tools wrote: the same lines behind a byte-order mark, or in
// UTF-16, looked up and written back in the encoding they came in.
TEST(NameDatabaseEncodingTest, MarkedFilesAreReadAndWrittenInTheirOwnEncoding) {
    const std::string kUtf8Mark = "\xEF\xBB\xBF";
    const std::string kLines = "# lab\r\n00001a2b=lab07\r\n";
    const std::string kStored = "# lab\r\n00001A2B=pc3\r\n";
    const struct {
        const char* what;
        std::string bytes;
        FileEncoding encoding;
        std::string stored;  // with the key's line made 00001A2B=pc3
        bool crLfBreaks = true;
    } cases[] = {
        {"UTF-8 mark", kUtf8Mark + kLines, FileEncoding::Utf8WithMark, kUtf8Mark + kStored},
        {"UTF-16 LE", utf16Text(kLines, false), FileEncoding::Utf16Le, utf16Text(kStored, false)},
        {"UTF-16 BE", utf16Text(kLines, true), FileEncoding::Utf16Be, utf16Text(kStored, true)},
        // Breaks are written as CR LF, as in any file.
        {"UTF-16 LE, LF breaks", utf16Text("# lab\n00001a2b=lab07", false), FileEncoding::Utf16Le,
         utf16Text(kStored, false), false},
        // Characters beyond ASCII, a pair of surrogates among them, and a
        // surrogate without its pair, come back as they were.
        {"UTF-16 LE, other characters",
         "\xFF\xFE"s + "\xE9\x00\x3D\xD8\x00\xDE\x00\xD8\r\0\n\0"s +
             utf16Text("00001a2b=lab07\r\n", false, false),
         FileEncoding::Utf16Le,
         "\xFF\xFE"s + "\xE9\x00\x3D\xD8\x00\xDE\x00\xD8\r\0\n\0"s +
             utf16Text("00001A2B=pc3\r\n", false, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTextRules rules;
        const NameDatabase database(c.bytes);
        EXPECT_EQ(database.encoding(), c.encoding);
        EXPECT_EQ(database.lookup(rules, "00001A2B"), "lab07");
        EXPECT_EQ(linesOf(database), plainLinesOf(plainTextOf(c.bytes)));
        // Written unchanged, a file of CR LF breaks is the same bytes.
        if (c.crLfBreaks) {
            EXPECT_EQ(database.textWith({}), c.bytes);
        }
        const std::string stored = database.textWith(storeEdit(rules, database, "00001A2B", "pc3"));
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(NameDatabase(stored).lookup(rules, "00001A2B"), "pc3");
    }
}

// Text that cannot be read as lines has none, and is never written; a file
// with NULs that is not UTF-16 is read up to its first NUL.
TEST(NameDatabaseEncodingTest, Utf16WithoutAMarkIsToldFromNulsAndRefused) {
    const struct {
        std::string bytes;
        FileEncoding encoding;
    } cases[] = {
        {utf16Text("00001A2B=lab07\r\n", false, false), FileEncoding::Utf16WithoutMark},
        {utf16Text("00001A2B=lab07\r\n", true, false), FileEncoding::Utf16WithoutMark},
        {utf16Text("\r\n00001A2B=lab07", false, false), FileEncoding::Utf16WithoutMark},
        {utf16Text("a", false, false) + "\xE9", FileEncoding::Plain},  // one unit only
        {"\xFF\xFE"s + "a", FileEncoding::Utf16OddSize},
        {"a=b\r\nc\0d"s, FileEncoding::Plain},
        {"a\0\0"s, FileEncoding::Plain},
        {"\0a\r\n"s, FileEncoding::Plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        FakeTextRules rules;
        const NameDatabase database(c.bytes);
        EXPECT_EQ(database.encoding(), c.encoding);
        EXPECT_EQ(database.readable(), c.encoding == FileEncoding::Plain);
        if (!database.readable()) {
            EXPECT_TRUE(database.lines().empty());
        }
        EXPECT_EQ(database.lookup(rules, "00001A2B"), "");
    }
}

// A line goes in only where it reads back as written: a UTF-16 file holds
// only text, and a file without a mark must not begin with one.
TEST(NameDatabaseEncodingTest, ALineGoesInOnlyWhereItReadsBack) {
    const NameDatabase utf16(utf16Text("a=b\r\n", false));
    EXPECT_TRUE(utf16.canHold("CZC\xC3\xA9=pc1"));
    EXPECT_FALSE(utf16.canHold("CZC\xE9=pc1"));
    EXPECT_TRUE(NameDatabase("a=b\r\n").canHold("CZC\xE9=pc1"));

    const std::string marked =
        "\xFF\xFE"
        "CZC=pc1";
    const struct {
        std::string file;
        std::optional<std::string_view> old;  // the first line, when it is replaced
        bool keeps;
    } cases[] = {
        {"", std::nullopt, false},
        {"a=b\r\n", std::nullopt, true},
        {"a=b\r\n", "a=b", false},
        {"\xEF\xBB\xBF", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.file));
        const NameDatabase database(c.file);
        LineEdit edit{std::nullopt, marked, {}};
        if (c.old) edit.old = database.lines().front();
        std::string storage;
        EXPECT_EQ(database.keepsEncoding(database.piecesWith(edit, storage)), c.keeps);
    }
}

TEST(NameDatabaseParseTest, AMillionLinesKeepTheirOrderAndText) {
    constexpr std::size_t kLines = 1'000'000;
    std::string bytes;
    bytes.reserve(kLines * 22);
    for (std::size_t i = 0; i < kLines; ++i) {
        bytes += std::to_string(10'000'000 + i);
        bytes += "=lab";
        bytes += std::to_string(100'000'000 + i);
        bytes += i % 2 == 0 ? "\r\n" : "\n";
    }
    const NameDatabase database(std::move(bytes));
    const std::vector<std::string_view> lines = database.lines();
    ASSERT_EQ(lines.size(), kLines);
    EXPECT_EQ(lines.front(), "10000000=lab100000000");
    EXPECT_EQ(lines.back(), "10999999=lab100999999");
}

TEST(NameDatabaseLookupTest, GivesTheValueOfTheFirstLineWhoseWholeKeyPartMatches) {
    const struct {
        std::string file;
        std::string value;
    } cases[] = {
        {"00001A2B=lab07", "lab07"},
        {"00001A2B=lab07\r\n00001A2B=lab99", "lab07"},
        {"00001A2B=\r\n00001A2B=lab99", ""},
        {"00001a2b=lab07", "lab07"},
        {"00001A2B=a=b", "a=b"},
        {"00001A2B =lab07", ""},
        {"00001A2B= lab07", " lab07"},
        {" 00001A2B=lab07", ""},
        {"00001A2BC=lab07", ""},
        {"0001A2B=lab07", ""},
        {"0001A2B==lab07", ""},
        {"00001A2C=lab07", ""},
        {"00001A2B", ""},
        {"FFFFFFFF=00001A2B", ""},
        {"# 00001A2B=x\r\n\r\nFFFFFFFF=x\r\n00001A2B=lab07", "lab07"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        FakeTextRules rules;
        const NameDatabase database(c.file);
        EXPECT_EQ(database.lookup(rules, "00001A2B"), c.value);
    }
}

// Records what the logic asks the rules to compare.
class ComparisonLog : public FakeTextRules {
public:
    std::vector<std::pair<std::string, std::string>> compared;
    bool equalIgnoringCase(std::string_view a, std::string_view b) override {
        compared.emplace_back(a, b);
        return FakeTextRules::equalIgnoringCase(a, b);
    }
};

TEST(NameDatabaseLookupTest, AsksTheSystemOnlyAboutKeyPartsOfTheKeysLength) {
    ComparisonLog rules;
    const NameDatabase database(
        "0001A2B=x\r\n00001A2BC=x\r\nno break\r\n00001a2b=lab07\r\n00001A2B=y");
    EXPECT_EQ(database.lookup(rules, "00001A2B"), "lab07");
    EXPECT_EQ(rules.compared,
              (std::vector<std::pair<std::string, std::string>>{{"00001a2b", "00001A2B"}}));
}

TEST(NameDatabaseStoreTest, ReplacesTheFirstMatchingLineWholeOrAppends) {
    const struct {
        std::string file;
        std::string written;
    } cases[] = {
        {"", "00001A2B=lab12\r\n"},
        {"00001a2b=\r\n00001A2B=lab99\r\n", "00001A2B=lab12\r\n00001A2B=lab99\r\n"},
        {"# c\r\n00001A2B=old\nz", "# c\r\n00001A2B=lab12\r\nz\r\n"},
        {"# c\r\nFFFFFFFF=x", "# c\r\nFFFFFFFF=x\r\n00001A2B=lab12\r\n"},
        {"00001A2B =x\r\n", "00001A2B =x\r\n00001A2B=lab12\r\n"},
        {"00001A2B\r\n", "00001A2B\r\n00001A2B=lab12\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        FakeTextRules rules;
        const NameDatabase database(c.file);
        const std::string written =
            database.textWith(storeEdit(rules, database, "00001A2B", "lab12"));
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(NameDatabase(written).lookup(rules, "00001A2B"), "lab12");
    }
}

// What a withdrawal needs: a line put back as it was, or removed, with the
// rest of the file byte for byte (CR LF files) or line for line.
TEST(NameDatabaseEditTest, ALineIsReplacedOrRemovedInPlace) {
    const struct {
        std::string file;
        std::optional<std::string> line;
        std::string written;
        bool copied;  // the text had to be put together anew
    } cases[] = {
        {"a=1\r\nk=x\r\nc=3\r\n", "k=", "a=1\r\nk=\r\nc=3\r\n", false},
        {"a=1\r\nk=x\r\nc=3\r\n", std::nullopt, "a=1\r\nc=3\r\n", false},
        {"k=x\r\n", std::nullopt, "", false},
        {"a=1\nk=x\rc=3", "k=", "a=1\r\nk=\r\nc=3\r\n", true},
        {"a=1\nk=x", std::nullopt, "a=1\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.file));
        FakeTextRules rules;
        const NameDatabase database(c.file);
        const std::optional<std::string_view> old = database.lineWithKey(rules, "K");
        ASSERT_TRUE(old);
        EXPECT_EQ(*old, "k=x");
        // The pieces may be views into the edit's new line, so it outlives them.
        const LineEdit edit{old, c.line, {}};
        std::string storage;
        const std::vector<std::string_view> pieces = database.piecesWith(edit, storage);
        std::string written;
        for (const std::string_view piece : pieces) written.append(piece);
        EXPECT_EQ(written, c.written);
        // A CR LF file is written from the bytes read, not from a copy.
        EXPECT_EQ(!storage.empty(), c.copied);
    }
}

TEST(NameDatabaseTest, GivesNameToAnotherKeyOnlyForOtherKeysValues) {
    const struct {
        std::string file;
        std::string name;
        bool given;
    } cases[] = {
        {"FFFFFFFF=lab07", "lab07", true},
        {"FFFFFFFF=LAB07", "lab07", true},
        {"00001a2b=lab07", "lab07", false},
        {"00001A2B=lab07\r\nFFFFFFFF=lab07", "lab07", true},
        {"00001A2B =lab07", "lab07", true},
        {"=lab07", "lab07", true},
        {"FFFFFFFF=a=b", "a=b", true},
        {"FFFFFFFF=a=b", "b", false},
        {"FFFFFFFF= lab07", "lab07", false},
        {"FFFFFFFF=lab070", "lab07", false},
        {"lab07\r\n=\r\n", "lab07", false},
        {"FFFFFFFF=", "", false},
        {"", "lab07", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " / " + c.name);
        FakeTextRules rules;
        const NameDatabase database(c.file);
        EXPECT_EQ(database.givesNameToAnotherKey(rules, c.name, "00001A2B"), c.given);
    }
}

// Rules whose case-blind comparison also takes 0xDD for "i", as a
// Turkish code page takes its dotted capital I: letters outside ASCII can
// match ASCII ones.
class TurkishComparison : public FakeTextRules {
public:
    bool equalIgnoringCase(std::string_view a, std::string_view b) override {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (fold(a[i]) != fold(b[i])) return false;
        }
        return true;
    }

private:
    static char fold(char c) { return c == '\xDD' ? 'i' : asciiLower(c); }
};

// The searches of a large file skip most of it; whatever the bytes, they must
// find what a look at every line finds, and a store must write what storing
// into the lines one by one writes.
TEST(NameDatabaseTest, SearchesAndWritesAgreeWithALookAtEveryLine) {
    TurkishComparison rules;
    std::mt19937 random(7);
    const std::string_view bytes("ab=\r\n0iI\xDD\0", 11);
    const auto pick = [&](std::string_view from, std::size_t most) {
        std::string text(std::uniform_int_distribution<std::size_t>(0, most)(random), ' ');
        for (char& c : text)
            c = from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
        return text;
    };
    for (int round = 0; round < 20000; ++round) {
        // Long enough that some places are tested sixteen at a time.
        const std::string file = pick(round % 50 == 0 ? bytes : bytes.substr(0, 10), 60);
        std::string key = pick("ab0iI\xDD", 3);
        std::string name = pick("ab0iI\xDD=", 3);
        if (key.empty()) key = "i";
        if (name.empty()) name = "0";
        SCOPED_TRACE(::testing::PrintToString(file) + " key " + key + " name " + name);

        const NameDatabase database(file);
        if (!database.readable()) continue;  // NULs between the bytes of a first line
        Lines lines = plainLinesOf(plainTextOf(file));
        EXPECT_EQ(linesOf(database), lines);

        const std::size_t under = firstLineUnder(rules, lines, key);
        const std::string value =
            under < lines.size() ? lines[under].substr(lines[under].find('=') + 1) : "";
        EXPECT_EQ(database.lookup(rules, key), value);
        EXPECT_EQ(database.givesNameToAnotherKey(rules, name, key),
                  givenToAnother(rules, lines, name, key));

        const std::string written = database.textWith(storeEdit(rules, database, key, name));
        if (under < lines.size()) {
            lines[under] = key + "=" + name;
        } else {
            lines.push_back(key + "=" + name);
        }
        EXPECT_EQ(written, crLfText(lines));
    }
}

}  // namespace
}  // namespace vorlane
