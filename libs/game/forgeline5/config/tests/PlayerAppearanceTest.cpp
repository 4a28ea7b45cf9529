/*
 * Checks how a player's look (twelve slots of kits and items, customisations, colour and texture
 * choices, gender and an optional NPC form) becomes one merged body model. Set stores a look;
 * BuildModel asks the sources for the definitions, starts tasks for the part models and answers
 * Pending until they are finished, then merges them. The tests therefore finish the tasks through
 * the harness and call BuildModel again. Setters drop built models when the look changes, while a
 * recently merged look comes back whole without new tasks.
 */
#include "game/forgeline5/config/PlayerAppearance.h"

#include "game/forgeline5/config/BodyKitType.h"
#include "game/forgeline5/config/DefaultsFiles.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/ItemModels.h"
#include "game/forgeline5/config/NpcType.h"
#include "game/forgeline5/config/testing/ModelBuildHarness.h"
#include "game/forgeline5/config/tests/LargeTypeWorld.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using kor::LoadResult;
using kor::config::BodyKitType;
using kor::game::AppearanceSlot;
using kor::game::PlayerAppearance;
using kor::testing::FakeModelContent;
using kor::testing::ModelBuildHarness;
using kor::util::AsyncModel;

// Kits 0 to 9 (kit k: body model 100 + k, head model 200 + k), NPCs by id, a clock that moves on
// every reading, a layout of twelve slots (overrides at slots 3 and 4, slot 5 hidden by the first).
class FakeAppearanceSources final : public kor::game::AppearanceSources {
public:
    FakeAppearanceSources()
    {
        layout.slotKinds.assign(12, 0);
        layout.settingY2 = 3;
        layout.settingZ2 = 4;
        // Index 40 lies beyond the twelve slots, so each override at slot 3 also tries a hidden
        // slot that does not exist.
        layout.hiddenB3 = {5, 40};
        for (std::int32_t k = 0; k < 10; ++k) {
            auto kit = kor::MakeShared<BodyKitType>(nullptr, k);
            kit->models = {100 + k};
            kit->headModels[0] = 200 + k;
            kits[k] = kit;
        }
    }

    const kor::config::AppearanceLayout& GetLayout() override { return layout; }
    const kor::config::GameplayDefaults* GetPalettes() override { return &palettes; }
    // An unknown kit answers Pending with an empty pointer, as if it were still loading, so a
    // build that needs it waits instead of failing.
    kor::shared_ptr<BodyKitType> GetKit(std::int32_t id, const LoadResult*& status) override
    {
        const auto it = kits.find(id);
        status = it == kits.end() ? &LoadResult::Pending() : &LoadResult::Ready();
        return it == kits.end() ? kor::shared_ptr<BodyKitType>() : it->second;
    }
    kor::shared_ptr<kor::config::NpcType> GetNpc(std::int32_t id, const LoadResult*& status) override
    {
        const auto it = npcs.find(id);
        // What a missing NPC answers is up to the test: npcStatus starts as Pending and can be
        // switched to Failed.
        status = it == npcs.end() ? npcStatus : &LoadResult::Ready();
        return it == npcs.end() ? kor::shared_ptr<kor::config::NpcType>() : it->second;
    }
    kor::config::WornItemModels* GetItemModels() override { return items; }
    const kor::config::VariableProvider* GetVariables() override { return nullptr; }
    kor::config::DefinitionSource* GetDefinitionSource() override { return nullptr; }
    // Counts up before returning, so the first reading is 1 and no two readings are equal.
    std::int64_t NowMs() override { return ++now; }

    kor::config::AppearanceLayout layout;
    kor::config::GameplayDefaults palettes;
    std::map<std::int32_t, kor::shared_ptr<BodyKitType>> kits;
    std::map<std::int32_t, kor::shared_ptr<kor::config::NpcType>> npcs;
    const LoadResult* npcStatus = &LoadResult::Pending();
    // Not owned, and null until a test that wears items sets it.
    kor::config::WornItemModels* items = nullptr;
    std::int64_t now = 0;
};

