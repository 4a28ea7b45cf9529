#pragma once

#include "game/forgeline5/config/QuickChat.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kor::game {

// The phrase search that client scripts offer typed text to: the searchable phrases whose text holds
// the query (ignoring ASCII case), in the order of their texts, handed out one id at a time. More
// than 50 matches is no answer at all, so that a short query does not flood a menu. One per client;
// main thread.
class QuickChatSearch {
public:
    using IndexEntry = config::QuickChatPhraseList::IndexEntry;
    static constexpr std::size_t kMaxResults = 50;

    // Searches the phrase list's index (built on first use); the count of results, or -1 (no
    // results) beyond 50 matches. An empty query matches every searchable phrase.
    std::int32_t Search(std::string_view query, config::QuickChatPhraseList& phrases);
    std::int32_t Search(std::string_view query, const std::vector<IndexEntry>& index);
    // The next result's phrase id; -1 once all were handed out.
    std::int32_t Next();
    void Restart() { m_cursor = 0; }

private:
    std::vector<std::int32_t> m_results;
    std::size_t m_cursor = 0;
};

}  // namespace kor::game
