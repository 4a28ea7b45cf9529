/*
 * Runs the model-component script commands by opcode number against an installed model and checks
 * the values they push, the fields they change and the local changes they record. A row usually
 * pairs an opcode that takes the component id as its last integer with one that acts on the active
 * component. The same model lives through a whole test, so many rows read back what an earlier row
 * stored and their order matters. Time-dependent results are sampled from the matrix at chosen
 * clock values. Components that are not models are run through the same opcodes to pin down which
 * of them are ignored and which fail.
 */
#include "sk2client/commands/testing/CommandHarness.h"
#include "ui/components/models/ModelComponent.h"
#include "ui/components/models/testing/ModelFakes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;
using ui::ModelComponentBase;

class ModelComponentCommandsTest : public CommandFixture {
protected:
    ModelComponentCommandsTest() : m_model(Install(MakeShared<ui::Model>(&m_sources, nullptr))) {}

    ui::Model& Model() { return *m_model; }
    // The translation the model's matrix carries at now (ms).
    std::array<float, 3> TranslationAt(std::uint64_t now)
    {
        // Group 3 of the matrix holds the translation, while group 0, read in the transform test,
        // is where the x axis ends up.
        const math::Vector4 row = m_model->GetTransform(true, now).Group(3);
        return {row.x, row.y, row.z};
    }

    // Declared before m_model because the constructor passes its address to the model, so it must
    // be built first and destroyed last.
    kor::testing::FakeModelSources m_sources;
    shared_ptr<ui::Model> m_model;
};

TEST_F(ModelComponentCommandsTest, SourceSetters)
{
    // One source setter: its two opcodes, the integers pushed for it, and the type, id and hash
    // the model must hold afterwards.
    struct Case {
        std::uint16_t byId, active;
        std::vector<std::int32_t> ints;
        std::int32_t type, id, hash;
    };
    // Index -1 means there is no local player record, which is why the row for 431 and 1776
    // expects id 0.
    m_sources.localIndex = -1;
    // The first three rows expect the hash to stay at its seeded -1, while the last three expect 0
    // and so need a real write.
    const std::vector<Case> cases = {
        {664, 540, {1234}, 1, 1234, -1},
        {1960, 1018, {55}, 2, 55, -1},
        {1895, 2148, {56}, 6, 56, -1},
        // Without a local player record the local player is index 0; the name is never matched.
        {431, 1776, {}, 3, 0, 0},
        {1693, 16, {9}, 5, 9, 0},
        {562, 258, {}, 5, 0, 0},
    };
    for (const Case& c : cases) {
        // The two callbacks seed the fields before the command and check them afterwards.
        RunComponentRow({c.byId, c.active, {c.ints}, ScriptError::kContinue, {},
                         nullptr,
                         [](ui::Component& component) {
                             auto& model = static_cast<ModelComponentBase&>(component);
                             // The seeds differ from each expected type and id in the table, so a
                             // setter that wrote nothing would fail. Reseeding per row also keeps
                             // one case from passing on the values of the case before it.
                             model.m_modelType = 0;
                             model.m_modelId = -7;
                             model.m_modelHash = -1;
                         },
                         [&c](ui::Component& component) {
                             const auto& model = static_cast<const ModelComponentBase&>(component);
                             // The opcode is streamed into each failure message because the loop
                             // would otherwise not tell which row failed.
                             EXPECT_EQ(model.m_modelType, c.type) << c.byId;
                             EXPECT_EQ(model.m_modelId, c.id) << c.byId;
                             EXPECT_EQ(model.m_modelHash, c.hash) << c.byId;
                         }},
                        m_model);
    }
    m_sources.localIndex = 4;
    // The same opcode now stores 4, so the index is looked up when the command runs. It takes no
    // integers of its own, only the component id.
    RunRow({431, 0, {{IdOf(Model())}}, ScriptError::kContinue, {}});
    EXPECT_EQ(Model().m_modelId, 4);

    // The id is read back only while the component shows a model by id.
    RunComponentRow({1826, 1180, {}, ScriptError::kContinue, {{1234}},
                     nullptr,
                     [](ui::Component& c) {
                         // Type 1 is what setter 664 stores, so this puts the model in the one
                         // state where the getter answers with the id, here 1234.
                         static_cast<ModelComponentBase&>(c).SetModelType(1);
                         static_cast<ModelComponentBase&>(c).SetModelId(1234);
                     }},
                    m_model);
    // This row switches the model to type 2 with id 77. The next one must then push -1 although an
    // id is stored, so the two rows have to stay in this order.
    RunRow({1960, 0, {{77, IdOf(Model())}}, ScriptError::kContinue, {}});
    RunRow({1826, 0, {{IdOf(Model())}}, ScriptError::kContinue, {{-1}}});
}