// Makes a look of twelve slots with kits in the first two only; a kit of -1 leaves its slot
// without one.
std::vector<AppearanceSlot> Look(std::int32_t kit0, std::int32_t kit1 = -1)
{
    std::vector<AppearanceSlot> slots(12);
    slots[0].kit = kit0;
    slots[1].kit = kit1;
    return slots;
}

// The member order matters: the appearance is given the sources in the constructor, so they are
// declared before it, which makes them exist first and be destroyed after it.
struct AppearanceBench {
    AppearanceBench() : appearance(sources) {}

    // Builds the body until it is merged, finishing every part task at level 2.
    const LoadResult& BuildBody(AsyncModel& slot)
    {
        // Tasks from earlier builds lie below this count and are left alone; only those that the
        // next call starts get finished.
        const std::size_t before = h.GetTaskCount();
        const LoadResult* answer = &appearance.BuildModel(h.Context(), slot);
        // Anything but Pending is final here: Ready at once for a look whose merged model is
        // reused, or Failed.
        if (!answer->IsPending())
            return *answer;
        for (std::size_t i = before; i < h.GetTaskCount(); ++i)
            h.Finish(i, 2);
        // Finishing the tasks does not merge by itself; this second call finds the parts done and
        // merges them.
        return appearance.BuildModel(h.Context(), slot);
    }

    ModelBuildHarness h;
    FakeAppearanceSources sources;
    PlayerAppearance appearance;
};

TEST(PlayerAppearanceTest, MergesThePartModelsOfEverySlotInOrder)
{
    AppearanceBench b;
    // The arguments are slots, customisations, colour choices, texture choices, gender and NPC id,
    // where -1 means no NPC form.
    b.appearance.Set(Look(1, 2), {}, {3, 0}, {}, 0, -1);
    AsyncModel slot;
    EXPECT_EQ(b.appearance.BuildModel(b.h.Context(), slot), LoadResult::Pending());
    // The first call starts the tasks of both kits together, without waiting for the first to
    // finish.
    ASSERT_EQ(b.h.GetTaskCount(), 2u);
    EXPECT_EQ(b.h.Request(0).lightness, 64);
    EXPECT_EQ(b.h.Request(0).colourSlots.selected, (std::vector<std::uint8_t>{3, 0}));
    b.h.Finish(0, 2);
    EXPECT_EQ(b.appearance.BuildModel(b.h.Context(), slot), LoadResult::Pending());
    // One finished part out of two is not enough to merge, and asking again must not start the
    // same parts twice.
    EXPECT_EQ(b.h.GetTaskCount(), 2u);
    b.h.Finish(1, 2);
    EXPECT_EQ(b.appearance.BuildModel(b.h.Context(), slot), LoadResult::Ready());
    ASSERT_TRUE(slot.resource);
    const auto& merged = static_cast<kor::testing::RecordingModel&>(*slot.resource);
    // The log pins the order of the steps: the parts merge in slot order, and the upload is queued
    // last, after the materials and mesh flags are settled.
    EXPECT_EQ(b.h.log->Of(merged.GetName()),
              (std::vector<std::string>{"Merge(" + b.h.Model(0).GetName() + ")", "Merge(" + b.h.Model(1).GetName() + ")",
                                        "FinishMerge()", "SetGroupParameter(0)", "MergeRenderGroups()",
                                        "UpdateGroups()", "ComputeMaxBoneIndex()", "ApplyMaterials()",
                                        "ClearMeshFlags(4096)", "QueueUpload()"}));
    EXPECT_EQ(b.appearance.GetMergedBody().resource.Get(), slot.resource.Get());

    // A part whose model record does not exist fails the build.
    b.appearance.Set(Look(3), {}, {}, {}, 0, -1);
    // Kit 3 uses body model 100 + 3 = 103, the record made to fail here.
    b.h.content.SetAnswer(103, FakeModelContent::Answer::Failed);
    AsyncModel failed;
    EXPECT_EQ(b.appearance.BuildModel(b.h.Context(), failed), LoadResult::Failed());
}

