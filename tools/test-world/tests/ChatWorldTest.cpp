#include "test-world/ChatWorld.h"

#include "content/kx5/ArchiveDescriptor.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/net/social/ChatCodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kor::testworld {
namespace {

TEST(ChatWorldTest, TheCodeTableIsCompleteAndTheClientLoadsItByName)
{
    // Kraft sum exactly 1: every bit string decodes.
    std::uint64_t sum = 0;
    for (const std::uint8_t length : MakeChatCodeTable()) {
        ASSERT_GE(length, 1);
        sum += std::uint64_t{1} << (32 - length);
    }
    EXPECT_EQ(sum, std::uint64_t{1} << 32);

    config::testing::FakeKx5Client content;
    content.AddArchive(MakeChatCodeArchive(1));
    config::ArchiveDescriptor archive;
    archive.id = net::kChatCodeArchive;
    net::HuffmanCodec codec(net::MakeContentCodeTableLoader([&content] { return &content; },
                                                            [&archive] { return &archive; },
                                                            std::string(net::kChatCodeEntry)));
    ASSERT_TRUE(codec.IsLoaded());
    std::vector<std::uint8_t> wire;
    const std::string text = "Hello from a friend, caf\xC3\xA9!";
    ASSERT_GT(net::CompressChatText(codec, text, wire), 0);
    std::string back;
    EXPECT_EQ(net::DecompressChatText(codec, wire, back), wire.size());
    EXPECT_EQ(back, text);
}

}  // namespace
}  // namespace kor::testworld