TEST_F(ModelComponentCommandsTest, OtherComponents)
{
    // A component of another type, passed to the model opcodes to see how each treats a target it
    // cannot serve.
    const shared_ptr<ui::Component> list = ToyOfType(10);
    // setid does nothing there, getid answers -1; the view commands change nothing and read 0.
    RunComponentRow({664, 540, {{5}}, ScriptError::kContinue, {}}, list);
    RunComponentRow({1826, 1180, {}, ScriptError::kContinue, {{-1}}}, list);
    // These three getters push 0 here, whereas the zoom and offset getters in the failure table
    // below stop the script with an error.
    for (const auto& [byId, active] : std::vector<std::pair<std::uint16_t, std::uint16_t>>{{2020, 1946}, {1427, 200}, {23, 436}})
        RunComponentRow({byId, active, {}, ScriptError::kContinue, {{0}}}, list);
    RunComponentRow({1133, 426, {{1, 2, 3, 4, 5, 6}}, ScriptError::kContinue, {}}, list);
    RunComponentRow({1730, 408, {{1, 2}}, ScriptError::kContinue, {}}, list);
    RunComponentRow({1093, 1161, {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}, ScriptError::kContinue, {}}, list);
    RunComponentRow({1079, 167, {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}, ScriptError::kContinue, {}}, list);
    RunComponentRow({1549, 339, {}, ScriptError::kContinue, {}}, list);

    // One command that refuses a component of the wrong type, with the exact message it must
    // report.
    struct Failure {
        std::uint16_t byId, active;
        std::vector<std::int32_t> ints;
        const char* error;
    };
    const std::vector<Failure> failures = {
        {1960, 1018, {1}, "Tried to set an NPC chathead on a non head model component"},
        {1895, 2148, {1}, "Tried to set an NPC model on a non model component"},
        {431, 1776, {}, "Tried to set a player head model on a non model component"},
        {1693, 16, {1}, "Tried to set a player model on a non model component"},
        {562, 258, {}, "Tried to set a player model on a non model component"},
        {941, 128, {1}, "Tried to set a model anim on a non model component"},
        {93, 635, {}, "Tried to get model zoom on a non model component"},
        {969, 2041, {1}, "Tried to set model zoom on a non model component"},
        {1281, 2186, {1}, "Tried to set model ortho on a non model component"},
        {597, 34, {1, 2, 3, 4}, "Tried to set model tint on a non model component"},
        {975, 666, {}, "Tried to get model offset x on a non model component"},
        {1715, 776, {}, "Tried to get model offset y on a non model component"},
    };
    // The expected output is empty, so a refused getter must not leave a value on the stack.
    for (const Failure& f : failures)
        RunComponentRow({f.byId, f.active, {f.ints}, ScriptError::kError, {}, f.error}, list);
    // Neither the ignored commands nor the refused ones may leave a local change behind.
    EXPECT_TRUE(m_localChanges.m_changes.empty());
}

