/*
 * Checks how an NPC's body and head models are requested, keyed, cached and redirected to another
 * NPC. NpcBench joins a list, a build harness and fake variables; a test sets the state, calls a
 * build function and reads the request that the harness captured. A first build answers Pending
 * and queues a task, Finish completes that task by its index, and a repeated call then answers
 * Ready. Task indexes run on through a test, so inserting a build shifts the later ones.
 */
#include "game/forgeline5/config/NpcModels.h"

#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/NpcType.h"
#include "game/forgeline5/config/testing/ModelBuildHarness.h"
#include "game/forgeline5/config/testing/RecordWriter.h"
#include "game/forgeline5/config/tests/FakeDefinitionSource.h"
#include "game/forgeline5/config/tests/LargeTypeWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kor::LoadResult;
using kor::config::CustomModel;
using kor::config::NpcModelInputs;
using kor::config::NpcType;
using kor::config::NpcTypeList;
using kor::config::StateOverrides;
using kor::config::testing::FakeDefinitionSource;
using kor::config::testing::FakeVariableProvider;
using kor::config::testing::RecordWriter;
using kor::testing::FakeModelContent;
using kor::testing::ModelBuildHarness;
using kor::util::AsyncModel;
using Bytes = std::vector<std::uint8_t>;
using NpcModelWorld = kor::config::testing::LargeTypeWorld<NpcTypeList>;

// NPCs of the world's list with a state variable (variable 3) the test sets.
struct NpcBench {
    // The default is a world with one empty record, enough for tests that make their NPCs with
    // Make instead of loading them.
    explicit NpcBench(std::vector<Bytes> records = {Bytes{0}}) : world(18, 9, 7, std::move(records))
    {
        source.knownVariables[3] = true;
        // The inputs point at the bench's own members, so a copied bench would still read the
        // variables of the one it was copied from.
        inputs.provider = &provider;
        inputs.source = &source;
    }

    // Creates the NPC directly, without decoding a record, so a test can choose any id, even one
    // the list has no record for. Its state follows variable 3, the one SetState writes.
    kor::shared_ptr<NpcType> Make(std::int32_t id, std::vector<std::int32_t> models)
    {
        auto npc = kor::MakeShared<NpcType>(world.list.get(), id);
        npc->models = std::move(models);
        npc->state.varp = 3;
        return npc;
    }
    void SetState(std::int32_t value) { provider.variables[3] = kor::Variant(value); }

    NpcModelWorld world;
    ModelBuildHarness h;
    FakeDefinitionSource source;
    FakeVariableProvider provider;
    NpcModelInputs inputs;
};

