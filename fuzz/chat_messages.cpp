// The chat message handlers on arbitrary payloads, with a complete code table so that coded texts
// decode, clan channels in slots 0 and -1, a player group, a speaking player at every odd index and
// a two-value phrase under every even phrase id: byte 0 picks the handler (its top bit: the account
// is chat-restricted), byte 1 sends the sender name "x" to the ignore list when odd, the rest is the
// payload, cut to the limit of the message's length field or its fixed size. Checks that nothing
// reads outside the payload, the cursor ends inside it, and every filed line keeps the history's
// links whole.
#include "FuzzCheck.h"
#include "core/compression/HuffmanCodec.h"
#include "game/forgeline5/config/QuickChat.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/ChatMessages.h"
#include "game/forgeline5/net/social/ChatHistory.h"
#include "game/forgeline5/net/testing/NullConnectionHost.h"
#include "HandlerHarness.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using kor::fuzz::Check;

class FuzzChatSink final : public kor::net::ChatMessageSink {
public:
    kor::net::HuffmanCodec* GetCodec() override { return &codec; }
    kor::game::ChatHistory* GetHistory() override { return &history; }
    bool IsIgnored(std::string_view name) override { return ignoreX && name == "x"; }
    bool IsChatRestricted() override { return restricted; }
    bool HasAccountSession() override { return !restricted; }
    std::optional<std::string> GetClanChannelName(std::int32_t slot) override
    {
        return slot == 1 ? std::nullopt : std::optional<std::string>("c");
    }
    std::optional<std::string> GetPlayerGroupName() override { return std::string("g"); }
    kor::net::ChatPhraseAnswer FindPhrase(std::int32_t id) override
    {
        if (id % 2)
            return {true, {}};
        auto phrase = kor::MakeShared<kor::config::QuickChatPhraseType>(id, nullptr);
        phrase->pieces = {"a", "b", "c"};
        phrase->commands = {2, 7};
        phrase->parameters = {{}, {0}};
        return {true, phrase};
    }
    std::optional<kor::net::ChatSpeaker> FindSpeaker(std::int32_t index) override
    {
        if (index % 2 == 0)
            return std::nullopt;
        return kor::net::ChatSpeaker{"x", "x", "<x>", {~0ull, 0}};
    }
    void ShowOverheadText(std::int32_t, const std::string&, std::int32_t, std::int32_t) override {}
    void PrintToConsole(std::int32_t, std::string_view) override {}
    bool IsLiveEnvironment() override { return false; }
    void SetConsoleInput(std::string_view) override {}

    // Lengths 7, 8 and 9 in thirds of the alphabet: complete (64/128 + 64/256 + 128/512 = 1).
    kor::net::HuffmanCodec codec{[](std::vector<std::uint8_t>& table) {
        table.assign(256, 9);
        for (int i = 0; i < 128; ++i)
            table[static_cast<std::size_t>(i)] = i < 64 ? 7 : 8;
        return true;
    }};
    kor::game::ChatHistory history{{}, {}};
    bool ignoreX = false;
    bool restricted = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    kor::net::testing::NullConnectionHost host;
    kor::net::ServerConnection server(host);
    auto sink = std::make_shared<FuzzChatSink>();
    sink->restricted = (data[0] & 0x80) != 0;
    sink->ignoreX = (data[1] & 1) != 0;
    kor::net::AttachChatHandlers(server, sink);
    kor::fuzz::RunHandlerOn(server, data[0] & 0x7Fu, data + 2, size - 2);
    const kor::game::ChatHistory& history = sink->history;
    for (std::int32_t id = history.LatestId(); id != -1; id = history.PreviousIdOf(id))
        Check(history.ById(id) != nullptr);
    kor::net::RecentChatIds::Get().Reset();
    return 0;
}
