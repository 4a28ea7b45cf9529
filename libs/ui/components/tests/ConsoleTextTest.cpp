/*
 * Checks the text helpers of the console: removing tags, splitting at backspace characters, and
 * merging command matches into a list that is then wrapped for display. The helpers write into a
 * string or vector owned by the caller.
 */
#include "ui/components/ConsoleText.h"

#include <gtest/gtest.h>

namespace kor {
namespace {

TEST(ConsoleTextTest, StripMarkupKeepsTextOutsideTags)
{
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    const Case cases[] = {
        {"<col=ff0000>word</col>", "word"},
        {"a\bb", "a\nb"},
        {"x<col=\b>y", "xy"},  // a backspace inside a tag goes with it
        {"keep <unclosed and the rest", "keep "},
        {"a > b", "a > b"},
        {"", ""},
    };
    // Starts with old content and is reused for every case, so a helper that appends without
    // clearing fails.
    std::string out = "stale";
    for (const Case& c : cases) {
        text::StripMarkup(out, c.in);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(ConsoleTextTest, SplitLeavesNoEmptyPieces)
{
    struct Case {
        std::string_view in;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"\b\b\b", {}},
        {"\bone\b\btwo\b", {"one", "two"}},
        {"one two", {"one two"}},
        {"", {}},
    };
    std::vector<std::string> out{"stale"};
    for (const Case& c : cases) {
        EXPECT_EQ(text::SplitAtSeparators(out, c.in), c.pieces.size());
        EXPECT_EQ(out, c.pieces);
    }
}

// Entries are compared by their whole first word, leading blanks skipped: "tele x y" replaces "
// tele port", but "hel" doesn't replace "help". Text without a word is appended.
TEST(ConsoleTextTest, MatchesReplaceByFirstWordOrAppend)
{
    std::vector<std::string> list{"help", "  tele port"};
    ui::ConsoleWindow::AddMatch(list, "help <command>");
    ui::ConsoleWindow::AddMatch(list, "tele x y");
    ui::ConsoleWindow::AddMatch(list, "hel");
    ui::ConsoleWindow::AddMatch(list, "   ");
    EXPECT_EQ(list, (std::vector<std::string>{"help <command>", "tele x y", "hel", "   "}));

    const auto matches = ui::ConsoleWindow::MakeMatchesList(std::move(list));
    EXPECT_EQ(matches->kind, 7);
    EXPECT_EQ(matches->name, "Matches");
    EXPECT_EQ(matches->rows, 10);
    EXPECT_EQ(matches->firstIndex, -1);
    EXPECT_EQ(matches->secondIndex, -1);
    EXPECT_EQ(matches->lines.size(), 4u);
}

}  // namespace
}  // namespace kor