TEST(NpcModelsTest, StateOverridesChooseModelsColoursAndTint)
{
    NpcBench b;
    auto npc = b.Make(12, {5, 6});
    npc->modelOffsets = {{1, 2, 3}};
    npc->recolourFrom = {10};
    npc->recolourTo = {11};
    npc->tint = {1, 2, 3, 4};
    npc->ambient = 70;
    npc->scale = {2, 2, 2};
    // Each entry starts with its inclusive state range, then the slot, the model and the x, y and
    // z offset. State 1 is in the first range only, and that entry's slot 3 lies past the two
    // models, so the list grows to four with -1 in slot 2.
    npc->state.bodyModelOverrides = {{1, 1, 3, 900, 7, 8, 9}, {5, 9, 0, 901, 0, 0, 0}};
    npc->state.recolourOverrides = {{0, 2, 2, 20, 21}};
    // Both ranges contain state 1 and the later entry wins, so the blend values below come from 5,
    // 6, 7, 8 and not from the nines.
    npc->state.tintOverrides = {{1, 1, 9, 9, 9, 9}, {0, 3, 5, 6, 7, 8}};
    b.SetState(1);
    AsyncModel slot;
    EXPECT_EQ(BuildNpcModel(*npc, b.h.Context(), slot, b.inputs), LoadResult::Pending());
    ASSERT_EQ(b.h.GetTaskCount(), 1u);
    EXPECT_EQ(b.h.log->Of(b.h.Model(0).GetName()), (std::vector<std::string>{"SetModelIds([5 6 -1 900])"}));
    // The gap of -1 is neither ensured nor fetched, and every real id is ensured before the first
    // one is fetched.
    EXPECT_EQ(b.h.content.GetCalls(), (std::vector<std::string>{"Ensure(5)", "Ensure(6)", "Ensure(900)", "Fetch(5)",
                                                                 "Fetch(6)", "Fetch(900)"}));
    const auto& task = b.h.Task(0);
    const auto& r = b.h.Request(0);
    EXPECT_EQ(task.m_priority, 4096);
    EXPECT_EQ(task.m_wantedLevel, 4);
    // There is one offset per model slot, also for slots without one of their own. Slot 0 keeps
    // the definition's offset, the gap has zero, and slot 3 takes the 7, 8, 9 of its override.
    ASSERT_EQ(r.lateOffsets.size(), 4u);
    EXPECT_EQ(r.lateOffsets[0].x, 1.0f);
    EXPECT_EQ(r.lateOffsets[2].x, 0.0f);
    EXPECT_EQ(r.lateOffsets[3].x, 7.0f);
    EXPECT_EQ(r.lateOffsets[3].z, 9.0f);
    // The override writes slot 2 of a list that had one pair, so slot 1 is filled with -1, which
    // is 0xFFFF in the unsigned request.
    EXPECT_EQ(r.recolourFrom, (std::vector<std::uint16_t>{10, 0xFFFF, 20}));
    EXPECT_EQ(r.recolourTo, (std::vector<std::uint16_t>{11, 0xFFFF, 21}));
    EXPECT_EQ(r.blendHue, 5);
    EXPECT_EQ(r.blendWeight, 8);
    EXPECT_EQ(r.lightness, 70);
    EXPECT_EQ(r.scale.y, 2.0f);
    EXPECT_EQ(r.renderKey, 12);
    EXPECT_EQ(r.keepFlag, 0);

    // At the default state nothing is overridden.
    b.SetState(0);
    AsyncModel plain;
    auto other = b.Make(13, {5, 6});
    other->state = npc->state;
    other->tint = {1, 2, 3, 4};
    BuildNpcModel(*other, b.h.Context(), plain, b.inputs);
    ASSERT_EQ(b.h.GetTaskCount(), 2u);
    EXPECT_EQ(b.h.log->Of(b.h.Model(1).GetName()), (std::vector<std::string>{"SetModelIds([5 6])"}));
    // The recolour range 0 to 2 and the tint range 0 to 3 both contain 0, yet they do not apply at
    // the default state, so the hue is the definition's own 1.
    EXPECT_EQ(b.h.Request(1).blendHue, 1);
}

TEST(NpcModelsTest, MissingRecordsWaitAndHeadsWithoutModelsAreReady)
{
    NpcBench b;
    auto npc = b.Make(12, {5});
    b.h.content.SetAnswer(5, FakeModelContent::Answer::Failed);
    AsyncModel slot;
    // A failed answer for a model's data does not fail the build: it stays Pending and queues no
    // task, so the caller can ask again.
    EXPECT_EQ(BuildNpcModel(*npc, b.h.Context(), slot, b.inputs), LoadResult::Pending());
    EXPECT_EQ(b.h.GetTaskCount(), 0u);
    // With no head models there is nothing to build, so the answer is Ready at once and the task
    // count stays at 0.
    EXPECT_EQ(BuildNpcHeadModel(*npc, b.h.Context(), slot, b.inputs), LoadResult::Ready());
    npc->headModels = {8};
    EXPECT_EQ(BuildNpcHeadModel(*npc, b.h.Context(), slot, b.inputs), LoadResult::Pending());
    ASSERT_EQ(b.h.GetTaskCount(), 1u);
    EXPECT_TRUE(b.h.Request(0).lateOffsets.empty());
    // Heads and bodies are cached apart, so a pending head does not show up among the bodies.
    EXPECT_EQ(b.world.list->GetHeadModels().GetPendingCount(), 1u);
    EXPECT_EQ(b.world.list->GetBodyModels().GetPendingCount(), 0u);
}