TEST(PlayerAppearanceTest, BodyPartKitsUseTheirSlotsAndKeepMergedModelsWhenUnchanged)
{
    AppearanceBench b;
    b.appearance.Set(Look(1), {}, {}, {}, 0, -1);
    // Body parts are numbered apart from slots: the checks below show part 0 landing in slot 8 and
    // part 7 in slot 0.
    b.appearance.SetBodyPartKit(0, 5);
    b.appearance.SetBodyPartKit(7, 6);
    EXPECT_EQ(b.appearance.GetSlots()[8].kit, 5);
    EXPECT_EQ(b.appearance.GetSlots()[0].kit, 6);
    AsyncModel slot;
    ASSERT_EQ(b.BuildBody(slot), LoadResult::Ready());
    // A model built before a change of the look tells by the look version.
    const std::uint64_t look = b.appearance.GetLookVersion();
    // Slot 8 already has kit 5 and wears no item, so this is no change: the merged model and the
    // look version both stay.
    b.appearance.SetBodyPartKit(0, 5);
    EXPECT_EQ(b.appearance.GetMergedBody().resource.Get(), slot.resource.Get());
    EXPECT_EQ(b.appearance.GetLookVersion(), look);
    // A different kit drops the merged body and the part of slot 8, and raises the look version.
    b.appearance.SetBodyPartKit(0, 4);
    EXPECT_FALSE(b.appearance.GetMergedBody().resource);
    EXPECT_GT(b.appearance.GetLookVersion(), look);
    EXPECT_FALSE(b.appearance.GetPartSlot(false, 8).resource);

    // Parts outside the table and slots beyond the slot count are ignored.
    b.appearance.Set(std::vector<AppearanceSlot>(4), {}, {}, {}, 0, -1);
    b.appearance.SetBodyPartKit(0, 5);  // slot 8 of four
    b.appearance.SetBodyPartKit(8, 5);
    b.appearance.SetBodyPartKit(-1, 5);
    EXPECT_EQ(b.appearance.GetSlots(), std::vector<AppearanceSlot>(4));
}

