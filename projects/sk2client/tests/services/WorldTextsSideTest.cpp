#include "sk2client/services/WorldTextsSide.h"


#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace kor {
namespace {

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