TEST_F(ModelComponentCommandsTest, ViewFields)
{
    // Offset x, offset y, angles x, y, z, zoom in push order; the third offset is cleared.
    Model().m_offsetZ = 9;
    RunComponentRow({1133, 426, {{1, 2, 3, 4, 5, 6}}, ScriptError::kContinue, {}}, m_model);
    // Comparing all seven fields in one array also catches values landing in the wrong field: 1
    // and 2 go to the offsets, 3, 4 and 5 to the angles, 6 to the zoom, and the seeded 9 becomes
    // 0.
    EXPECT_EQ((std::array<std::int32_t, 7>{Model().m_offsetX, Model().m_offsetY, Model().m_offsetZ, Model().m_angleX,
                                           Model().m_angleY, Model().m_angleZ, Model().m_zoom}),
              (std::array<std::int32_t, 7>{1, 2, 0, 3, 4, 5, 6}));
    // The five getters read what the command above stored, so they must run before anything else
    // changes the view.
    RunComponentRow({975, 666, {}, ScriptError::kContinue, {{1}}}, m_model);
    RunComponentRow({1715, 776, {}, ScriptError::kContinue, {{2}}}, m_model);
    RunComponentRow({2020, 1946, {}, ScriptError::kContinue, {{3}}}, m_model);
    RunComponentRow({1427, 200, {}, ScriptError::kContinue, {{4}}}, m_model);
    RunComponentRow({23, 436, {}, ScriptError::kContinue, {{5}}}, m_model);
    // Zoom was left at 6, so reading 640 afterwards shows that the separate setter replaced it.
    RunComponentRow({969, 2041, {{640}}, ScriptError::kContinue, {}}, m_model);
    RunComponentRow({93, 635, {}, ScriptError::kContinue, {{640}}}, m_model);

    Model().m_origin = {0, 0, 8};
    // Only x and y are passed, and the seeded 8 must survive as the third coordinate.
    RunComponentRow({1730, 408, {{5, 6}}, ScriptError::kContinue, {}}, m_model);
    EXPECT_EQ(Model().m_origin, (std::array<std::int32_t, 3>{5, 6, 8}));
    RunComponentRow({597, 34, {{1, 2, 3, 4}}, ScriptError::kContinue, {}}, m_model);
    EXPECT_EQ(Model().m_tint, (std::array<std::int32_t, 4>{1, 2, 3, 4}));
    // Only the value 1 turns the flag on. Each 1 comes before a value that must turn it off, so 2
    // and 0 are both tested from the on state and not from a flag that was already off.
    for (const auto& [flag, ortho] : std::vector<std::pair<std::int32_t, bool>>{{1, true}, {2, false}, {1, true}, {0, false}}) {
        RunRow({1281, 0, {{flag, IdOf(Model())}}, ScriptError::kContinue, {}});
        EXPECT_EQ(Model().m_orthographic, ortho) << flag;
    }
    // A new animation invalidates the model; the same one leaves it.
    Model().m_dirty = false;
    RunRow({941, 0, {{12, IdOf(Model())}}, ScriptError::kContinue, {}});
    EXPECT_EQ(Model().m_animationId, 12);
    EXPECT_TRUE(Model().m_dirty);
    // Cleared again so that the repeat with the same id 12 is judged on its own.
    Model().m_dirty = false;
    RunRow({941, 0, {{12, IdOf(Model())}}, ScriptError::kContinue, {}});
    EXPECT_FALSE(Model().m_dirty);
}

TEST_F(ModelComponentCommandsTest, LocalChangeKinds)
{
    // The arguments are the active-form opcode, its integers, the expected change kind, the target
    // and the expected output. The three source setters share kind 4.
    ExpectLocalChangeFor(540, {{3}}, 4, m_model, {});
    ExpectLocalChangeFor(1018, {{3}}, 4, m_model, {});
    ExpectLocalChangeFor(1776, {}, 4, m_model, {});
    ExpectLocalChangeFor(128, {{3}}, 5, m_model, {});
    ExpectLocalChangeFor(2041, {{3}}, 8, m_model, {});
    ExpectLocalChangeFor(34, {{1, 2, 3, 4}}, 0, m_model, {});
    // Earlier entries are dropped so that the count below covers a single command.
    m_localChanges.m_changes.clear();
    // Opcode 426 takes its target from the active slot, so the model is placed there by hand and
    // no component id is loaded.
    SetActive(0, m_model);
    Load({{1, 2, 3, 4, 5, 6}});
    ASSERT_EQ(Run(426).code, ScriptError::kContinue);
    // Released before the size assertion, which can leave the test early.
    SetActive(0, {});
    // Setting the whole view records two changes, kind 8 as for the zoom setter and then kind 10.
    // The assertion also guards the two index accesses below.
    ASSERT_EQ(m_localChanges.m_changes.size(), 2u);
    EXPECT_EQ(m_localChanges.m_changes[0].kind, 8);
    EXPECT_EQ(m_localChanges.m_changes[1].kind, 10);
}