TEST(NpcModelsTest, KeysKeepTheirPrintedFormButCacheHitsCompareIdAndStateInFull)
{
    // The state is added from bit 16 up, so state 1 of NPC 12 gives 0x0001000C. An id of 65536
    // reaches the same bit, which makes it equal to NPC 0 in state 1. A custom record's serial
    // fills the upper 32 bits.
    EXPECT_EQ(kor::config::NpcModelKey(12, 0, nullptr), 0x0000000Cu);
    EXPECT_EQ(kor::config::NpcModelKey(12, 1, nullptr), 0x0001000Cu);
    EXPECT_EQ(kor::config::NpcModelKey(65536, 0, nullptr), kor::config::NpcModelKey(0, 1, nullptr));
    CustomModel custom({}, {}, {}, {}, {}, {}, {}, {}, false, {});
    EXPECT_EQ(kor::config::NpcModelKey(12, 0, &custom) >> 32, static_cast<std::uint32_t>(custom.GetSerial()));

    NpcBench b;
    auto low = b.Make(0, {5});
    low->state.tintOverrides = {{1, 1, 0, 0, 0, 0}};  // makes state 1 a state of its own
    // Id 65536 in state 0 has the same 64-bit key as id 0 in state 1, so the two NPCs below meet
    // in the cache under one key.
    auto high = b.Make(65536, {6});
    b.SetState(1);
    AsyncModel first;
    BuildNpcModel(*low, b.h.Context(), first, b.inputs);
    b.h.Finish(0);
    ASSERT_EQ(BuildNpcModel(*low, b.h.Context(), first, b.inputs), LoadResult::Ready());
    AsyncModel probe;
    ASSERT_EQ(BuildNpcModel(*low, b.h.Context(), probe, b.inputs), LoadResult::Ready());  // cached
    b.SetState(0);
    AsyncModel second;
    // A lookup by the key alone would hand back the first NPC's finished model here; the answer
    // must be Pending, with a second task and a resource of its own.
    EXPECT_EQ(BuildNpcModel(*high, b.h.Context(), second, b.inputs), LoadResult::Pending());
    ASSERT_EQ(b.h.GetTaskCount(), 2u);
    EXPECT_NE(second.resource.Get(), first.resource.Get());
}

