/*
 * Checks that a draw list hands its models to a sink in the order they were added and reports how
 * many the sink drew. The list gets null-free entries and matrices, then Draw calls the recording
 * sink once for each entry, and the test compares the records with what went in. An empty list,
 * both before any Add and after Clear, must reach the sink with no calls and return 0.
 */
#include "ui/components/models/ModelDrawList.h"

#include "graphics/models/Model.h"
#include "hal/render/state/DrawState.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace kor::ui {
namespace {

// Records each model it is handed with the arguments it came with; models in notReady draw nothing.
class RecordingModelSink final : public ModelDrawSink {
public:
    struct Call {
        const render::DrawState* state;
        const graphics::ModelScenePainter::View* view;
        const graphics::Model* model;
        float worldX;
    };
    bool DrawListedModel(const render::DrawState& state,
                         const graphics::ModelScenePainter::View& view,
                         const graphics::ModelScenePainter::Item& item) override
    {
        // The addresses of state and view are kept, not copies, so the test can tell that the
        // caller's own objects arrived.
        calls.push_back({&state, &view, item.model, item.world.m[3][0]});
        return item.model != notReady;
    }
    std::vector<Call> calls;
    const graphics::Model* notReady = nullptr;
};

math::Matrix4 TranslatedX(float x)
{
    math::Matrix4 world;
    world.m[3][0] = x;
    return world;
}

TEST(ModelDrawListTest, ModelsDrawInListOrderWithTheArgumentsUnchanged)
{
    render::DrawState state;
    graphics::ModelScenePainter::View view;
    RecordingModelSink sink;
    ModelDrawList list;
    EXPECT_EQ(list.Draw(sink, state, view), 0u);
    EXPECT_TRUE(sink.calls.empty());

    std::array<graphics::Model, 3> models;
    list.Add(&models[2], TranslatedX(2.0f));
    list.Add(&models[0], TranslatedX(0.0f));
    list.Add(&models[1], TranslatedX(1.0f));
    // The refused model sits in the middle of the list: Draw must still go on to the third, giving
    // three calls but a count of 2.
    sink.notReady = &models[0];
    EXPECT_EQ(list.Draw(sink, state, view), 2u);
    ASSERT_EQ(sink.calls.size(), 3u);
    const std::array<const graphics::Model*, 3> order = {&models[2], &models[0], &models[1]};
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(sink.calls[i].model, order[i]) << i;
        // The pointer difference is the model's array index, which was also its X translation: the
        // first call has &models[2], so worldX must be 2.
        EXPECT_EQ(sink.calls[i].worldX, static_cast<float>(order[i] - models.data())) << i;
        EXPECT_EQ(sink.calls[i].state, &state);
        EXPECT_EQ(sink.calls[i].view, &view);
    }

    list.Clear();
    sink.calls.clear();
    EXPECT_EQ(list.Draw(sink, state, view), 0u);
    EXPECT_TRUE(sink.calls.empty());
}

}  // namespace
}  // namespace kor::ui
