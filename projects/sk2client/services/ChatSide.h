#pragma once

#include "core/compression/HuffmanCodec.h"
#include "game/forgeline5/net/social/ChatHistory.h"
#include "game/forgeline5/net/social/QuickChatSearch.h"
#include "sk2client/services/PartFactory.h"
#include "sk2client/services/ShellSides.h"

namespace kor {

// Part ChatCodec: the chat text codec, its table fetched from the content store on first use.
class ChatCodecPart final : public GameSubsystem {
public:
    ChatCodecPart();
    net::HuffmanCodec& GetCodec() { return m_codec; }

private:
    net::HuffmanCodec m_codec;
};

// Part ChatHistory: the chat lines of this login, and the client's quick-chat search. Entering the
// login screen empties the history; filing marks the change log of the ChangeRings part. The
// search gives the definitions' phrase store the words of phrase values once the store exists.
class ChatHistoryPart final : public TickedPart {
public:
    explicit ChatHistoryPart(const PartOwner& owner);
    ~ChatHistoryPart() override;
    game::ChatHistory& GetHistory() { return m_history; }
    game::QuickChatSearch& GetQuickChatSearch() { return m_quickChat; }
    void OnMainStateChange(std::int32_t oldState, std::int32_t newState) override
    {
        m_history.OnMainStateChanged(oldState, newState);
    }
    // Files the friend notices of the SocialLists part that came due, in the interface language
    // (launch parameter 6), logs the lines filed since the last tick and hands a new phrase store the
    // value text.
    void StepTick(std::uint32_t) override;

private:
    config::DefinitionManager* Definitions();

    ShellHost& m_host;
    std::int32_t m_language;
    game::ChatHistory m_history;
    game::QuickChatSearch m_quickChat;
    std::int32_t m_loggedId = -1;
};

}  // namespace kor
