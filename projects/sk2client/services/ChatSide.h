#pragma once

#include "core/compression/HuffmanCodec.h"
#include "game/forgeline5/net/social/ChatHistory.h"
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

// Part ChatHistory: the chat lines of this login. Entering the login screen empties it; filing marks
// the change log of the ChangeRings part.
class ChatHistoryPart final : public TickedPart {
public:
    explicit ChatHistoryPart(const PartOwner& owner);
    game::ChatHistory& GetHistory() { return m_history; }
    void OnMainStateChange(std::int32_t oldState, std::int32_t newState) override
    {
        m_history.OnMainStateChanged(oldState, newState);
    }
    // Files the friend notices of the SocialLists part that came due, in the interface language
    // (launch parameter 6), then logs the lines filed since the last tick.
    void StepTick(std::uint32_t) override;

private:
    ShellHost& m_host;
    std::int32_t m_language;
    game::ChatHistory m_history;
    std::int32_t m_loggedId = -1;
};

}  // namespace kor
