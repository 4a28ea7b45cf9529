#include "sk2client/services/WorldTextsSide.h"

#include "game/forgeline5/net/Buffer.h"
#include "test-world/LoginServer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace kor {
namespace {

bool ReadLabel(const std::vector<std::uint8_t>& bytes, game::WorldText& out, TileTextOrigin origin = {})
{
    net::Buffer payload(bytes.size() + 1);
    payload.Assign(bytes);
    return ReadTileText(payload, origin, out);
}

TEST(WorldTextsSide, TheWorldsLabelReadsToItsTileCentre)
{
    game::WorldText label;
    ASSERT_TRUE(ReadLabel(testworld::MakeWorldLabelBody(), label, {1024.0f, 2048.0f}));
    EXPECT_EQ(label.text, testworld::kWorldLabelText);
    EXPECT_EQ(label.x, 1024.0f + (testworld::kWorldLabelTileX + 0.5f) * 512.0f);
    EXPECT_EQ(label.z, 2048.0f + (testworld::kWorldLabelTileZ + 0.5f) * 512.0f);
    EXPECT_EQ(label.y, 0.0f);
    EXPECT_EQ(label.colour, testworld::kWorldLabelColour << 8 | 0xFFu);
    EXPECT_EQ(label.expiryTick, testworld::kWorldLabelTicks);
    // Windows-1252 text arrives as UTF-8; a payload cut short is refused.
    std::vector<std::uint8_t> bytes = {9, 0x77, 0, 5, 200, 1, 2, 3, 'a', 0xE9, 0};
    ASSERT_TRUE(ReadLabel(bytes, label));
    EXPECT_EQ(label.text, "a\xC3\xA9");
    EXPECT_EQ(label.x, 7.5f * 512.0f);
    EXPECT_EQ(label.y, 200.0f);
    EXPECT_EQ(label.colour, 0x010203FFu);
    bytes.resize(6);
    EXPECT_FALSE(ReadLabel(bytes, label));
}

TEST(WorldTextsSide, LabelsLiveTheirTicksAndGoWithAStateChange)
{
    WorldTextsPart part;
    part.StepTick(100);
    game::WorldText label;
    label.text = "x";
    label.expiryTick = 50;
    part.AddLabel(label);
    label.expiryTick = std::numeric_limits<std::uint16_t>::max();
    part.AddLabel(label);
    part.StepTick(150);
    EXPECT_EQ(part.GetList().Size(), 2u);
    part.StepTick(151);
    EXPECT_EQ(part.GetList().Size(), 1u);
    // Near the end of the tick counter the expiry stays at its end rather than wrapping.
    part.StepTick(std::numeric_limits<std::uint32_t>::max() - 10);
    part.AddLabel(label);
    part.StepTick(std::numeric_limits<std::uint32_t>::max() - 5);
    EXPECT_EQ(part.GetList().Size(), 1u);
    part.OnMainStateChange(30, 30);
    EXPECT_EQ(part.GetList().Size(), 1u);
    part.OnMainStateChange(30, 10);
    EXPECT_EQ(part.GetList().Size(), 0u);
}

}  // namespace
}  // namespace kor
