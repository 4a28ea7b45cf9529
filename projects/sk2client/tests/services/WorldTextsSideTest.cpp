#include "sk2client/services/WorldTextsSide.h"


#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace kor {
namespace {

// The stand-in view follows the zone of the newest label: its corner lands at the view's corner, a
// point half a zone on in its centre.
TEST(WorldTextsSide, OverheadViewFollowsTheNewestLabelsZone)
{
    const auto project = [](const game::WorldMatrices& m, float x, float z) {
        float view[4] = {};
        const float point[4] = {x, 0.0f, z, 1.0f};
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                view[c] += point[r] * m.view[static_cast<std::size_t>(r * 4 + c)];
        float clip[4] = {};
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                clip[c] += view[r] * m.projection[static_cast<std::size_t>(r * 4 + c)];
        return std::pair<float, float>(clip[0] / clip[3], clip[1] / clip[3]);
    };
    game::WorldTextList list;
    EXPECT_EQ(project(OverheadViewOfNewestLabel(list), 2048.0f, 2048.0f), (std::pair<float, float>(0.0f, 0.0f)));
    game::WorldText label;
    label.text = "x";
    label.x = 3203.0f * 512;
    label.z = 3204.0f * 512;
    list.Add(label);
    const game::WorldMatrices view = OverheadViewOfNewestLabel(list);
    EXPECT_EQ(project(view, 3200.0f * 512, 3200.0f * 512), (std::pair<float, float>(-1.0f, -1.0f)));
    EXPECT_EQ(project(view, 3204.0f * 512, 3204.0f * 512), (std::pair<float, float>(0.0f, 0.0f)));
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
