#include "game/forgeline5/config/ItemModels.h"

#include "game/forgeline5/config/BodyKitType.h"
#include "game/forgeline5/config/DefaultsFiles.h"
#include "game/forgeline5/config/testing/ModelBuildHarness.h"
#include "game/forgeline5/config/tests/LargeTypeWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kor::LoadResult;
using kor::config::AppearanceColours;
using kor::config::ItemModelForm;
using kor::config::ItemModelOwner;
using kor::config::ItemType;
using kor::config::ItemTypeList;
using kor::config::ModelCache;
using kor::config::WornItemCustomisation;
using kor::config::WornModels;
using kor::testing::FakeModelContent;
using kor::testing::ModelBuildHarness;
using kor::util::AsyncModel;
using Bytes = std::vector<std::uint8_t>;

// Items made on an item list (so that they find its model cache) with the fields a test sets.
struct ItemModelBench {
    ItemModelBench() : world(19, 10, 8, {Bytes{0}}) {}

    kor::shared_ptr<ItemType> Make(std::int32_t id)
    {
        auto item = kor::MakeShared<ItemType>(world.list.get(), id);
        item->modelId = 500 + id;
        item->wornMale = WornModels{10, -1, 12, 20, -1, {1.0f, 2.0f, 3.0f}};
        item->wornFemale = WornModels{30, 31, 32, 40, 41, {4.0f, 5.0f, 6.0f}};
        item->recolourFrom = {1, 2};
        item->recolourTo = {3, 4};
        item->retextureFrom = {5};
        item->retextureTo = {6};
        item->ambient = 10;
        return item;
    }
    std::vector<std::string> Ids(std::size_t task) const { return h.log->Of(h.Model(task).GetName()); }
    ModelCache& ListCache() { return world.list->GetModels(); }

    kor::config::testing::LargeTypeWorld<ItemTypeList> world;
    ModelBuildHarness h;
};

TEST(ItemModelsTest, OwnModelsBuildAtLevelFourAndFailWithoutARecord)
{
    ItemModelBench b;
    auto item = b.Make(1);
    item->hasScale = 1;
    item->scale = {2.0f, 3.0f, 4.0f};
    AsyncModel slot;
    EXPECT_EQ(BuildItemModel(*item, b.h.Context(), slot), LoadResult::Pending());
    ASSERT_EQ(b.h.GetTaskCount(), 1u);
    EXPECT_EQ(b.Ids(0), (std::vector<std::string>{"SetModelIds([501])"}));
    EXPECT_EQ(b.h.Task(0).m_wantedLevel, 4);
    EXPECT_EQ(b.h.Task(0).m_priority, 4096);
    const auto& r = b.h.Request(0);
    EXPECT_EQ(r.lightness, 74);
    EXPECT_EQ(r.scale.z, 4.0f);
    EXPECT_EQ(r.recolourFrom, (std::vector<std::uint16_t>{1, 2}));
    EXPECT_EQ(r.recolourTo, (std::vector<std::uint16_t>{3, 4}));
    EXPECT_EQ(r.retextureTo, (std::vector<std::uint16_t>{6}));
    EXPECT_TRUE(r.lateOffsets.empty());
    EXPECT_TRUE(r.colourSlots.selected.empty());
    EXPECT_EQ(r.renderKey, 1);
    EXPECT_EQ(b.ListCache().GetPendingCount(), 1u);

    // No model (-1) and a record the store does not hold: Failed, nothing queued.
    for (const std::int32_t modelId : {-1, 777}) {
        auto bare = b.Make(2);
        bare->modelId = modelId;
        b.h.content.SetAnswer(777, FakeModelContent::Answer::Failed);
        AsyncModel none;
        EXPECT_EQ(BuildItemModel(*bare, b.h.Context(), none), LoadResult::Failed()) << modelId;
    }
    // The readiness gate closed: Pending, nothing queued.
    b.h.SetMaterialsReady(false);
    AsyncModel later;
    EXPECT_EQ(BuildItemModel(*b.Make(3), b.h.Context(), later), LoadResult::Pending());
    EXPECT_EQ(b.h.GetTaskCount(), 1u);
}

