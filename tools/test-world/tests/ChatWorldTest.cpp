/*
 * Checks the test world's chat data against the client's own chat code. The first test weighs the
 * code table, then loads a codec from the world's code archive by entry name and sends a text
 * through compression and back. The second runs the chat-modes payload and then the friend's
 * message through the attached server handlers, which work on a sink with its own codec and
 * history, and reads the result from that history.
 */
#include "test-world/ChatWorld.h"

#include "content/kx5/ArchiveDescriptor.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/ChatMessages.h"
#include "game/forgeline5/net/social/ChatCodec.h"
#include "game/forgeline5/net/social/ChatHistory.h"
#include "game/forgeline5/net/testing/NullConnectionHost.h"
#include "game-peer/GamePeer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kor::testworld {
namespace {

TEST(ChatWorldTest, TheCodeTableIsCompleteAndTheClientLoadsItByName)
{
    // Kraft sum exactly 1: every bit string decodes.
    std::uint64_t sum = 0;
    for (const std::uint8_t length : MakeChatCodeTable()) {
        ASSERT_GE(length, 1);
        // A code of n bits covers 2^(32-n) of the 2^32 strings of 32 bits: length 1 adds 2^31,
        // length 8 adds 2^24. A length of 0 would add the whole 2^32 by itself, hence the check
        // above.
        sum += std::uint64_t{1} << (32 - length);
    }
    EXPECT_EQ(sum, std::uint64_t{1} << 32);

    config::testing::FakeKx5Client content;
    content.AddArchive(MakeChatCodeArchive(1));
    config::ArchiveDescriptor archive;
    archive.id = net::kChatCodeArchive;
    // The callbacks refer to the local content and archive, so both are declared before the codec
    // and outlive it.
    net::HuffmanCodec codec(net::MakeContentCodeTableLoader([&content] { return &content; },
                                                            [&archive] { return &archive; },
                                                            std::string(net::kChatCodeEntry)));
    ASSERT_TRUE(codec.IsLoaded());
    std::vector<std::uint8_t> wire;
    const std::string text = "Hello from a friend, caf\xC3\xA9!";
    ASSERT_GT(net::CompressChatText(codec, text, wire), 0);
    std::string back;
    // The return value is compared with the bytes on the wire, so a decoder that stops early fails
    // even if the text looks right.
    EXPECT_EQ(net::DecompressChatText(codec, wire, back), wire.size());
    EXPECT_EQ(back, text);
}

// The lobby's chat, read as the client reads it.
class LobbyChatSink final : public net::ChatMessageSink {
public:
    net::HuffmanCodec* GetCodec() override { return &codec; }
    game::ChatHistory* GetHistory() override { return &history; }
    bool IsIgnored(std::string_view) override { return false; }
    bool IsChatRestricted() override { return false; }
    bool HasAccountSession() override { return true; }
    std::optional<std::string> GetClanChannelName(std::int32_t) override { return std::nullopt; }
    std::optional<std::string> GetPlayerGroupName() override { return std::nullopt; }
    net::ChatPhraseAnswer FindPhrase(std::int32_t) override { return {true, {}}; }
    std::optional<net::ChatSpeaker> FindSpeaker(std::int32_t) override { return std::nullopt; }
    void ShowOverheadText(std::int32_t, const std::string&, std::int32_t, std::int32_t) override {}
    void PrintToConsole(std::int32_t, std::string_view) override {}
    bool IsLiveEnvironment() override { return true; }
    void SetConsoleInput(std::string_view) override {}

    // Takes the table straight from the world, so the handler test does not depend on archive
    // loading.
    net::HuffmanCodec codec{[](std::vector<std::uint8_t>& table) {
        table = MakeChatCodeTable();
        return true;
    }};
    game::ChatHistory history{{}, {}};
};

TEST(ChatWorldTest, TheLobbyChatIsAPrivateMessageFromTheFriend)
{
    EXPECT_EQ(peer::ServerSizeKind(80), 2);
    EXPECT_EQ(peer::ServerSizeKind(35), -2);
    LobbyChatSink sink;
    net::RecentChatIds::Get().Reset();
    net::testing::NullConnectionHost connectionHost;
    net::ServerConnection server(connectionHost);
    // The sink lives on the stack: the empty deleter keeps the shared pointer from freeing it, and
    // its declaration before the server lets it outlive the handlers.
    net::AttachChatHandlers(server, std::shared_ptr<net::ChatMessageSink>(&sink, [](net::ChatMessageSink*) {}));
    net::Buffer buffer(256);
    for (const auto& [opcode, payload] : {std::pair{80, MakeChatModesPayload()}, std::pair{35, MakeFriendMessagePayload()}}) {
        buffer.Assign(payload);
        EXPECT_EQ(server.RunHandler(opcode, buffer, nullptr), net::HandlerResult::Done) << opcode;
    }
    // Get() hands out shared state, so it is cleared again for later tests, and before the ASSERT
    // below, which would leave the test at once on failure.
    net::RecentChatIds::Get().Reset();
    ASSERT_EQ(sink.history.CountOf(3), 1);
    EXPECT_EQ(sink.history.At(3, 0)->plainName, kFriendName);
    EXPECT_EQ(sink.history.At(3, 0)->text, kFriendText);
    EXPECT_EQ(sink.history.firstChatMode, 0);
}

}  // namespace
}  // namespace kor::testworld