TEST_F(ModelComponentCommandsTest, TransformMovesFromTheFirstTargetToTheSecond)
{
    const std::uint64_t start = static_cast<std::uint64_t>(m_clockMs);
    // Translation x, y, z, rotation x, y, z (degrees), scale x, y, z (percent), duration, component.
    RunRow({1093, 0, {{100, 200, 300, 0, 0, 0, 100, 100, 100, 0, IdOf(Model())}}, ScriptError::kContinue, {}});
    // With duration 0 the target applies at once. The y value comes back negated: 200 in, -200
    // out.
    EXPECT_EQ(TranslationAt(start), (std::array<float, 3>{100.0f, -200.0f, 300.0f}));
    // The move starts from the previous target, not from zero. Halfway through its 1000 ms, x is
    // (100 + 300) / 2 = 200 and y is (-200 + 0) / 2 = -100.
    RunRow({1093, 0, {{300, 0, 300, 0, 0, 0, 100, 100, 100, 1000, IdOf(Model())}}, ScriptError::kContinue, {}});
    EXPECT_EQ(TranslationAt(start), (std::array<float, 3>{100.0f, -200.0f, 300.0f}));
    EXPECT_EQ(TranslationAt(start + 500), (std::array<float, 3>{200.0f, -100.0f, 300.0f}));
    EXPECT_EQ(TranslationAt(start + 1000), (std::array<float, 3>{300.0f, 0.0f, 300.0f}));

    // Rotation in degrees, scale in percent: a quarter turn about z at 200 % maps x onto y, doubled.
    RunRow({1093, 0, {{0, 0, 0, 0, 0, 90, 200, 200, 200, 0, IdOf(Model())}}, ScriptError::kContinue, {}});
    // 200 percent is a factor of 2, so the turned x axis has length 2 along y. The absolute values
    // leave the sign of the turn unchecked, and the tolerance absorbs float rounding of the
    // quarter turn.
    const math::Vector4 xAxis = Model().GetTransform(false, start).Group(0);
    EXPECT_NEAR(std::fabs(xAxis.x), 0.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(xAxis.y), 2.0f, 1e-5f);
}

TEST_F(ModelComponentCommandsTest, Lighting)
{
    // Intensities 1-3, red, green, blue, direction x, y, z, resource, component.
    RunComponentRow({1079, 167, {{512, 640, 256, 510, -5, 128, 3, 4, 0, 77}}, ScriptError::kContinue, {}}, m_model);
    // A reference to the live struct, so the later checks see what the later commands write.
    const ui::ModelLighting& lighting = Model().m_lighting;
    // Intensities are divided by 256: 512 gives 2.0, 640 gives 2.5 and 256 gives 1.0.
    EXPECT_FLOAT_EQ(lighting.intensityA, 2.0f);
    EXPECT_FLOAT_EQ(lighting.intensityB, 2.5f);
    EXPECT_FLOAT_EQ(lighting.intensityC, 1.0f);
    // Colours are divided by 255 and clamped to 0..1, so 510 becomes 1, -5 becomes 0 and 128
    // becomes about 0.502.
    EXPECT_FLOAT_EQ(lighting.colour.x, 1.0f);
    EXPECT_FLOAT_EQ(lighting.colour.y, 0.0f);
    EXPECT_NEAR(lighting.colour.z, 0.502f, 5e-4f);
    // The direction (3, 4, 0) has length 5, so it is normalised to 0.6 and 0.8, with y negated.
    EXPECT_NEAR(lighting.vector.x, 0.6f, 1e-6f);
    EXPECT_NEAR(lighting.vector.y, -0.8f, 1e-6f);
    EXPECT_EQ(lighting.environmentTextureId, 77);

    // A direction without length keeps the one before (no NaN); resource -1 lets the texture go.
    Model().m_lighting.environmentTexture = &lighting;
    RunRow({1079, 0, {{512, 640, 0, 255, 255, 255, 0, 0, 0, -1, IdOf(Model())}}, ScriptError::kContinue, {}});
    EXPECT_NEAR(lighting.vector.x, 0.6f, 1e-6f);
    EXPECT_NEAR(lighting.vector.y, -0.8f, 1e-6f);
    EXPECT_FALSE(std::isnan(lighting.vector.z));
    EXPECT_EQ(lighting.environmentTexture, nullptr);

    // The address only serves as a non-null marker that the reset has to clear.
    Model().m_lighting.environmentTexture = &lighting;
    RunComponentRow({1549, 339, {}, ScriptError::kContinue, {}}, m_model);
    EXPECT_FLOAT_EQ(lighting.intensityA, 2.0f);
    EXPECT_FLOAT_EQ(lighting.intensityC, 0.0f);
    // The default direction is not normalised: -50 could not come from the setter, so it shows
    // that the reset restored the default.
    EXPECT_FLOAT_EQ(lighting.vector.x, -50.0f);
    EXPECT_FLOAT_EQ(lighting.shadowBias, -0.0135f);
    EXPECT_EQ(lighting.postProcess, (std::array<float, 4>{1.0f, 0.0f, 5.0f, 1.0f}));
    EXPECT_EQ(lighting.environmentTextureId, -1);
    EXPECT_EQ(lighting.environmentTexture, nullptr);
}