TEST(NpcModelsTest, CustomModelsTakeANewSerialOnEveryChange)
{
    NpcBench b;
    auto npc = b.Make(12, {5, 6});
    npc->recolourFrom = {1, 2};
    npc->recolourTo = {3, 4};
    CustomModel custom = CustomModel::FromDefinition(*npc, true);
    EXPECT_EQ(custom.models, (std::vector<std::int32_t>{5, 6}));
    EXPECT_EQ(custom.partScales, (std::vector<float>{1.0f, 1.0f}));
    b.inputs.custom = &custom;
    AsyncModel slot;
    BuildNpcModel(*npc, b.h.Context(), slot, b.inputs);
    b.h.Finish(0);
    ASSERT_EQ(BuildNpcModel(*npc, b.h.Context(), slot, b.inputs), LoadResult::Ready());

    using Change = void (*)(CustomModel&);
    // The indexes lie past the current ends on purpose: model 3 of two leaves -1 with scale 1 in
    // slot 2, and pair 1 of part 1 leaves an empty part 0 and a pair of -1, -1 before it.
    const Change changes[] = {
        [](CustomModel& c) { c.SetModel(3, 77, 2.0f, {1, 2, 3}, {0, 0, 1}); },
        [](CustomModel& c) { c.SetRecolourPair(1, 1, 100, 200); },
        [](CustomModel& c) { c.SetRetexturePair(0, 0, 300, 400); },
    };
    std::size_t tasks = 1;
    for (const Change change : changes) {
        const std::int32_t before = custom.GetSerial();
        change(custom);
        EXPECT_NE(custom.GetSerial(), before);
        // The emptied slot has to look its model up again, and the entry stored under the previous
        // serial must not answer.
        slot.Reset();
        EXPECT_EQ(BuildNpcModel(*npc, b.h.Context(), slot, b.inputs), LoadResult::Pending());
        ASSERT_EQ(b.h.GetTaskCount(), ++tasks);
        // The newest task is finished before the next change, so a Pending answer in the next
        // round comes from the new serial and not from a build still running.
        b.h.Finish(tasks - 1);
    }
    EXPECT_EQ(custom.models, (std::vector<std::int32_t>{5, 6, -1, 77}));
    EXPECT_EQ(custom.partScales, (std::vector<float>{1.0f, 1.0f, 1.0f, 2.0f}));
    EXPECT_EQ(custom.partRecolourPairs, (std::vector<std::vector<std::int32_t>>{{}, {-1, -1, 100, 200}}));
    // Request 3 belongs to the third change and so carries all three of them together.
    const auto& r = b.h.Request(3);
    EXPECT_EQ(r.scales, custom.partScales);
    ASSERT_EQ(r.recolourPairs.size(), 2u);
    EXPECT_EQ(r.recolourPairs[1], (std::vector<kor::graphics::IdPair>{{-1, -1}, {100, 200}}));
    EXPECT_EQ(r.retexturePairs[0], (std::vector<kor::graphics::IdPair>{{300, 400}}));
    EXPECT_EQ(r.recolourTo, (std::vector<std::uint16_t>{3, 4}));

    // A custom recolourTo replaces the definition's whole.
    custom.recolourTo = {9, -1};
    slot.Reset();
    // Puts the same model 5 back into slot 0 to take a new serial after the direct assignment to
    // recolourTo, so the build makes a fresh request.
    custom.SetModel(0, 5, 1.0f, {}, {});
    BuildNpcModel(*npc, b.h.Context(), slot, b.inputs);
    EXPECT_EQ(b.h.Request(4).recolourTo, (std::vector<std::uint16_t>{9, 0xFFFF}));
}