// The item, colour, texture and gender setters of the character design: an unchanged item of a
// slot without a kit, or an unchanged choice, keeps the built models; any other change drops them.
TEST(PlayerAppearanceTest, DesignSettersDropTheBuiltModelsOnlyOnChange)
{
    AppearanceBench b;
    // Builds the current look to the end and tells whether the appearance holds the merged body,
    // so that each setter below starts from built models.
    const auto built = [&b] {
        AsyncModel slot;
        EXPECT_EQ(b.BuildBody(slot), LoadResult::Ready());
        return b.appearance.GetMergedBody().resource.Get() != nullptr;
    };
    b.appearance.Set(Look(1, 2), {}, {3, 4}, {5}, 0, -1);
    ASSERT_TRUE(built());
    // From here to the checks no call changes anything: each repeats the present value or uses an
    // index out of range on either side.
    b.appearance.SetSlotItem(0, -1);  // still none
    b.appearance.SetSlotItem(3, -1);
    b.appearance.SetColourChoice(0, 3);
    b.appearance.SetTextureChoice(0, 5);
    b.appearance.SetColourChoice(2, 9);  // beyond the choices
    b.appearance.SetTextureChoice(-1, 9);
    b.appearance.SetSlotItem(12, 7);  // beyond the slots
    b.appearance.SetSlotItem(-1, 7);
    EXPECT_NE(b.appearance.GetMergedBody().resource.Get(), nullptr);
    EXPECT_NE(b.appearance.GetPartSlot(false, 0).resource.Get(), nullptr);
    EXPECT_EQ(b.appearance.GetColourChoices(), (std::vector<std::uint8_t>{3, 4}));
    EXPECT_EQ(b.appearance.GetTextureChoices(), (std::vector<std::uint8_t>{5}));

    // A new item drops the merged body and the part model of its own slot, but slot 0 keeps its
    // part, so a later build need not make that one again.
    b.appearance.SetSlotItem(1, 40);
    EXPECT_EQ(b.appearance.GetSlots()[1].item, 40);
    EXPECT_FALSE(b.appearance.GetMergedBody().resource);
    EXPECT_FALSE(b.appearance.GetPartSlot(false, 1).resource);
    EXPECT_NE(b.appearance.GetPartSlot(false, 0).resource.Get(), nullptr);

    // (Built looks are reused whole, so the part models are looked at on the first build only.)
    b.appearance.Set(Look(1, 2), {}, {3, 4}, {5}, 0, -1);
    ASSERT_TRUE(built());
    // The merged body depends on the colours too, so changing the second choice from 4 to 7 drops
    // it although no slot has changed.
    b.appearance.SetColourChoice(1, 7);
    EXPECT_EQ(b.appearance.GetColourChoices(), (std::vector<std::uint8_t>{3, 7}));
    EXPECT_FALSE(b.appearance.GetMergedBody().resource);

    ASSERT_TRUE(built());
    b.appearance.SetTextureChoice(0, 6);
    EXPECT_FALSE(b.appearance.GetMergedBody().resource);

    // The gender drops everything even when it does not change.
    ASSERT_TRUE(built());
    // The version is read before the call because SetGender(0) must raise it even though the
    // gender is 0 already.
    const std::uint64_t look = b.appearance.GetLookVersion();
    b.appearance.SetGender(0);
    EXPECT_EQ(b.appearance.GetGender(), 0);
    EXPECT_FALSE(b.appearance.GetMergedBody().resource);
    EXPECT_GT(b.appearance.GetLookVersion(), look);
}

class TestCustomisation final : public kor::config::ItemCustomisation {
public:
    explicit TestCustomisation(int value) : m_value(value) {}
    bool Equals(const ItemCustomisation& other) const override
    {
        // The cast is unchecked, so both sides must be TestCustomisation; the tests in which looks
        // are compared by customisation keep to that.
        return m_value == static_cast<const TestCustomisation&>(other).m_value;
    }

private:
    int m_value;
};

