#pragma once

#include "game/forgeline5/config/QuickChat.h"
#include "game/forgeline5/config/QuickChatDynamicText.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kor::config {
class DefinitionManager;
}

namespace kor::game {

// The words of a phrase's dynamic value: for commands 0, 6, 7, 11 and 16 the text of the enumeration
// whose id is the first parameter under the value as key (its default text when the key is absent),
// for commands 1 and 10 the name of the item whose id is the value. While the definitions are null
// or not loaded the empty definitions answer. False, with no text, for other commands and for an
// enumeration value that is not a text.
bool QuickChatValueText(config::DefinitionManager* definitions, std::string& out,
                        const config::QuickChatDynamicCommand& command, const std::vector<std::int32_t>& parameters,
                        std::int32_t value);

// The phrase search that client scripts offer typed text to: the searchable phrases whose text holds
// the query (ignoring ASCII case), in the order of their texts, handed out one id at a time. More
// than 50 matches is no answer at all, so that a short query does not flood a menu. One per client;
// main thread.
class QuickChatSearch {
public:
    using IndexEntry = config::QuickChatPhraseList::IndexEntry;
    static constexpr std::size_t kMaxResults = 50;

    QuickChatSearch() = default;
    // The installed value text refers to this object.
    QuickChatSearch(const QuickChatSearch&) = delete;
    QuickChatSearch& operator=(const QuickChatSearch&) = delete;

    // Searches the phrase list's index (built on first use); the count of results, or -1 (no
    // results) beyond 50 matches. An empty query matches every searchable phrase.
    std::int32_t Search(std::string_view query, config::QuickChatPhraseList& phrases);
    std::int32_t Search(std::string_view query, const std::vector<IndexEntry>& index);
    // The next result's phrase id; -1 once all were handed out.
    std::int32_t Next();
    void Restart() { m_cursor = 0; }

    // Hands the phrase store of the definitions (once it exists, and again for a store made anew)
    // the value text over these definitions, numbers where it has none. The search must outlive
    // the store's use of it, or take it back with Uninstall.
    void InstallValueText(config::DefinitionManager* definitions);
    // Takes the value text back from the definitions' store when it still holds it.
    void Uninstall(config::DefinitionManager* definitions);
    bool IsInstalled() const { return m_installed; }

private:
    std::vector<std::int32_t> m_results;
    std::size_t m_cursor = 0;
    config::DefinitionManager* m_definitions = nullptr;
    bool m_installed = false;
    QuickChatDynamicText m_valueText{[this](std::string& out, const config::QuickChatDynamicCommand& command,
                                            const std::vector<std::int32_t>& parameters, std::int32_t value) {
        return QuickChatValueText(m_definitions, out, command, parameters, value);
    }};
};

}  // namespace kor::game