TEST(NpcModelsTest, TransformChainsEndWhereAnIdRepeats)
{
    // 0 shows itself; 1 and 2 show each other; 3 shows 4 (not loaded yet); all on variable 3.
    auto transformTo = [](std::int32_t shown) {
        // The leading 0xFFFF means no varbit, so variable 3 decides. The count of 0 still brings
        // one id, which value 0 selects.
        return RecordWriter().U8(106).U16(0xFFFF).U16(3).SmartNumber(0).U16(static_cast<std::uint32_t>(shown)).End().Take();
    };
    NpcBench b({transformTo(0), transformTo(2), transformTo(1), transformTo(4)});
    b.SetState(0);
    for (std::int32_t id = 0; id < 3; ++id) {
        auto npc = b.world.list->Get(id);
        // The first Get may only start the load, so a second one fetches the result.
        if (!npc)
            npc = b.world.list->Get(id);
        ASSERT_TRUE(npc);
        // Later Get calls for this id must return this same object, since the models are set on it
        // and not in the record.
        npc->models = {100 + id};
    }
    struct Case {
        std::int32_t id;
        std::int32_t built;  // whose models are built; -1 none
    };
    // NPC 1 shows 2, and 2 would show 1 again, which the chain has already passed, so 2 is built.
    // Starting from 2 ends at 1 in the same way, and 0 stops at once.
    const Case cases[] = {{0, 0}, {1, 2}, {2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        AsyncModel slot;
        const std::size_t before = b.h.GetTaskCount();
        const auto npc = b.world.list->Get(c.id);
        EXPECT_EQ(BuildNpcModel(*npc, b.h.Context(), slot, b.inputs), LoadResult::Pending());
        ASSERT_EQ(b.h.GetTaskCount(), before + 1);
        EXPECT_EQ(b.h.Task(before).GetRequestObject()->renderKey, c.built);
    }
    // Without a definition source the NPC builds its own models, for the head as for the body.
    NpcModelInputs noSource = b.inputs;
    noSource.source = nullptr;
    AsyncModel own;
    auto first = b.world.list->Get(1);
    EXPECT_EQ(BuildNpcModel(*first, b.h.Context(), own, noSource), LoadResult::Pending());
    EXPECT_EQ(b.h.Task(b.h.GetTaskCount() - 1).GetRequestObject()->renderKey, 1);
    // A shown NPC not loaded yet: Pending, nothing queued.
    auto third = b.world.list->Get(3);
    ASSERT_TRUE(third);
    const std::size_t before = b.h.GetTaskCount();
    AsyncModel waiting;
    EXPECT_EQ(BuildNpcModel(*third, b.h.Context(), waiting, b.inputs), LoadResult::Pending());
    EXPECT_EQ(b.h.GetTaskCount(), before);
}

TEST(NpcModelsTest, InterfaceBodiesFollowTheSameChainsAndFailWhenHidden)
{
    // 0 and 1 show each other, 2 is hidden, 3 shows 4 (not loaded yet).
    auto transformTo = [](std::uint32_t shown) {
        return RecordWriter().U8(106).U16(0xFFFF).U16(3).SmartNumber(0).U16(shown).End().Take();
    };
    NpcBench b({transformTo(1), transformTo(0), transformTo(0xFFFF), transformTo(4)});
    b.SetState(0);
    for (std::int32_t id = 0; id < 4; ++id) {
        auto npc = b.world.list->Get(id);
        if (!npc)
            npc = b.world.list->Get(id);
        ASSERT_TRUE(npc);
        npc->models = {100 + id};
    }
    AsyncModel slot;
    // The chain goes from 0 to 1 and would return to 0, so 1 is built.
    EXPECT_EQ(kor::config::BuildShownNpcBodyModel(*b.world.list->Get(0), b.h.Context(), slot, b.inputs),
              LoadResult::Pending());
    ASSERT_EQ(b.h.GetTaskCount(), 1u);
    EXPECT_EQ(b.h.Task(0).GetRequestObject()->renderKey, 1);

    AsyncModel hidden;
    // A hidden NPC gives Failed, since asking again cannot help while the variable stays as it is;
    // one that is still loading gives Pending.
    EXPECT_EQ(kor::config::BuildShownNpcBodyModel(*b.world.list->Get(2), b.h.Context(), hidden, b.inputs),
              LoadResult::Failed());
    AsyncModel waiting;
    EXPECT_EQ(kor::config::BuildShownNpcBodyModel(*b.world.list->Get(3), b.h.Context(), waiting, b.inputs),
              LoadResult::Pending());
    EXPECT_EQ(b.h.GetTaskCount(), 1u);
    EXPECT_FALSE(hidden.resource);
}

}  // namespace

// A suite of its own, so that its record is the first of its kind in the process: even that one
// keys apart from the NPC's own model.
TEST(NpcCustomModelFirstSerialTest, TheFirstRecordKeysApartFromTheNpcsOwnModel)
{
    NpcBench b;
    auto npc = b.Make(12, {});
    const CustomModel custom = CustomModel::FromDefinition(*npc, false);
    // The serial fills the upper half of the key, so the two keys can differ only if the very
    // first serial is not 0.
    EXPECT_NE(kor::config::NpcModelKey(12, 0, &custom), kor::config::NpcModelKey(12, 0, nullptr));
}