TEST(PlayerAppearanceTest, SequenceOverridesHideItemsAndRestoreWhatWasThere)
{
    AppearanceBench b;
    std::vector<AppearanceSlot> slots(12);
    // Slot 3 takes the override itself, slot 5 is hidden along with it, and slot 6 is hidden only
    // once the second list names it further down.
    slots[3].item = 50;
    slots[5].item = 70;
    slots[6].item = 80;
    auto custom = kor::MakeShared<TestCustomisation>(1);
    std::vector<PlayerAppearance::Customisation> customisations(12);
    customisations[3] = custom;
    b.appearance.Set(slots, customisations, {}, {}, 0, -1);

    // An override of 65535 empties the slot, while -1 asks for no override. Slot 3 thus goes from
    // item 50 to -1 and loses its customisation, and the second override slot is left alone.
    b.appearance.ApplyOverrideValues(65535, -1);
    EXPECT_EQ(b.appearance.GetSlots()[3].item, -1);
    EXPECT_EQ(b.appearance.GetSlots()[5].item, -1);  // hidden by the first list
    EXPECT_FALSE(b.appearance.GetCustomisations()[3]);
    b.appearance.ApplyOverrideValues(60, -1);
    // A second override follows with no clearing between. What is restored afterwards must be the
    // look before the first one: slot 3 goes 50, -1, 60, 61 and then back to 50, not to 60.
    b.appearance.ApplyOverrideValues(61, -1);
    EXPECT_EQ(b.appearance.GetSlots()[3].item, 61);
    b.appearance.ClearSequenceOverrides();
    EXPECT_EQ(b.appearance.GetSlots()[3].item, 50);
    // The restore brings back the very same customisation object, not an equal one.
    EXPECT_EQ(b.appearance.GetCustomisations()[3].Get(), custom.Get());
    EXPECT_EQ(b.appearance.GetSlots()[5].item, 70);

    // 65535 on an empty slot changes nothing there but still hides the listed slots.
    b.sources.layout.hiddenC3 = {6};
    b.appearance.ApplyOverrideValues(-1, 65535);
    EXPECT_EQ(b.appearance.GetSlots()[4].item, -1);
    EXPECT_EQ(b.appearance.GetSlots()[6].item, -1);
    // With -1 for both there is no override left, so the hidden slot 6 gets item 80 back without a
    // call to ClearSequenceOverrides.
    b.appearance.ApplyOverrideValues(-1, -1);
    EXPECT_EQ(b.appearance.GetSlots()[6].item, 80);

    // Override slots beyond the slot count are ignored.
    b.sources.layout.settingY2 = 12;
    b.sources.layout.settingZ2 = -7;
    b.appearance.ApplyOverrideValues(60, 60);
    b.appearance.ClearSequenceOverrides();
    EXPECT_EQ(b.appearance.GetSlots()[3].item, 50);
}

TEST(PlayerAppearanceTest, TheLastFourLooksReuseTheirMergedModels)
{
    AppearanceBench b;
    std::vector<kor::graphics::AssetModel*> merged;
    // Five looks are merged one after another, one more than is kept, so look 0 drops out and
    // looks 1 to 4 remain.
    for (std::int32_t look = 0; look < 5; ++look) {
        b.appearance.Set(Look(look), {}, {}, {}, 0, -1);
        AsyncModel slot;
        ASSERT_EQ(b.BuildBody(slot), LoadResult::Ready()) << look;
        merged.push_back(slot.resource.Get());
    }
    const std::size_t tasks = b.h.GetTaskCount();
    // Each reused look must give back the same model object as its first build and answer Ready on
    // the first call, with no task to finish.
    for (std::int32_t look = 4; look >= 1; --look) {
        b.appearance.Set(Look(look), {}, {}, {}, 0, -1);
        AsyncModel slot;
        EXPECT_EQ(b.appearance.BuildModel(b.h.Context(), slot), LoadResult::Ready()) << look;
        EXPECT_EQ(slot.resource.Get(), merged[look]);
    }
    EXPECT_EQ(b.h.GetTaskCount(), tasks);
    b.appearance.Set(Look(0), {}, {}, {}, 0, -1);
    AsyncModel first;
    EXPECT_EQ(b.appearance.BuildModel(b.h.Context(), first), LoadResult::Pending());
    // Look 0 has to start over, and its single kit costs one new task.
    EXPECT_EQ(b.h.GetTaskCount(), tasks + 1);

    // A look differs by its customisations' contents, not their handles.
    std::vector<PlayerAppearance::Customisation> a(12), c(12);
    // Two separate objects of equal value: TestCustomisation::Equals says they match, while their
    // pointers differ.
    a[2] = kor::MakeShared<TestCustomisation>(7);
    c[2] = kor::MakeShared<TestCustomisation>(7);
    b.appearance.Set(Look(1), a, {}, {}, 0, -1);
    AsyncModel withA;
    ASSERT_EQ(b.BuildBody(withA), LoadResult::Ready());
    b.appearance.Set(Look(1), c, {}, {}, 0, -1);
    AsyncModel withC;
    // BuildModel is called directly and not through BuildBody, because the answer must be Ready at
    // once if the look is recognised.
    EXPECT_EQ(b.appearance.BuildModel(b.h.Context(), withC), LoadResult::Ready());
    EXPECT_EQ(withC.resource.Get(), withA.resource.Get());
}

