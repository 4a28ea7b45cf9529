#include "game/forgeline5/config/NpcModels.h"
#include "game/forgeline5/config/testing/RecordWriter.h"
#include "game/forgeline5/script/tests/LoadedDefinitionWorld.h"
#include "sk2client/commands/testing/CommandHarness.h"
#include "sk2client/commands/tests/OpcodeManifestRows.h"
#include "ui/components/models/ModelComponent.h"
#include "ui/components/models/testing/ModelFakes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace kor::opcode::testing {
// Named apart: the tests share unity batches.
namespace custom_model_commands {
namespace {

using config::CustomModel;
using config::testing::RecordWriter;
using game::ScriptError;
using ui::ModelComponentBase;

constexpr std::int32_t kRan = ScriptError::kContinue;
constexpr std::int32_t kFailed = ScriptError::kError;
constexpr std::int32_t kBody = 6;
constexpr std::int32_t kHead = 2;

// NPCs: 0 with body models 100-102, head model 200, recolours (1, 2), (3, 4) and retexture (5, 6);
// 1 with body model 110 and no recolours or retextures.
config::testing::DefinitionWorldOptions NpcWorld()
{
    config::testing::DefinitionWorldOptions options;
    std::vector<std::vector<std::uint8_t>>& npcs = options.ownArchiveFiles[18];
    RecordWriter full;
    full.U8(1).U8(3).SmartId(100).SmartId(101).SmartId(102).U8(60).U8(1).SmartId(200);
    full.U8(40).RecolourList({{1, 2}, {3, 4}}).U8(41).RecolourList({{5, 6}});
    npcs.push_back(full.End().Take());
    RecordWriter plain;
    plain.U8(1).U8(1).SmartId(110);
    npcs.push_back(plain.End().Take());
    return options;
}

class CustomModelCommandsTest : public CommandFixture {
protected:
    CustomModelCommandsTest() : m_model(Install(MakeShared<ui::Model>(&m_sources, nullptr)))
    {
        m_world.Load({}, NpcWorld());
        m_sides.definitions = m_world.manager.get();
    }
    ~CustomModelCommandsTest() override { m_sides.definitions = nullptr; }

    // The model shows NPC npc's body (source 6) or head (source 2), without custom models.
    void Show(std::int32_t source, std::int32_t npc)
    {
        m_model->SetModelType(source);
        m_model->SetModelId(npc);
        m_model->m_customModel.Reset();
    }
    const CustomModel* Record() const { return m_model->m_customModel.Get(); }
    void RunOnModel(std::uint16_t byId, std::vector<std::int32_t> ints, std::int32_t status = kRan,
                    const char* error = nullptr)
    {
        ints.push_back(IdOf(*m_model));
        RunRow({byId, 0, {ints}, status, {}, error});
    }

