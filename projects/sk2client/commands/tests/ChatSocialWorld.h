#pragma once

#include "game/forgeline5/config/QuickChat.h"
#include "game/forgeline5/net/social/ChatHistory.h"
#include "game/forgeline5/net/social/QuickChatSearch.h"
#include "game/forgeline5/social/ChatChannel.h"
#include "game/forgeline5/social/ClanLists.h"
#include "game/forgeline5/social/SocialList.h"
#include "graphics/ui/text/EmojiTable.h"
#include "sk2client/commands/testing/CommandHarness.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kor::opcode::testing {

// The command world with the chat and social state in place: a chat history stamped by the test's
// wall clock, the friends and ignore lists, the chat channel, the clan slots, quick-chat phrases and
// categories by id with their search, an emoji table, the signed-in player's name and limits, and
// recording console and friend-mark sides.
class ChatSocialWorld : public CommandFixture {
public:
    ChatSocialWorld()
    {
        m_sides.chatHistory = &m_history;
        m_sides.socialList = &m_social;
        m_sides.chatChannel = &m_channel;
        m_sides.clanLists = &m_clans;
        m_sides.phraseSearch = &m_search;
        m_sides.emoji = &m_emoji;
        m_sides.chatPhrase = [this](std::int32_t id) {
            const auto found = m_phrases.find(id);
            return found == m_phrases.end() ? shared_ptr<config::QuickChatPhraseType>() : found->second;
        };
        m_sides.chatCategory = [this](std::int32_t id) {
            const auto found = m_categories.find(id);
            return found == m_categories.end() ? shared_ptr<config::QuickChatCategoryType>() : found->second;
        };
        m_sides.searchPhrases = [this](std::string_view query) { return m_search.Search(query, m_phraseIndex); };
        m_sides.localPlayerName = [this] { return m_ownName; };
        m_sides.extendedLimits = [this] { return m_extended; };
        m_sides.socialListChanged = [this] { ++m_markRefreshes; };
        m_sides.consolePrint = [this](std::int32_t kind, std::string_view text) {
            m_console.emplace_back(kind, std::string(text));
        };
        m_sides.consoleInput = [this](std::string_view text) { m_consoleInput = std::string(text); };
    }

    // A phrase of dynamic part kinds with one parameter list per part.
    shared_ptr<config::QuickChatPhraseType> AddPhrase(std::int32_t id, std::vector<std::int32_t> kinds,
                                                      std::vector<std::string> pieces = {},
                                                      std::vector<std::vector<std::int32_t>> parameters = {})
    {
        auto phrase = MakeShared<config::QuickChatPhraseType>(id, nullptr);
        phrase->commands = std::move(kinds);
        phrase->pieces = std::move(pieces);
        phrase->parameters = std::move(parameters);
        m_phrases[id] = phrase;
        return phrase;
    }

    game::ChatHistory m_history{[] { return 0; }, [this] { return m_wallSeconds; }};
    game::SocialList m_social;
    game::ChatChannel m_channel;
    game::ClanLists m_clans;
    game::QuickChatSearch m_search;
    text::EmojiTable m_emoji;
    std::map<std::int32_t, shared_ptr<config::QuickChatPhraseType>> m_phrases;
    std::map<std::int32_t, shared_ptr<config::QuickChatCategoryType>> m_categories;
    std::vector<config::QuickChatPhraseList::IndexEntry> m_phraseIndex;
    std::string m_ownName = "Self Name";
    bool m_extended = false;
    std::int32_t m_markRefreshes = 0;
    std::vector<std::pair<std::int32_t, std::string>> m_console;
    std::string m_consoleInput;
};

}  // namespace kor::opcode::testing