TEST(PlayerAppearanceTest, NpcFormsBuildTheNpcsModels)
{
    AppearanceBench b;
    // The look has kit 1 as well as NPC 33. The task count of 0 further down shows that the kit is
    // not built while the NPC form is set.
    b.appearance.Set(Look(1), {}, {}, {}, 0, 33);
    AsyncModel body, head;
    EXPECT_EQ(b.appearance.BuildModel(b.h.Context(), body), LoadResult::Pending());
    EXPECT_EQ(b.appearance.BuildHeadModel(b.h.Context(), head), LoadResult::Pending());
    b.sources.npcStatus = &LoadResult::Failed();
    EXPECT_EQ(b.appearance.BuildModel(b.h.Context(), body), LoadResult::Failed());
    // The two builds treat a failed NPC differently: the body reports Failed, the head stays
    // Pending.
    EXPECT_EQ(b.appearance.BuildHeadModel(b.h.Context(), head), LoadResult::Pending());
    EXPECT_EQ(b.h.GetTaskCount(), 0u);

    auto npc = kor::MakeShared<kor::config::NpcType>(nullptr, 33);
    npc->models = {900};
    b.sources.npcs[33] = npc;
    EXPECT_EQ(b.appearance.BuildModel(b.h.Context(), body), LoadResult::Pending());
    ASSERT_EQ(b.h.GetTaskCount(), 1u);
    // The model request carries the NPC's id, 33, as its render key.
    EXPECT_EQ(b.h.Request(0).renderKey, 33);
}

// The same kit again on a slot that wears an item sets it again and drops the built models (over a
// kit alone it keeps them: BodyPartKitsUseTheirSlotsAndKeepMergedModelsWhenUnchanged).
TEST(PlayerAppearanceTest, TheSameKitOverAWornItemDropsTheBuiltModels)
{
    using Bytes = std::vector<std::uint8_t>;
    kor::config::testing::LargeTypeWorld<kor::config::ItemTypeList> world(
        19, 10, 8, {Bytes{0}, Bytes{23, 0x01, 0x2C, 25, 0x01, 0x2D, 0}});
    // The worn models are made from the world's list and the sources keep a plain pointer to them,
    // so both are declared before the bench and outlive it.
    kor::config::ItemListWornModels items(*world.list);
    AppearanceBench b;
    b.sources.items = &items;
    std::vector<AppearanceSlot> slots(12);
    // Slot 8, where body part 0 goes, holds kit 5 and wears item 1 over it.
    slots[8] = {5, 1};
    b.appearance.Set(slots, {}, {}, {}, 0, -1);
    AsyncModel slot;
    ASSERT_EQ(b.BuildBody(slot), LoadResult::Ready());
    ASSERT_TRUE(b.appearance.GetMergedBody().resource);
    b.appearance.SetBodyPartKit(0, 5);
    // The item stays worn: setting the kit replaces the kit alone.
    EXPECT_EQ(b.appearance.GetSlots()[8], (AppearanceSlot{5, 1}));
    EXPECT_FALSE(b.appearance.GetMergedBody().resource);
    EXPECT_FALSE(b.appearance.GetPartSlot(false, 8).resource);
}