    game::testing::LoadedDefinitionWorld m_world;
    kor::testing::FakeModelSources m_sources;
    shared_ptr<ui::Model> m_model;
};

// A body slot past the NPC's models grows the list with empty models; the slot keeps its scale and
// vectors; the record replaces the NPC's own models in the next build, and naming another NPC drops it.
TEST_F(CustomModelCommandsTest, BodyModelsGrowTheNpcsList)
{
    RunComponentRow({669, 1446, {{12, 900}}, kRan, {}, nullptr, [this](ui::Component&) { Show(kBody, 0); },
                     [this](ui::Component&) {
                         ASSERT_TRUE(Record());
                         EXPECT_TRUE(Record()->IsBody());
                         EXPECT_EQ(Record()->models, (std::vector<std::int32_t>{100, 101, 102, -1, -1, -1, -1, -1,
                                                                                -1, -1, -1, 900}));
                         EXPECT_EQ(Record()->partScales.size(), 12u);
                         EXPECT_EQ(Record()->recolourTo, (std::vector<std::int16_t>{2, 4}));
                     }},
                    m_model);

    // Slot, model, numerator, denominator, A (x, y, z), B (x, y, z).
    RunOnModel(2048, {2, 700, 3, 2, 1, 2, 3, -4, -5, -6});
    ASSERT_TRUE(Record());
    EXPECT_EQ(Record()->models[1], 700);
    EXPECT_FLOAT_EQ(Record()->partScales[1], 1.5f);
    EXPECT_EQ(Record()->partOffsets[1], (CustomModel::Vector3{1, 2, 3}));
    EXPECT_EQ(Record()->partRotations[1], (CustomModel::Vector3{-4, -5, -6}));
    // A denominator of 0 keeps the scale at 1.
    RunOnModel(2048, {3, 701, 5, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_FLOAT_EQ(Record()->partScales[2], 1.0f);
    // setcustombodymodel resets the slot's scale and vectors.
    RunOnModel(669, {2, 702});
    EXPECT_FLOAT_EQ(Record()->partScales[1], 1.0f);
    EXPECT_EQ(Record()->partOffsets[1], (CustomModel::Vector3{}));

    m_model->GetModel();
    EXPECT_EQ(m_sources.lastCustomModel, Record());

    // setnpcbody (and setnpcchathead) drop the record; the next build goes without it.
    RunOnModel(1895, {0});
    EXPECT_EQ(Record(), nullptr);
    m_model->GetModel();
    EXPECT_EQ(m_sources.lastCustomModel, nullptr);
}

TEST_F(CustomModelCommandsTest, PairsPerModelSlot)
{
    // Body slot 2, recolour pair 3 := (40, 41): the pair list of the slot grows with -1.
    Show(kBody, 0);
    RunOnModel(1475, {2, 3, 40, 41});
    ASSERT_TRUE(Record());
    ASSERT_EQ(Record()->partRecolourPairs.size(), 2u);
    EXPECT_EQ(Record()->partRecolourPairs[1], (std::vector<std::int32_t>{-1, -1, -1, -1, 40, 41}));
    RunOnModel(168, {1, 1, 50, 51});
    EXPECT_EQ(Record()->partRetexturePairs[0], (std::vector<std::int32_t>{50, 51}));

    // The head recolour command fails on a body and sets the pair on a head.
    RunOnModel(62, {1, 1, 7, 8}, kFailed);
    Show(kHead, 0);
    RunOnModel(62, {1, 1, 7, 8});
    ASSERT_TRUE(Record());
    EXPECT_FALSE(Record()->IsBody());
    EXPECT_EQ(Record()->models, (std::vector<std::int32_t>{200}));
    EXPECT_EQ(Record()->partRecolourPairs[0], (std::vector<std::int32_t>{7, 8}));
    RunOnModel(1614, {5, 16, 9, 10});
    EXPECT_EQ(Record()->partRetexturePairs.size(), 5u);
    EXPECT_EQ(Record()->partRetexturePairs[4].size(), 32u);
    RunOnModel(291, {4, 210});
    EXPECT_EQ(Record()->models, (std::vector<std::int32_t>{200, -1, -1, 210}));
}

TEST_F(CustomModelCommandsTest, ReplacementLists)
{
    Show(kBody, 0);
    RunOnModel(103, {2, 0x12345});
    ASSERT_TRUE(Record());
    EXPECT_TRUE(Record()->IsBody());
    EXPECT_EQ(Record()->recolourTo, (std::vector<std::int16_t>{2, 0x2345}));
    RunOnModel(838, {1, -1});
    EXPECT_EQ(Record()->retextureTo, (std::vector<std::int16_t>{-1}));
    const std::int32_t serial = Record()->GetSerial();
    RunOnModel(103, {3, 1}, kFailed, "Invalid recol slot index (or NPC has no recol slots): %i");
    RunOnModel(838, {0, 1}, kFailed, "Invalid retex slot index (or NPC has no retex slots): %i");
    EXPECT_EQ(Record()->GetSerial(), serial);

    // An NPC without recolours: the record is made, then the slot fails. A head source makes a head record.
    Show(kBody, 1);
    RunOnModel(103, {1, 5}, kFailed, "Invalid recol slot index (or NPC has no recol slots): %i");
    ASSERT_TRUE(Record());
    EXPECT_EQ(Record()->models, (std::vector<std::int32_t>{110}));
    Show(kHead, 0);
    RunOnModel(838, {1, 77});
    ASSERT_TRUE(Record());
    EXPECT_FALSE(Record()->IsBody());
    EXPECT_EQ(Record()->retextureTo, (std::vector<std::int16_t>{77}));
}

// Every change takes the next serial of its kind: body and head records count apart, and the
// record's serial never equals another record's built before.
TEST_F(CustomModelCommandsTest, BodyAndHeadSerialsCountApart)
{
    Show(kHead, 0);
    RunOnModel(291, {1, 1});
    const shared_ptr<CustomModel> headRecord = m_model->m_customModel;
    const std::int32_t head = headRecord->GetSerial();
    Show(kBody, 0);
    RunOnModel(669, {1, 1});
    const std::int32_t body = Record()->GetSerial();
    m_model->m_dirty = false;
    RunOnModel(1475, {1, 1, 1, 1});
    EXPECT_EQ(Record()->GetSerial(), body + 1);
    EXPECT_TRUE(m_model->m_dirty);

    // The body changes took no head serial.
    m_model->SetModelType(kHead);
    m_model->m_customModel = headRecord;
    RunOnModel(291, {1, 2});
    EXPECT_EQ(Record()->GetSerial(), head + 1);
}

// Failures in their order: the class, the source, then the slots; nothing changes before them, and
// the arguments are consumed.
TEST_F(CustomModelCommandsTest, FailuresInOrder)
{
    struct Failure {
        std::uint16_t byId, active;
        std::vector<std::int32_t> ints;
        const char* notModel;
        const char* wrongSource;  // on an NPC head for the body commands, on a body for the others
        const char* badSlot;      // with every slot 0
    };
    const std::vector<Failure> failures = {
        {669, 1446, {0, 1}, "Tried to set a custom body model on a non model component",
         "Tried to set a custom body model on a non NPC body component",
         "Invalid body model slot index: %i Must be between 1 and %u"},
        {2048, 1383, {0, 1, 1, 1, 0, 0, 0, 0, 0, 0}, "Tried to set a custom body model on a non model component",
         "Tried to set a custom body model on a non NPC body component",
         "Invalid body model slot index: %i Must be between 1 and %u"},
        {291, 245, {0, 1}, "Tried to set a custom head model on a non model component",
         "Tried to set a custom head model on a non NPC head component",
         "Invalid head model slot index: %i Must be between 1 and %u"},
        {168, 1679, {0, 0, 1, 1}, "Tried to set a custom body model retex on a non model component",
         "Tried to set a custom body model retex on a non NPC body component",
         "Invalid body model slot index: %i Must be between 1 and %u"},
        {1475, 451, {0, 0, 1, 1}, "Tried to set a custom body model recol on a non model component",
         "Tried to set a custom body model recol on a non NPC body component",
         "Invalid body model slot index: %i Must be between 1 and %u"},
        {1614, 33, {0, 0, 1, 1}, "Tried to set a custom head model retex on a non model component",
         "Tried to set a custom head model retex on a non NPC head component",
         "Invalid head model slot index: %i Must be between 1 and %u"},
        {62, 67, {0, 0, 1, 1}, "Tried to set a custom head model recol on a non model component", "",
         "Invalid head model slot index: %i Must be between 1 and %u"},
        {103, 2208, {0, 1}, "Tried to set a custom model recol on a non model component",
         "Tried to set a custom recol on a non NPC component",
         "Invalid recol slot index (or NPC has no recol slots): %i"},
        {838, 681, {0, 1}, "Tried to set a custom retex on a non model component",
         "Tried to set a custom retex on a non NPC component",
         "Invalid retex slot index (or NPC has no retex slots): %i"},
    };
    const shared_ptr<ui::Component> list = ToyOfType(10);
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.byId);
        RunComponentRow({f.byId, f.active, {f.ints}, kFailed, {}, f.notModel}, list);
        const bool body = f.byId == 669 || f.byId == 2048 || f.byId == 168 || f.byId == 1475;
        // A file model is no NPC for any of them.
        Show(1, 0);
        RunOnModel(f.byId, f.ints, kFailed, f.wrongSource);
        Show(body ? kHead : kBody, 0);
        if (f.byId != 103 && f.byId != 838)
            RunOnModel(f.byId, f.ints, kFailed, f.wrongSource);
        Show(body ? kBody : kHead, 0);
        RunOnModel(f.byId, f.ints, kFailed, f.badSlot);
        // Only the two replacement commands make the record before their slot test.
        EXPECT_EQ(Record() != nullptr, f.byId == 103 || f.byId == 838);
    }

    // Slots past their ranges: body 13, head 6, pair 17.
    Show(kBody, 0);
    RunOnModel(669, {13, 1}, kFailed, "Invalid body model slot index: %i Must be between 1 and %u");
    RunOnModel(1475, {12, 17, 1, 1}, kFailed, "Invalid recol model slot index: %i Must be between 1 and %u");
    RunOnModel(168, {12, 0, 1, 1}, kFailed, "Invalid retex model slot index: %i Must be between 1 and %u");
    EXPECT_EQ(Record(), nullptr);
    Show(kHead, 0);
    RunOnModel(291, {6, 1}, kFailed, "Invalid head model slot index: %i Must be between 1 and %u");
    RunOnModel(62, {5, 17, 1, 1}, kFailed, "Invalid recol model slot index: %i Must be between 1 and %u");
    EXPECT_EQ(Record(), nullptr);
}

// Without loaded definitions the record starts from the empty definition: empty lists.
TEST_F(CustomModelCommandsTest, WithoutDefinitionsTheRecordStartsEmpty)
{
    m_sides.definitions = nullptr;
    Show(kBody, 0);
    RunOnModel(669, {2, 5});
    ASSERT_TRUE(Record());
    EXPECT_EQ(Record()->models, (std::vector<std::int32_t>{-1, 5}));
    RunOnModel(103, {1, 5}, kFailed, "Invalid recol slot index (or NPC has no recol slots): %i");
}

// Every row of the family in both forms, with slot 1 everywhere on the NPC source it needs: it
// continues and takes exactly its pops.
TEST_F(CustomModelCommandsTest, StackEffectsOfEveryRow)
{
    std::size_t swept = 0;
    for (const ManifestRow& row : ReadManifest()) {
        if (row.family != "component/CustomNPCModelsRecoloursRetextures")
            continue;
        SCOPED_TRACE(row.name + " " + row.form);
        ASSERT_TRUE(row.hasCounts && !row.pending);
        Show(row.name.find("head") != std::string::npos ? kHead : kBody, 0);
        StackImage in;
        in.ints.assign(static_cast<std::size_t>(row.pops[0]) + 2, 1);
        if (row.form == "if") {
            in.ints.back() = IdOf(*m_model);
            SetActive(0, {});
        } else {
            SetActive(0, m_model);
        }
        Load(in);
        EXPECT_EQ(Run(static_cast<std::uint16_t>(row.opcode)).code, kRan);
        EXPECT_EQ(Stacks().ints.size(), in.ints.size() - static_cast<std::size_t>(row.pops[0]));
        EXPECT_EQ(row.pushes, (std::array<std::int32_t, 3>{}));
        ++swept;
    }
    SetActive(0, {});
    EXPECT_EQ(swept, 22u);
}

}  // namespace
}  // namespace custom_model_commands
}  // namespace kor::opcode::testing