TEST(ItemModelsTest, WornBuildsChooseTheBlockOfTheFormAndTheCustomisation)
{
    WornItemCustomisation custom;
    custom.male = WornModels{60, 61, -1, 70, -1, {7.0f, 8.0f, 9.0f}};
    custom.female = WornModels{-1, -1, -1, -1, -1, {}};
    custom.recolourTo = {90, 91};
    struct Row {
        const char* name;
        bool head;
        bool female;
        const WornItemCustomisation* custom;
        std::vector<std::string> ids;  // empty: Ready, nothing built
        float offsetX;
        std::vector<std::uint16_t> recolourTo;
    };
    const std::vector<Row> rows{
        {"male body: bodyModel2 without bodyModel1", false, false, nullptr, {"SetModelIds([10])"}, 1.0f, {3, 4}},
        {"female body", false, true, nullptr, {"SetModelIds([30 31 32])"}, 4.0f, {3, 4}},
        {"customised male body", false, false, &custom, {"SetModelIds([60 61])"}, 7.0f, {90, 91}},
        {"customised female wears nothing", false, true, &custom, {}, 0.0f, {}},
        {"male head", true, false, nullptr, {"SetModelIds([20])"}, 1.0f, {3, 4}},
        {"female head", true, true, nullptr, {"SetModelIds([40 41])"}, 4.0f, {3, 4}},
        {"customised male head", true, false, &custom, {"SetModelIds([70])"}, 7.0f, {90, 91}},
    };
    for (const Row& row : rows) {
        ItemModelBench b;
        auto item = b.Make(1);
        AsyncModel slot;
        const LoadResult& answer =
            row.head ? BuildWornItemHeadModel(*item, b.h.Context(), slot, row.female, row.custom, 100, nullptr)
                     : BuildWornItemModel(*item, b.h.Context(), slot, row.female, row.custom, 100, nullptr);
        if (row.ids.empty()) {
            EXPECT_EQ(answer, LoadResult::Ready()) << row.name;
            EXPECT_EQ(b.h.GetTaskCount(), 0u) << row.name;
            EXPECT_FALSE(slot.resource) << row.name;
            continue;
        }
        EXPECT_EQ(answer, LoadResult::Pending()) << row.name;
        ASSERT_EQ(b.h.GetTaskCount(), 1u) << row.name;
        EXPECT_EQ(b.Ids(0), row.ids) << row.name;
        EXPECT_EQ(b.h.Task(0).m_wantedLevel, 2) << row.name;
        const auto& r = b.h.Request(0);
        ASSERT_EQ(r.lateOffsets.size(), r.records.size()) << row.name;
        EXPECT_EQ(r.lateOffsets.back().x, row.offsetX) << row.name;
        EXPECT_EQ(r.recolourFrom, (std::vector<std::uint16_t>{1, 2})) << row.name;
        EXPECT_EQ(r.recolourTo, row.recolourTo) << row.name;
        EXPECT_EQ(r.retextureTo, (std::vector<std::uint16_t>{6})) << row.name;
        EXPECT_EQ(r.lightness, 110) << row.name;
        // Heads are never cached; bodies record their build in the list's cache.
        EXPECT_EQ(b.ListCache().GetPendingCount(), row.head ? 0u : 1u) << row.name;
    }

    // The plain worn form: the male block with the item's colours at level 4, lightness the ambient.
    ItemModelBench b;
    auto item = b.Make(1);
    item->wornMale.bodyModel1 = 11;
    AsyncModel slot;
    EXPECT_EQ(BuildPlainWornItemModel(*item, b.h.Context(), slot), LoadResult::Pending());
    ASSERT_EQ(b.h.GetTaskCount(), 1u);
    EXPECT_EQ(b.Ids(0), (std::vector<std::string>{"SetModelIds([10 11 12])"}));
    EXPECT_EQ(b.h.Task(0).m_wantedLevel, 4);
    EXPECT_EQ(b.h.Request(0).lightness, 10);
    EXPECT_EQ(b.h.Request(0).lateOffsets.size(), 3u);
    EXPECT_EQ(b.ListCache().GetPendingCount(), 0u);
    item->wornMale.bodyModel0 = -1;
    AsyncModel empty;
    EXPECT_EQ(BuildPlainWornItemModel(*item, b.h.Context(), empty), LoadResult::Ready());
    EXPECT_EQ(b.h.GetTaskCount(), 1u);
}