TEST(PlayerAppearanceTest, WornItemsComeFromTheItemListWithTheirCustomisation)
{
    // Item 1 wears body model 300 (male) or 301 (female).
    using Bytes = std::vector<std::uint8_t>;
    // Item 0 has an empty stream. Item 1 holds the ids big-endian: 0x012C is 300 and 0x012D is
    // 301.
    kor::config::testing::LargeTypeWorld<kor::config::ItemTypeList> world(
        19, 10, 8, {Bytes{0}, Bytes{23, 0x01, 0x2C, 25, 0x01, 0x2D, 0}});
    kor::config::ItemListWornModels items(*world.list);
    AppearanceBench b;
    b.sources.items = &items;
    std::vector<AppearanceSlot> slots(12);
    slots[3].item = 1;
    slots[4].item = 9;  // not in the list: the part waits
    auto custom = kor::MakeShared<kor::config::WornItemCustomisation>();
    // After its first byte the record holds 0x012E = 302 and 0x012F = 303, which take the place of
    // the item's own 300 and 301.
    const Bytes record{0x01, 0x01, 0x2E, 0x01, 0x2F};
    kor::io::ByteReader bytes(record);
    // Decoding needs the item's definition as well as the bytes, and the customisation is used
    // only if the whole record was read.
    ASSERT_TRUE(custom->Decode(*world.list->Get(1), bytes).complete);
    std::vector<PlayerAppearance::Customisation> customisations(12);
    customisations[3] = custom;
    // Gender 1 is the female form, so slot 3 should ask for model 303.
    b.appearance.Set(slots, customisations, {2, 0}, {}, 1, -1);
    AsyncModel slot;
    EXPECT_EQ(b.appearance.BuildModel(b.h.Context(), slot), LoadResult::Pending());
    // Only slot 3 starts a task; item 9 has no definition yet, so it has no model to request but
    // keeps the whole build pending.
    ASSERT_EQ(b.h.GetTaskCount(), 1u);
    EXPECT_EQ(b.h.log->Of(b.h.Model(0).GetName()), (std::vector<std::string>{"SetModelIds([303])"}));
    EXPECT_EQ(b.h.Task(0).m_wantedLevel, 2);
    EXPECT_EQ(b.h.Request(0).lightness, 64);
    EXPECT_EQ(b.h.Request(0).colourSlots.selected, (std::vector<std::uint8_t>{2, 0}));
    // The model in progress is counted in the appearance's own cache and not in that of the shared
    // item list.
    EXPECT_EQ(b.appearance.GetWornItemCache().GetPendingCount(), 1u);
    EXPECT_EQ(world.list->GetModels().GetPendingCount(), 0u);

    // An override wearing the same item plain builds it again; the restore finds the customised one.
    b.h.Finish(0, 2);
    EXPECT_EQ(b.appearance.BuildModel(b.h.Context(), slot), LoadResult::Pending());  // item 9 waits
    b.appearance.ApplyOverrideValues(1, -1);
    AsyncModel overridden;
    // The answer is not looked at, since item 9 in slot 4 still holds the build back; what counts
    // is the task it starts for slot 3.
    b.appearance.BuildModel(b.h.Context(), overridden);
    ASSERT_EQ(b.h.GetTaskCount(), 2u);
    // The override wears item 1 without the customisation, so the female form falls back to the
    // item's own 301.
    EXPECT_EQ(b.h.log->Of(b.h.Model(1).GetName()), (std::vector<std::string>{"SetModelIds([301])"}));
    b.appearance.ClearSequenceOverrides();
    AsyncModel restored;
    b.appearance.BuildModel(b.h.Context(), restored);
    // The restored slot finds the customised model 303 made at the start, so the count stays at 2
    // and the part is the first model again.
    EXPECT_EQ(b.h.GetTaskCount(), 2u);
    EXPECT_EQ(b.appearance.GetPartSlot(false, 3).resource.Get(), &b.h.Model(0));

    // Without its customisation the male form wears the item's own model.
    slots[4].item = -1;
    b.appearance.Set(slots, {}, {}, {}, 0, -1);
    AsyncModel plain;
    ASSERT_EQ(b.BuildBody(plain), LoadResult::Ready());
    // Gender 0 with no customisation gives the item's male model, 300, as the third model made.
    EXPECT_EQ(b.h.log->Of(b.h.Model(2).GetName()), (std::vector<std::string>{"SetModelIds([300])"}));
}

}  // namespace