// The component-wide pair tables: slots 0 to 15, values cut to 16 bits; a retexture pair wants find
// 0..65534 and replace 0..65534 or -1 (kept as 65535). Anything else, and another component, changes
// nothing and succeeds.
TEST_F(ModelComponentCommandsTest, RecolourAndRetextureSlots)
{
    // Slot, find, replace, component.
    RunComponentRow({1686, 716, {{3, 0x12345, 7}}, ScriptError::kContinue, {}}, m_model);
    // A single write leaves the table with all 16 slots, which also makes the index accesses below
    // valid.
    ASSERT_EQ(Model().m_recolourFind.size(), 16u);
    // Only the low 16 bits are kept: 0x12345 becomes 0x2345.
    EXPECT_EQ(Model().m_recolourFind[3], 0x2345);
    EXPECT_EQ(Model().m_recolourReplace[3], 7);
    // Slots 16 and -1 lie just outside the range on either side, and a refused slot must not even
    // mark the model dirty.
    m_model->m_dirty = false;
    RunRow({1686, 0, {{16, 1, 2, IdOf(Model())}}, ScriptError::kContinue, {}});
    RunRow({1686, 0, {{-1, 1, 2, IdOf(Model())}}, ScriptError::kContinue, {}});
    EXPECT_FALSE(Model().m_dirty);

    // Find value -1 is refused, so slot 2 still reads 0. For the replace value the same -1 is
    // accepted, as the next row shows.
    RunRow({527, 0, {{2, -1, 5, IdOf(Model())}}, ScriptError::kContinue, {}});
    ASSERT_EQ(Model().m_retextureFind.size(), 16u);
    EXPECT_EQ(Model().m_retextureFind[2], 0);
    RunRow({527, 0, {{2, 40, -1, IdOf(Model())}}, ScriptError::kContinue, {}});
    EXPECT_EQ(Model().m_retextureFind[2], 40);
    EXPECT_EQ(Model().m_retextureReplace[2], 65535);

    const shared_ptr<ui::Component> list = ToyOfType(10);
    RunComponentRow({1686, 716, {{3, 1, 2}}, ScriptError::kContinue, {}}, list);
    RunComponentRow({527, 1855, {{3, 1, 2}}, ScriptError::kContinue, {}}, list);

    // The two pair tables report separate change kinds, 17 for recolours and 18 for retextures.
    ExpectLocalChangeFor(716, {{1, 2, 3}}, 17, m_model, {});
    ExpectLocalChangeFor(1855, {{1, 2, 3}}, 18, m_model, {});
}

}  // namespace
}  // namespace kor::opcode::testing