TEST(ItemModelsTest, CachedModelsAreKeptApartByForm)
{
    ItemModelBench b;
    auto item = b.Make(1);
    AsyncModel worn;
    BuildWornItemModel(*item, b.h.Context(), worn, false, nullptr, 0, nullptr);
    b.h.Finish(0, 2);
    AsyncModel again;
    EXPECT_EQ(BuildWornItemModel(*item, b.h.Context(), again, false, nullptr, 0, nullptr), LoadResult::Ready());
    EXPECT_EQ(again.resource.Get(), &b.h.Model(0));
    EXPECT_EQ(b.h.GetTaskCount(), 1u);

    // The ground model and the other body form of the same item build their own.
    AsyncModel ground;
    EXPECT_EQ(BuildItemModel(*item, b.h.Context(), ground), LoadResult::Pending());
    ASSERT_EQ(b.h.GetTaskCount(), 2u);
    EXPECT_EQ(b.Ids(1), (std::vector<std::string>{"SetModelIds([501])"}));
    AsyncModel female;
    EXPECT_EQ(BuildWornItemModel(*item, b.h.Context(), female, true, nullptr, 0, nullptr), LoadResult::Pending());
    EXPECT_EQ(b.h.GetTaskCount(), 3u);
    EXPECT_TRUE(b.ListCache().Contains(kor::config::ItemModelKey(1, ItemModelForm::WornMale)));
    EXPECT_FALSE(b.ListCache().Contains(kor::config::ItemModelKey(1, ItemModelForm::Own)));
}

TEST(ItemModelsTest, TheListKeepsTenModelsAndOwnersUseTheirOwnCacheAndPalettes)
{
    ItemModelBench b;
    EXPECT_EQ(b.ListCache().GetCapacity(), ItemTypeList::kModelCapacity);
    for (std::int32_t id = 0; id < 11; ++id) {
        AsyncModel slot;
        BuildItemModel(*b.Make(id), b.h.Context(), slot);
        b.h.Finish(static_cast<std::size_t>(id));
    }
    AsyncModel probe;
    BuildItemModel(*b.Make(0), b.h.Context(), probe);  // takes the finished builds in
    EXPECT_EQ(b.ListCache().Size(), 10u);
    EXPECT_EQ(b.h.GetTaskCount(), 12u);  // item 0 was the oldest and went

    // The cache belongs to the list: cleared with it, pending builds included.
    b.world.list->Clear();
    EXPECT_EQ(b.ListCache().Size(), 0u);
    EXPECT_EQ(b.ListCache().GetPendingCount(), 0u);

    kor::config::GameplayDefaults palettes;
    const std::vector<std::uint8_t> choices{2, 0};
    const AppearanceColours colours{&palettes, choices, {}};
    ModelCache own(100);
    const ItemModelOwner owner{&own, &colours};
    AsyncModel slot;
    BuildWornItemModel(*b.Make(1), b.h.Context(), slot, false, nullptr, 64, &owner);
    EXPECT_EQ(b.h.Request(12).colourSlots.selected, choices);
    EXPECT_EQ(own.GetPendingCount(), 1u);
    EXPECT_EQ(b.ListCache().GetPendingCount(), 0u);
}

