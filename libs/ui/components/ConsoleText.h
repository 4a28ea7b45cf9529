#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kor::text {

// out becomes in without its markup tags: a '<' opens a tag that runs up to and including the next
// '>' (an unclosed one drops the rest of in); outside tags a backspace (8) turns into a line feed.
void StripMarkup(std::string& out, std::string_view in);

// out becomes the pieces of in between runs of backspaces (8), empty pieces left out; returns the
// number of pieces.
std::uint32_t SplitAtSeparators(std::vector<std::string>& out, std::string_view in);

}  // namespace kor::text

namespace kor::ui {

// The list of completion matches the console window shows (widget kind 7, "Matches").
struct ConsoleMatchesList {
    std::int32_t kind = 7;
    std::string name = "Matches";
    std::vector<std::string> lines;
    std::int32_t rows = 10;
    std::int32_t firstIndex = -1;
    std::int32_t secondIndex = -1;
};

// The console window's text helpers for its completion matches. Main thread.
struct ConsoleWindow {
    // Replaces the first listed text whose first word equals the candidate's first word; appends the
    // candidate when none does (or it has no word). Words are split at runs of spaces.
    static void AddMatch(std::vector<std::string>& list, std::string_view candidate);
    // The matches list over lines (taken over).
    static std::shared_ptr<ConsoleMatchesList> MakeMatchesList(std::vector<std::string>&& lines);
};

}  // namespace kor::ui
