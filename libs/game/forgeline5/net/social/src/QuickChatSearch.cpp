#include "game/forgeline5/net/social/QuickChatSearch.h"

#include "core/text/ScriptText.h"

#include <algorithm>
#include <string>

namespace kor::game {
namespace {

std::string LowerAscii(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered)
        c = static_cast<char>(text::LowerAscii(static_cast<unsigned char>(c)));
    return lowered;
}

}  // namespace

std::int32_t QuickChatSearch::Search(std::string_view query, config::QuickChatPhraseList& phrases)
{
    if (phrases.GetIndex().empty())
        phrases.BuildIndex();
    return Search(query, phrases.GetIndex());
}

std::int32_t QuickChatSearch::Search(std::string_view query, const std::vector<IndexEntry>& index)
{
    m_results.clear();
    m_cursor = 0;
    const std::string lowered = LowerAscii(query);
    std::vector<const IndexEntry*> matches;
    for (const IndexEntry& entry : index) {
        if (!entry.selectable || LowerAscii(entry.text).find(lowered) == std::string::npos)
            continue;
        if (matches.size() == kMaxResults)
            return -1;
        matches.push_back(&entry);
    }
    // By the texts as defined: bytes, then length (std::string's order, unsigned per byte).
    std::stable_sort(matches.begin(), matches.end(), [](const IndexEntry* a, const IndexEntry* b) {
        return std::string_view(a->text).compare(b->text) < 0;
    });
    for (const IndexEntry* match : matches)
        m_results.push_back(match->id);
    return static_cast<std::int32_t>(m_results.size());
}

std::int32_t QuickChatSearch::Next()
{
    return m_cursor < m_results.size() ? m_results[m_cursor++] : -1;
}

}  // namespace kor::game