// The customisation bytes: which ids follow depends on the item.
TEST(WornItemCustomisationTest, DecodeReadsWhatTheItemCalls)
{
    struct Row {
        const char* name;
        WornModels male;
        WornModels female;
        Bytes bytes;
        WornModels wantMale;
        WornModels wantFemale;
        std::vector<std::uint16_t> wantRecolour;
        std::vector<std::uint16_t> wantRetexture;
        bool complete;
        bool ignored;
    };
    const WornModels one{1, -1, -1, 5, -1, {}};
    const WornModels two{1, 2, -1, 5, 6, {}};
    const WornModels three{1, 2, 3, 5, -1, {}};
    const std::vector<std::uint16_t> colours{100, 101, 102};
    const std::vector<std::uint16_t> textures{200, 201};
    const std::vector<Row> rows{
        {"two body ids", one, one, {0x01, 0x00, 0x07, 0x00, 0x08},
         {7, -1, -1, 5, -1, {}}, {8, -1, -1, 5, -1, {}}, colours, textures, true, false},
        {"four body ids", two, one, {0x01, 0x00, 0x07, 0x00, 0x08, 0x00, 0x09, 0x7F, 0xFF},
         {7, 9, -1, 5, 6, {}}, {8, -1, -1, 5, -1, {}}, colours, textures, true, false},
        {"six body ids, the third from the other form", one, three,
         {0x01, 0, 7, 0, 8, 0, 9, 0, 10, 0, 11, 0, 12},
         {7, 9, 11, 5, -1, {}}, {8, 10, 12, 5, -1, {}}, colours, textures, true, false},
        {"head ids", two, two, {0x02, 0, 7, 0, 8, 0, 9, 0, 10},
         {1, 2, -1, 7, 9, {}}, {1, 2, -1, 8, 10, {}}, colours, textures, true, false},
        {"colour word 0xFFF0: one colour for slot 0", one, one, {0x04, 0xFF, 0xF0, 0x12, 0x34},
         one, one, {0x1234, 101, 102}, textures, true, false},
        {"colour word 0xFFFF: none", one, one, {0x04, 0xFF, 0xFF}, one, one, colours, textures, true, false},
        {"colours at slots 2 and 1", one, one, {0x04, 0xFF, 0x12, 0, 50, 0, 60},
         one, one, {100, 60, 50}, textures, true, false},
        {"texture at slot 1, slot 9 ignored", one, one, {0x08, 0x91, 0, 70, 0, 80},
         one, one, colours, {200, 70}, true, true},
        {"short record keeps the item's values", one, one, {0x05, 0, 7, 0, 8, 0xFF, 0xF0, 0x12},
         one, one, colours, textures, false, false},
        {"empty record", one, one, {}, one, one, colours, textures, false, false},
    };
    for (const Row& row : rows) {
        ItemType item(nullptr, 1);
        item.wornMale = row.male;
        item.wornFemale = row.female;
        item.recolourTo = colours;
        item.retextureTo = textures;
        WornItemCustomisation custom;
        kor::io::ByteReader reader(row.bytes);
        const WornItemCustomisation::Outcome outcome = custom.Decode(item, reader);
        EXPECT_EQ(outcome.complete, row.complete) << row.name;
        EXPECT_EQ(outcome.ignoredSlot, row.ignored) << row.name;
        EXPECT_EQ(custom.male, row.wantMale) << row.name;
        EXPECT_EQ(custom.female, row.wantFemale) << row.name;
        EXPECT_EQ(custom.recolourTo, row.wantRecolour) << row.name;
        EXPECT_EQ(custom.retextureTo, row.wantRetexture) << row.name;
        if (row.complete) {
            EXPECT_EQ(reader.Remaining(), 0u) << row.name;
        }
    }

    ItemType item(nullptr, 1);
    WornItemCustomisation a;
    WornItemCustomisation b;
    const Bytes firstBytes{0x01, 0, 7, 0, 8};
    const Bytes secondBytes{0x01, 0, 7, 0, 9};
    kor::io::ByteReader first(firstBytes);
    kor::io::ByteReader second(secondBytes);
    a.Decode(item, first);
    b.Decode(item, second);
    EXPECT_FALSE(a.Equals(b));
    WornItemCustomisation c = a;
    EXPECT_TRUE(a.Equals(c));
}

}  // namespace
