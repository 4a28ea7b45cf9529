#include "sk2client/commands/testing/CommandHarness.h"
#include "ui/components/models/ModelGroup.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kor::opcode::testing {
namespace {

constexpr const char* kNoModelGroupCamera = "%s: camera index %d is out of range";

class ModelGroupCommandsTest : public CommandFixture {
protected:
    ModelGroupCommandsTest() { SetActive(0, m_group); }
    ~ModelGroupCommandsTest() override { SetActive(0, {}); }
    ui::ModelGroup& Group() { return *m_group; }
    // Runs an active-form row on the group.
    void Active(std::uint16_t opcode, StackImage in, StackImage out = {}, std::int32_t status = 0,
                const char* error = nullptr)
    {
        RunRow({opcode, 0, std::move(in), status, std::move(out), error});
    }

    shared_ptr<ui::ModelGroup> m_group = Install(MakeShared<ui::ModelGroup>(nullptr));
};

// Cameras take the lowest free id; the first becomes active; deleting frees its id and clears the
// active id; a camera that is not there is refused by the camera commands (-1 clears the active).
TEST_F(ModelGroupCommandsTest, CamerasAndTheActiveOne)
{
    for (std::int32_t id : {0, 1, 2})
        Active(1676, {}, {{id}});
    Active(382, {}, {{0}});
    Active(535, {{1}});
    Active(1205, {{1}}, {{0}});
    Active(1676, {}, {{1}});
    Active(535, {{9}});
    Active(535, {{0}});
    Active(382, {}, {{-1}});
    Active(1392, {{2, 0, 0, 0}});
    Active(382, {}, {{2}});
    Active(1392, {{5, 0, 0, 0}}, {}, 5, kNoModelGroupCamera);
    Active(1392, {{-1, 0, 0, 0}});
    Active(382, {}, {{-1}});
    for (std::uint16_t getter : {954, 1081, 874, 496, 270, 609, 118, 261})
        Active(getter, {{7}}, {}, 5, kNoModelGroupCamera);
    // The same by id.
    RunComponentRow({1626, 1205, {{2}}, 0, {{1}}}, m_group);
    RunComponentRow({1705, 382, {}, 5, {}, "%s: attempting to call function on a non-modelGroup object"},
                    ToyOfType(10));
}

// A transition to another camera runs on the model clock; a cut (kind 0) is at once.
TEST_F(ModelGroupCommandsTest, TransitionsOnTheClock)
{
    Active(1676, {}, {{0}});
    Active(1676, {}, {{1}});
    Active(1392, {{1, 1, 3, 400}});
    EXPECT_EQ(Group().m_activeCamera, 0);
    EXPECT_EQ(Group().m_incomingCamera, 1);
    EXPECT_EQ(Group().m_cameras[1].transitionMaskSpriteId, 3);
    EXPECT_EQ(Group().m_cameras[1].transitionEnd, static_cast<std::uint64_t>(m_clockMs + 400));
    m_clockMs += 399;
    Group().FinishTransition(static_cast<std::uint64_t>(m_clockMs));
    EXPECT_EQ(Group().m_activeCamera, 0);
    m_clockMs += 1;
    Group().FinishTransition(static_cast<std::uint64_t>(m_clockMs));
    EXPECT_EQ(Group().m_activeCamera, 1);
    Active(1392, {{0, 0, 0, -50}});
    EXPECT_EQ(Group().m_activeCamera, 0);
    EXPECT_EQ(Group().m_incomingCamera, -1);
}

// Moves: the position and look-at point (y stored negated), angles in degrees through single
// precision radians, the field of view; each over its time on the model clock, at once for none.
TEST_F(ModelGroupCommandsTest, CameraMoves)
{
    Active(1676, {}, {{0}});
    Active(1418, {{0, 10, 100, 30, 1000}});
    EXPECT_FLOAT_EQ(Group().m_cameras[0].position.endValue.y, -100.0f);
    m_clockMs += 500;
    Active(954, {{0}}, {{5, 50, 15}});
    m_clockMs += 500;
    Active(954, {{0}}, {{10, 100, 30}});
    Active(555, {{0, -1, -2, -3, -5}});
    Active(1081, {{0}}, {{-1, -2, -3}});
    Active(335, {{0, 90, 1, 359, 0}});
    Active(874, {{0}}, {{90, 0, 358}});
    Active(496, {{0}}, {{90}});
    Active(182, {{0, 30, 200}});
    m_clockMs += 100;
    Active(496, {{0}}, {{60}});
    m_clockMs += 100;
    Active(496, {{0}}, {{30}});
    Active(182, {{0, 45, 0}});
    Active(496, {{0}}, {{45}});
}

// Clip planes, flags (any nonzero), clear colour (/ 255 within 0..1, read back truncated).
TEST_F(ModelGroupCommandsTest, CameraSettings)
{
    Active(1676, {}, {{0}});
    Active(270, {{0}}, {{10, 10000}});
    Active(98, {{0, 5, 9000}});
    Active(270, {{0}}, {{5, 9000}});
    Active(609, {{0}}, {{0}});
    Active(1858, {{0, -7}});
    Active(609, {{0}}, {{1}});
    Active(1700, {{0, 2}});
    Active(261, {{0}}, {{1}});
    Active(1700, {{0, 0}});
    Active(261, {{0}}, {{0}});
    Active(1525, {{0, 300, -5, 128, 255}});
    const std::array<float, 4> stored = Group().m_cameras[0].clearColour;
    EXPECT_EQ(stored, (std::array<float, 4>{1.0f, 0.0f, 128.0f / 255.0f, 1.0f}));
    Active(118, {{0}}, {{255, 0, 128, 255}});
}

// Lighting: intensities / 256, colour / 255 clamped, the direction (x, -y, z) normalised; a direction
// of no length keeps the old one; -1 drops the loaded resource; reset restores every default.
TEST_F(ModelGroupCommandsTest, Lighting)
{
    int loaded = 0;
    Group().m_lighting.environmentTexture = &loaded;
    Group().m_lighting.environmentLoadedId = 4;
    Active(1342, {{512, 128, 0, 255, 300, -1, 3, 0, -4, 7}});
    const ui::ModelLighting& lighting = Group().m_lighting;
    EXPECT_FLOAT_EQ(lighting.intensityA, 2.0f);
    EXPECT_FLOAT_EQ(lighting.intensityB, 0.5f);
    EXPECT_FLOAT_EQ(lighting.intensityC, 0.0f);
    EXPECT_FLOAT_EQ(lighting.colour.x, 1.0f);
    EXPECT_FLOAT_EQ(lighting.colour.y, 1.0f);
    EXPECT_FLOAT_EQ(lighting.colour.z, 0.0f);
    EXPECT_FLOAT_EQ(lighting.vector.x, 0.6f);
    EXPECT_FLOAT_EQ(lighting.vector.y, 0.0f);
    EXPECT_FLOAT_EQ(lighting.vector.z, -0.8f);
    EXPECT_EQ(lighting.environmentTextureId, 7);
    EXPECT_EQ(lighting.environmentTexture, &loaded);
    Active(1342, {{0, 0, 0, 0, 0, 0, 0, 0, 0, -1}});
    EXPECT_FLOAT_EQ(lighting.vector.x, 0.6f);
    EXPECT_FLOAT_EQ(lighting.vector.z, -0.8f);
    EXPECT_FALSE(std::isnan(lighting.vector.y));
    EXPECT_EQ(lighting.environmentTexture, nullptr);
    Group().m_lighting.environmentTexture = &loaded;
    Active(767, {});
    const ui::ModelLighting defaults;
    EXPECT_EQ(lighting.intensityA, 2.0f);
    EXPECT_EQ(lighting.intensityB, 2.5f);
    EXPECT_EQ(lighting.vector.x, -50.0f);
    EXPECT_EQ(lighting.vector.y, 10.0f);
    EXPECT_EQ(lighting.shadowBias, -0.0135f);
    EXPECT_EQ(lighting.postProcess, defaults.postProcess);
    EXPECT_EQ(lighting.environmentTextureId, -1);
    EXPECT_EQ(lighting.environmentTexture, nullptr);
}

}  // namespace
}  // namespace kor::opcode::testing
