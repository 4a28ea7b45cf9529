/*
 * Cleans and splits marked-up text, and keeps a console match list with one entry per first word.
 * StripMarkup and SplitAtSeparators both treat '\b' as a break, the first turning it into a
 * newline and the second cutting there.
 */
#include "ui/components/ConsoleText.h"

#include <algorithm>

namespace kor::text {

void StripMarkup(std::string& out, std::string_view in)
{
    // The output is emptied before the input is read, so in must not view out's own buffer.
    out.clear();
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '<') {
            const std::size_t close = in.find('>', i + 1);
            // An unclosed '<' drops the rest: "ab<cd" gives "ab".
            if (close == std::string_view::npos)
                return;
            i = close;
            continue;
        }
        out.push_back(c == '\b' ? '\n' : c);
    }
}

std::uint32_t SplitAtSeparators(std::vector<std::string>& out, std::string_view in)
{
    out.clear();
    out.reserve(4);
    std::size_t start = 0;
    while (start < in.size()) {
        // A missing separator is clamped to the end, and empty pieces are skipped: "a\b\bc" gives
        // "a" and "c".
        const std::size_t end = std::min(in.find('\b', start), in.size());
        if (end > start)
            out.emplace_back(in.substr(start, end - start));
        start = end + 1;
    }
    return static_cast<std::uint32_t>(out.size());
}

}  // namespace kor::text

namespace kor::ui {

namespace {

std::string_view ConsoleFirstWord(std::string_view text)
{
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return {};
    const std::size_t end = text.find(' ', start);
    return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

}  // namespace

void ConsoleWindow::AddMatch(std::vector<std::string>& list, std::string_view candidate)
{
    // A candidate of spaces has no word to compare and is appended.
    const std::string_view word = ConsoleFirstWord(candidate);
    if (!word.empty()) {
        for (std::string& listed : list) {
            if (ConsoleFirstWord(listed) == word) {
                listed.assign(candidate);
                return;
            }
        }
    }
    list.emplace_back(candidate);
}

std::shared_ptr<ConsoleMatchesList> ConsoleWindow::MakeMatchesList(std::vector<std::string>&& lines)
{
    auto list = std::make_shared<ConsoleMatchesList>();
    list->lines = std::move(lines);
    return list;
}

}  // namespace kor::ui
