#include "game/forgeline5/config/ItemType.h"
#include "game/forgeline5/config/LocType.h"
#include "game/forgeline5/config/NpcType.h"

#include "core/testing/CapturedLog.h"

#include "game/forgeline5/config/SparseDefinitionTable.h"
#include "game/forgeline5/config/testing/OpcodeTable.h"
#include "game/forgeline5/config/testing/RecordWriter.h"
#include "game/forgeline5/config/tests/ItemManagerWorld.h"
#include "game/forgeline5/config/tests/LargeTypeWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace {

using kor::LoadResult;
using kor::Variant;
using kor::config::ItemType;
using kor::config::ItemTypeList;
using kor::config::WornModels;
using kor::config::testing::DecodeRecord;
using kor::config::testing::OpcodeCase;
using kor::config::testing::ParamEntry;
using kor::config::testing::RecordWriter;
using kor::config::testing::RunOpcodeTable;
using kor::config::testing::SentinelOpcode;
using Bytes = std::vector<std::uint8_t>;
using ItemWorld = kor::config::testing::LargeTypeWorld<ItemTypeList>;
using ItemRef = const ItemType&;

ItemWorld MakeItemWorld(std::vector<Bytes> records, bool fullContent = true, std::int32_t language = 0,
                        kor::config::DefinitionManager* manager = nullptr)
{
    return ItemWorld(19, 10, 8, std::move(records), fullContent, language, 0, true, manager);
}

TEST(ItemTypeTest, TheEmptyRecordGivesTheDefaultsInEveryLanguage)
{
    struct Words {
        const char* take;
        const char* examine;
        const char* drop;
    };
    const Words words[] = {{"Take", "Examine", "Drop"},         {"Nehmen", "Untersuchen", "Fallen lassen"},
                           {"Prendre", "Examiner", "Poser"},    {"Pegar", "Examinar", "Largar"},
                           {"", "", ""},                        {"", "", ""},
                           {"Agarrar", "Examinar", "Dejar"}};
    // 7 and -1 lie outside the table: English.
    for (std::int32_t language : {0, 1, 2, 3, 4, 5, 6, 7, -1}) {
        SCOPED_TRACE(language);
        const Words& expected = words[language >= 0 && language < 7 ? language : 0];
        ItemWorld world = MakeItemWorld({Bytes{0}}, true, language);
        const auto item = world.list->Get(0);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->groundOptions, (std::array<std::string, 6>{"", "", expected.take, "", "", expected.examine}));
        EXPECT_EQ(item->inventoryOptions, (std::array<std::string, 5>{"", "", "", "", expected.drop}));
        EXPECT_EQ(item->modelId, -1);
        EXPECT_EQ(item->zoom, 2000);
        EXPECT_EQ(item->value, 1);
        EXPECT_EQ(item->valueH, 100);
        EXPECT_EQ(item->stackMode, 0);
        EXPECT_EQ(item->flagF, 1);  // set by decoding
        EXPECT_EQ(item->flagB, 1);
        EXPECT_EQ(item->flagK, 1);
        EXPECT_EQ(item->category, 0xFFFF);
        EXPECT_EQ(item->byteM, 0xFF);
        EXPECT_EQ(item->byteO, 0xFF);
        EXPECT_EQ(item->templateA, 0xFFFF);
        EXPECT_EQ(item->linkD, 0xFFFF);
        EXPECT_EQ(item->wornMale, WornModels{});
        EXPECT_EQ(item->wornFemale.headModel1, -1);
        EXPECT_EQ(item->hasScale, 0);
        EXPECT_TRUE(item->stackVariantIds.empty());
    }
}

// Opcodes that read nothing, one of each run of the table.
const std::uint8_t kIgnoredItemOpcodes[] = {9,   10,  17,  22,  28,  29,  46,  64,  66,  68,  70,  77,  80,  89,
                                            99,  116, 120, 123, 124, 127, 130, 133, 135, 138, 141, 147, 149, 155,
                                            158, 160, 166, 169, 177, 179, 180, 182, 248, 250, 255};

TEST(ItemTypeTest, EachOpcodeBetweenTwoSentinels)
{
    const SentinelOpcode<ItemType> sentinel{4, {0, 1}, {0, 7}, [](ItemRef i) { EXPECT_EQ(i.zoom, 7); }};
    std::vector<OpcodeCase<ItemType>> cases = {
        {"model", 1, RecordWriter().SmartId(70000).Take(), [](ItemRef i) { EXPECT_EQ(i.modelId, 70000); }},
        {"model none", 1, RecordWriter().SmartId(-1).Take(), [](ItemRef i) { EXPECT_EQ(i.modelId, -1); }},
        {"name", 2, RecordWriter().String("Bronze dagger").Take(), [](ItemRef i) { EXPECT_EQ(i.name, "Bronze dagger"); }},
        {"text B", 3, RecordWriter().String("\xC3\xA9t\xC3\xA9").Take(), [](ItemRef i) { EXPECT_EQ(i.textB, "\xC3\xA9t\xC3\xA9"); }},
        {"angle X", 5, {0xFF, 0xFF}, [](ItemRef i) { EXPECT_EQ(i.angleX, -1); }},
        {"angle Y", 6, {0x01, 0x00}, [](ItemRef i) { EXPECT_EQ(i.angleY, 256); }},
        {"offset X", 7, {0xFF, 0xFF}, [](ItemRef i) { EXPECT_EQ(i.offsetX, -1); }},
        {"offset Y", 8, {0x7F, 0xFF}, [](ItemRef i) { EXPECT_EQ(i.offsetY, 32767); }},
        {"stackable", 11, {}, [](ItemRef i) { EXPECT_EQ(i.stackMode, 1); }},
        {"value", 12, {0xFF, 0xFF, 0xFF, 0xFE}, [](ItemRef i) { EXPECT_EQ(i.value, -2); }},
        {"byte M", 13, {3}, [](ItemRef i) { EXPECT_EQ(i.byteM, 3); }},
        {"byte N", 14, {4}, [](ItemRef i) { EXPECT_EQ(i.byteN, 4); }},
        {"flag F", 15, {}, [](ItemRef i) { EXPECT_EQ(i.flagF, 0); }},
        {"restricted", 16, {}, [](ItemRef i) { EXPECT_EQ(i.restricted, 1); }},
        {"male body 0", 23, RecordWriter().SmartId(5).Take(), [](ItemRef i) { EXPECT_EQ(i.wornMale.bodyModel0, 5); }},
        {"male body 1", 24, RecordWriter().SmartId(6).Take(), [](ItemRef i) { EXPECT_EQ(i.wornMale.bodyModel1, 6); }},
        {"female body 0", 25, RecordWriter().SmartId(7).Take(), [](ItemRef i) { EXPECT_EQ(i.wornFemale.bodyModel0, 7); }},
        {"female body 1", 26, RecordWriter().SmartId(8).Take(), [](ItemRef i) { EXPECT_EQ(i.wornFemale.bodyModel1, 8); }},
        {"byte O", 27, {5}, [](ItemRef i) { EXPECT_EQ(i.byteO, 5); }},
        {"ground option 1", 30, RecordWriter().String("Light").Take(), [](ItemRef i) { EXPECT_EQ(i.groundOptions[0], "Light"); }},
        {"ground option 5", 34, RecordWriter().String("").Take(), [](ItemRef i) { EXPECT_EQ(i.groundOptions[4], ""); }},
        {"inventory option 1", 35, RecordWriter().String("Eat").Take(), [](ItemRef i) { EXPECT_EQ(i.inventoryOptions[0], "Eat"); }},
        {"inventory option 5", 39, RecordWriter().String("Destroy").Take(), [](ItemRef i) { EXPECT_EQ(i.inventoryOptions[4], "Destroy"); }},
        {"recolours", 40, RecordWriter().RecolourList({{1, 2}, {3, 0xFFFE}}).Take(),
         [](ItemRef i) {
             EXPECT_EQ(i.recolourFrom, (std::vector<std::uint16_t>{1, 3}));
             EXPECT_EQ(i.recolourTo, (std::vector<std::uint16_t>{2, 0xFFFE}));
         }},
        {"retextures", 41, RecordWriter().RecolourList({{4, 5}}).Take(),
         [](ItemRef i) { EXPECT_EQ(i.retextureTo, (std::vector<std::uint16_t>{5})); }},
        {"skipped bytes", 42, {2, 9, 9}, nullptr},
        {"name colour", 43, {0x12, 0x34, 0x56, 0x78},
         [](ItemRef i) {
             EXPECT_EQ(i.nameColour, 0x12345678u);
             EXPECT_EQ(i.hasNameColour, 1);
         }},
        {"flag E", 65, {}, [](ItemRef i) { EXPECT_EQ(i.flagE, 1); }},
        {"value H", 69, {0, 0, 1, 0}, [](ItemRef i) { EXPECT_EQ(i.valueH, 256); }},
        {"male body 2", 78, RecordWriter().SmartId(9).Take(), [](ItemRef i) { EXPECT_EQ(i.wornMale.bodyModel2, 9); }},
        {"female body 2", 79, RecordWriter().SmartId(10).Take(), [](ItemRef i) { EXPECT_EQ(i.wornFemale.bodyModel2, 10); }},
        {"male head 0", 90, RecordWriter().SmartId(11).Take(), [](ItemRef i) { EXPECT_EQ(i.wornMale.headModel0, 11); }},
        {"female head 0", 91, RecordWriter().SmartId(12).Take(), [](ItemRef i) { EXPECT_EQ(i.wornFemale.headModel0, 12); }},
        {"male head 1", 92, RecordWriter().SmartId(13).Take(), [](ItemRef i) { EXPECT_EQ(i.wornMale.headModel1, 13); }},
        {"female head 1", 93, RecordWriter().SmartId(40000).Take(), [](ItemRef i) { EXPECT_EQ(i.wornFemale.headModel1, 40000); }},
        {"category", 94, {0, 42}, [](ItemRef i) { EXPECT_EQ(i.category, 42); }},
        {"angle Z", 95, {0x80, 0x00}, [](ItemRef i) { EXPECT_EQ(i.angleZ, -32768); }},
        {"byte G", 96, {1}, [](ItemRef i) { EXPECT_EQ(i.byteG, 1); }},
        {"link A", 97, {0, 3}, [](ItemRef i) { EXPECT_EQ(i.linkA, 3); }},
        {"template A", 98, {0, 4}, [](ItemRef i) { EXPECT_EQ(i.templateA, 4); }},
        {"stack variant 1", 100, {0x12, 0x34, 0, 10},
         [](ItemRef i) {
             EXPECT_EQ(i.stackVariantIds, (std::vector<std::int32_t>{0x1234, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
             EXPECT_EQ(i.stackVariantThresholds, (std::vector<std::int32_t>{10, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
         }},
        {"stack variant 10", 109, {0xFF, 0xFF, 0xFF, 0xFF},
         [](ItemRef i) {
             EXPECT_EQ(i.stackVariantIds[9], 65535);
             EXPECT_EQ(i.stackVariantThresholds[9], 65535);
         }},
        {"scale x", 110, {0x01, 0x00},
         [](ItemRef i) { EXPECT_EQ(i.scale, (std::array<float, 3>{2.0f, 1.0f, 1.0f})); }},
        {"scale z alone", 112, {0xFF, 0xFF},
         [](ItemRef i) {
             EXPECT_EQ(i.scale, (std::array<float, 3>{1.0f, 1.0f, 65535.0f / 128.0f}));
             EXPECT_EQ(i.hasScale, 1);
         }},
        {"ambient", 113, {0xF6}, [](ItemRef i) { EXPECT_EQ(i.ambient, -10); }},
        {"contrast", 114, {0xF6}, [](ItemRef i) { EXPECT_EQ(i.contrast, -50); }},
        {"byte D", 115, {6}, [](ItemRef i) { EXPECT_EQ(i.byteD, 6); }},
        {"link B", 121, {0, 5}, [](ItemRef i) { EXPECT_EQ(i.linkB, 5); }},
        {"template B", 122, {0, 6}, [](ItemRef i) { EXPECT_EQ(i.templateB, 6); }},
        {"male offset", 125, {1, 0xFF, 0x80},
         [](ItemRef i) { EXPECT_EQ(i.wornMale.offset, (std::array<float, 3>{4.0f, -4.0f, -512.0f})); }},
        {"female offset", 126, {2, 0, 3},
         [](ItemRef i) { EXPECT_EQ(i.wornFemale.offset, (std::array<float, 3>{8.0f, 0.0f, 12.0f})); }},
        {"text C", 131, RecordWriter().String("c").Take(), [](ItemRef i) { EXPECT_EQ(i.textC, "c"); }},
        {"value list", 132, {2, 0xFF, 0xFF, 0, 1}, [](ItemRef i) { EXPECT_EQ(i.valueList, (std::vector<std::int32_t>{65535, 1})); }},
        {"empty value list", 132, {0}, [](ItemRef i) { EXPECT_TRUE(i.valueList.empty()); }},
        {"byte L", 134, {7}, [](ItemRef i) { EXPECT_EQ(i.byteL, 7); }},
        {"link C", 139, {0, 8}, [](ItemRef i) { EXPECT_EQ(i.linkC, 8); }},
        {"template C", 140, {0, 9}, [](ItemRef i) { EXPECT_EQ(i.templateC, 9); }},
        {"ground value 1", 142, {0xFF, 0xFE},
         [](ItemRef i) { EXPECT_EQ(i.groundOptionValues, (std::vector<std::int32_t>{65534, -1, -1, -1, -1, -1})); }},
        {"ground value 5", 146, {0, 3},
         [](ItemRef i) { EXPECT_EQ(i.groundOptionValues, (std::vector<std::int32_t>{-1, -1, -1, -1, 3, -1})); }},
        {"inventory value 1", 150, {0, 2},
         [](ItemRef i) { EXPECT_EQ(i.inventoryOptionValues, (std::vector<std::int32_t>{2, -1, -1, -1, -1})); }},
        {"inventory value 5", 154, {0, 4},
         [](ItemRef i) { EXPECT_EQ(i.inventoryOptionValues, (std::vector<std::int32_t>{-1, -1, -1, -1, 4})); }},
        {"flag B", 156, {}, [](ItemRef i) { EXPECT_EQ(i.flagB, 0); }},
        {"scatter", 157, {}, [](ItemRef i) { EXPECT_EQ(i.scatterOnGround, 1); }},
        {"link D", 161, {0, 10}, [](ItemRef i) { EXPECT_EQ(i.linkD, 10); }},
        {"template D", 162, {0, 11}, [](ItemRef i) { EXPECT_EQ(i.templateD, 11); }},
        {"count D", 163, {0, 12}, [](ItemRef i) { EXPECT_EQ(i.countD, 12); }},
        {"name D", 164, RecordWriter().String("Noted").Take(), [](ItemRef i) { EXPECT_EQ(i.nameD, "Noted"); }},
        {"stack mode 2", 165, {}, [](ItemRef i) { EXPECT_EQ(i.stackMode, 2); }},
        {"flag H", 167, {}, [](ItemRef i) { EXPECT_EQ(i.flagH, 1); }},
        {"flag K", 168, {}, [](ItemRef i) { EXPECT_EQ(i.flagK, 0); }},
        {"stack mode 0", 178, {}, [](ItemRef i) { EXPECT_EQ(i.stackMode, 0); }},
        {"value 64-bit", 181, RecordWriter().I64(-5000000000LL).Take(), [](ItemRef i) { EXPECT_EQ(i.value, -5000000000LL); }},
        {"params", 249, RecordWriter().Params({{7, Variant(std::int32_t{3})}, {2, Variant(std::string_view("s"))}}).Take(),
         [](ItemRef i) {
             ASSERT_TRUE(i.GetParams());
             EXPECT_EQ(i.GetParams()->Size(), 2u);
             EXPECT_EQ(i.GetParams()->Entries()[0].first, 2);
         }},
    };
    std::vector<std::string> names;
    names.reserve(std::size(kIgnoredItemOpcodes));
    for (std::uint8_t opcode : kIgnoredItemOpcodes) {
        names.push_back("ignored " + std::to_string(opcode));
        cases.push_back({names.back().c_str(), opcode, {}, nullptr});
    }
    RunOpcodeTable(sentinel, cases);
}

TEST(ItemTypeTest, SlotMasksSpreadThePairs)
{
    struct MaskCase {
        const char* name;
        std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs;
        std::uint16_t mask;
        std::vector<std::uint16_t> from;
        std::vector<std::uint16_t> to;
    };
    const MaskCase cases[] = {
        {"mask 0 empties", {{1, 2}}, 0, {}, {}},
        {"0b101 after two pairs", {{1, 2}, {3, 4}}, 0b101, {1, 0xFFFF, 3}, {2, 0xFFFF, 4}},
        {"0b1111 after one pair", {{1, 2}}, 0b1111, {1, 0xFFFF, 0xFFFF, 0xFFFF}, {2, 0xFFFF, 0xFFFF, 0xFFFF}},
        {"top bit without pairs", {}, 0x8000, std::vector<std::uint16_t>(16, 0xFFFF), std::vector<std::uint16_t>(16, 0xFFFF)},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::uint8_t opcode : {44, 45}) {
            const auto item = DecodeRecord<ItemType>(
                RecordWriter().U8(opcode - 4).RecolourList(c.pairs).U8(opcode).U16(c.mask).End().Take());
            EXPECT_EQ(opcode == 44 ? item->recolourFrom : item->retextureFrom, c.from);
            EXPECT_EQ(opcode == 44 ? item->recolourTo : item->retextureTo, c.to);
            // The other kind stays untouched.
            EXPECT_TRUE((opcode == 44 ? item->retextureFrom : item->recolourFrom).empty());
        }
    }
}

TEST(ItemTypeTest, PostDecodeAndStackVariants)
{
    // 0: byte G clears flag F; variants (1 at 10, 2 at 5); 3: a variant the archive lacks.
    ItemWorld world = MakeItemWorld({RecordWriter().U8(96).U8(1).U8(100).U16(1).U16(10).U8(101).U16(2).U16(5).End().Take(),
                                     RecordWriter().String("one").End().Take(), Bytes{2, 't', 'w', 'o', 0, 0},
                                     RecordWriter().U8(100).U16(9).U16(3).End().Take()});
    const auto item = world.list->Get(0);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->flagF, 0);
    struct VariantCase {
        std::int64_t amount;
        std::int32_t id;
    };
    // The last slot reached wins, not the largest threshold.
    for (const VariantCase& c : {VariantCase{20, 2}, VariantCase{10, 2}, VariantCase{5, 2}, VariantCase{4, 0},
                                 VariantCase{1, 0}, VariantCase{-7, 0}}) {
        SCOPED_TRACE(c.amount);
        const ItemType* variant = item->GetStackVariant(c.amount);
        ASSERT_NE(variant, nullptr);
        EXPECT_EQ(variant->GetId(), c.id);
    }
    EXPECT_EQ(item->GetStackVariant(20)->name, "two");
    EXPECT_EQ(world.list->Get(3)->GetStackVariant(3), nullptr);
    EXPECT_EQ(world.list->Get(3)->GetStackVariant(2)->GetId(), 3);
}

}  // namespace

namespace {

using kor::config::DefinitionManager;
using kor::config::testing::ItemManagerFixture;
using ItemHandle = kor::shared_ptr<ItemType>;

// Records for ids 0 .. records.size() - 1 with the given ones set, the others empty.
std::vector<Bytes> ItemRecords(std::size_t count, const std::vector<std::pair<std::size_t, Bytes>>& set)
{
    std::vector<Bytes> records(count, Bytes{0});
    for (const auto& [id, bytes] : set)
        records[id] = bytes;
    return records;
}

RecordWriter WriteMergePair(RecordWriter writer, std::uint8_t templateOpcode, std::uint8_t linkOpcode, std::uint16_t templateId,
                  std::uint16_t linkId)
{
    writer.U8(templateOpcode).U16(templateId);
    if (linkId != 0xFFFF)
        writer.U8(linkOpcode).U16(linkId);
    return writer;
}
RecordWriter MergeA(std::uint16_t t, std::uint16_t l, RecordWriter w = {})
{
    return WriteMergePair(std::move(w), 98, 97, t, l);
}
RecordWriter MergeB(std::uint16_t t, std::uint16_t l, RecordWriter w = {})
{
    return WriteMergePair(std::move(w), 122, 121, t, l);
}
RecordWriter MergeC(std::uint16_t t, std::uint16_t l, RecordWriter w = {})
{
    return WriteMergePair(std::move(w), 140, 139, t, l);
}
RecordWriter MergeD(std::uint16_t t, std::uint16_t l, RecordWriter w = {})
{
    return WriteMergePair(std::move(w), 162, 161, t, l).U8(164).String("Noted");
}

// 1 the template; 2 a link (value 600, count 3); 3 a link with flag H; 4 count 0xFFFF; 5 count 0;
// 6 the smallest value with count 0xFFFF; 7 a link named "last".
std::vector<std::pair<std::size_t, Bytes>> MergeSources()
{
    return {
        {1, RecordWriter().U8(1).SmartId(77).U8(4).U16(900).U8(5).U16(1).U8(6).U16(2).U8(95).U16(3).U8(7).U16(4)
                .U8(8).U16(5).U8(2).String("Template").U8(40).RecolourList({{1, 2}}).U8(94).U16(5).U8(142).U16(8)
                .U8(150).U16(9).U8(12).I32(999).End().Take()},
        {2, RecordWriter().U8(2).String("Link").U8(12).I32(600).U8(163).U16(3).U8(65).U8(11).U8(40)
                .RecolourList({{3, 4}}).U8(13).U8(1).U8(23).SmartId(50).U8(94).U16(6).U8(115).U8(9).U8(30)
                .String("Wield").U8(36).String("Wear").U8(249).Params({{1, Variant(std::int32_t{11})}}).End().Take()},
        {3, RecordWriter().U8(167).End().Take()},
        {4, RecordWriter().U8(12).I32(600).U8(163).U16(0xFFFF).End().Take()},
        {5, RecordWriter().U8(12).I32(600).U8(163).U16(0).End().Take()},
        {6, RecordWriter().U8(181).I64(std::numeric_limits<std::int64_t>::min()).U8(163).U16(0xFFFF).End().Take()},
        {7, RecordWriter().U8(2).String("last").End().Take()},
    };
}

TEST(ItemPrepareTest, MergesWriteTheirFieldsInTheOrderADBC)
{
    auto set = MergeSources();
    set.push_back({10, MergeA(1, 2).End().Take()});
    set.push_back({11, MergeD(1, 2).End().Take()});
    set.push_back({12, MergeB(1, 2).End().Take()});
    set.push_back({13, MergeC(1, 2).End().Take()});
    set.push_back({14, MergeC(1, 7, MergeB(1, 3, MergeD(1, 4, MergeA(1, 2)))).End().Take()});
    set.push_back({15, MergeA(1, 0xFFFF).End().Take()});
    set.push_back({16, MergeA(1, 3).End().Take()});
    set.push_back({17, MergeD(1, 4).End().Take()});
    set.push_back({18, MergeD(1, 5).End().Take()});
    set.push_back({19, MergeD(1, 6).End().Take()});
    // German: the texts come from the list's language.
    ItemWorld world = MakeItemWorld(ItemRecords(20, set), true, 1);
    const ItemHandle link = world.list->Get(2);
    ASSERT_TRUE(link);
    const auto fromTemplate = [](const ItemType& item) {
        EXPECT_EQ(item.modelId, 77);
        EXPECT_EQ(item.zoom, 900);
        EXPECT_EQ(item.angleX, 1);
        EXPECT_EQ(item.angleY, 2);
        EXPECT_EQ(item.angleZ, 3);
        EXPECT_EQ(item.offsetX, 4);
        EXPECT_EQ(item.offsetY, 5);
    };

    const ItemHandle a = world.list->Get(10);
    ASSERT_TRUE(a);
    fromTemplate(*a);
    EXPECT_EQ(a->name, "Link");
    EXPECT_EQ(a->recolourFrom, (std::vector<std::uint16_t>{1}));  // the template's colours
    EXPECT_EQ(a->value, 600);
    EXPECT_EQ(a->stackMode, 1);
    EXPECT_EQ(a->flagF, 1);
    EXPECT_EQ(a->category, 0xFFFF);

    const ItemHandle d = world.list->Get(11);
    ASSERT_TRUE(d);
    fromTemplate(*d);
    EXPECT_EQ(d->name, "Noted");
    EXPECT_EQ(d->value, 200);
    EXPECT_EQ(d->stackMode, 1);
    EXPECT_EQ(d->flagE, 1);
    EXPECT_EQ(d->category, 5);
    EXPECT_EQ(d->recolourTo, (std::vector<std::uint16_t>{4}));  // the link's colours
    EXPECT_EQ(d->groundOptionValues, (std::vector<std::int32_t>{8, -1, -1, -1, -1, -1}));
    EXPECT_EQ(d->inventoryOptionValues, (std::vector<std::int32_t>{9, -1, -1, -1, -1}));
    EXPECT_EQ(d->inventoryOptions, (std::array<std::string, 5>{"Kombinieren", "", "", "", "Fallen lassen"}));

    for (std::int32_t id : {12, 13}) {
        SCOPED_TRACE(id);
        const ItemHandle merged = world.list->Get(id);
        ASSERT_TRUE(merged);
        fromTemplate(*merged);
        EXPECT_EQ(merged->value, 0);
        EXPECT_EQ(merged->flagF, 0);
        EXPECT_EQ(merged->flagK, 0);
        EXPECT_EQ(merged->stackMode, 1);
        EXPECT_EQ(merged->byteM, 1);
        EXPECT_EQ(merged->byteD, 9);
        EXPECT_EQ(merged->category, 6);
        EXPECT_EQ(merged->wornMale.bodyModel0, 50);
        EXPECT_EQ(merged->recolourFrom, (std::vector<std::uint16_t>{3}));
        EXPECT_EQ(merged->groundOptions[0], "Wield");
        EXPECT_EQ(merged->groundOptions[2], "Nehmen");
        EXPECT_EQ(merged->inventoryOptions, (std::array<std::string, 5>{"", "Wear", "", "", "Ablegen"}));
        EXPECT_EQ(merged->GetParams().Get(), link->GetParams().Get());  // the link's own map
    }

    // All four: C's link names it and B's zero value stands, so D ran before B and C, A first.
    const ItemHandle all = world.list->Get(14);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->name, "last");
    EXPECT_EQ(all->value, 0);
    EXPECT_EQ(all->inventoryOptions[4], "Ablegen");

    // No link: the default item's name and value; flag F of an undecoded item is clear.
    const ItemHandle plain = world.list->Get(15);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->name, "");
    EXPECT_EQ(plain->value, 1);
    EXPECT_EQ(plain->flagF, 0);
    EXPECT_EQ(world.list->Get(16)->flagF, 0);  // link with flag H

    // Mode 3's division: count 0xFFFF negates, count 0 keeps the value, the smallest value saturates.
    EXPECT_EQ(world.list->Get(17)->value, -600);
    EXPECT_EQ(world.list->Get(18)->value, 600);
    EXPECT_EQ(world.list->Get(19)->value, std::numeric_limits<std::int64_t>::max());
}

TEST(ItemPrepareTest, CyclesAndMissingTemplatesAnswerFailedOnce)
{
    // 20 its own template; 21 -> 22 -> 21; 23 a template the archive lacks; 24 a missing link; 25 a
    // template (21) inside a cycle; 26 fine.
    auto set = MergeSources();
    set.push_back({20, MergeA(20, 0xFFFF).End().Take()});
    set.push_back({21, MergeB(22, 2).End().Take()});
    set.push_back({22, MergeA(21, 0xFFFF).End().Take()});
    set.push_back({23, MergeD(99, 2).End().Take()});
    set.push_back({24, MergeC(1, 98).End().Take()});
    set.push_back({25, MergeA(21, 2).End().Take()});
    set.push_back({26, MergeA(1, 2).End().Take()});
    ItemWorld world = MakeItemWorld(ItemRecords(27, set));
    auto& log = kor::core::testing::CapturedLog::Start();
    for (int round = 0; round < 3; ++round) {
        for (std::int32_t id : {20, 21, 22, 23, 24, 25}) {
            SCOPED_TRACE(id);
            const LoadResult* status = nullptr;
            EXPECT_FALSE(world.list->Get(id, &status));
            EXPECT_TRUE(status->IsFailed());
        }
    }
    // Each failing item is reported once, however often it is asked for.
    std::vector<std::string> reported;
    for (const std::string& line : log.Take())
        if (line.find("template or link") != std::string::npos)
            reported.push_back(line.substr(line.find("item ")));
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported.size(), 6u);
    EXPECT_EQ(std::unique(reported.begin(), reported.end()), reported.end());
    EXPECT_FALSE(world.list->IsPreparing(21));
    const LoadResult* status = nullptr;
    EXPECT_TRUE(world.list->Get(26, &status));
    EXPECT_TRUE(status->IsReady());
}

class ItemStripTest : public ItemManagerFixture {};

TEST_F(ItemStripTest, RestrictedItemsLoseTheirExtrasWithoutFullContent)
{
    DefinitionManager& manager = LoadWith({Bytes{0}});
    const auto restricted = [](RecordWriter w) { return w.U8(16).End().Take(); };
    const std::vector<Bytes> records = {
        restricted(RecordWriter().U8(115).U8(5).U8(30).String("Light").U8(35).String("Eat").U8(65).U8(132).U8(1).U16(3)
                       .U8(249).Params({{0, Variant(std::int32_t{1})}, {1, Variant(std::int32_t{2})}, {2, Variant(std::string_view("x"))}})),
        // 3 never loads: 0 goes, 3 and the restricted 4 after it stay.
        restricted(RecordWriter().U8(249).Params({{0, Variant(std::int32_t{1})}, {3, Variant(std::int32_t{2})}, {4, Variant(std::int32_t{3})}})),
        restricted(RecordWriter().U8(249).Params({{0, Variant(std::int32_t{1})}, {2, Variant(std::int32_t{2})}})),
        RecordWriter().U8(30).String("Light").U8(249).Params({{0, Variant(std::int32_t{1})}}).End().Take(),
    };
    const auto keys = [](const ItemHandle& item) {
        std::vector<std::int32_t> found;
        if (item->GetParams())
            for (const auto& entry : item->GetParams()->Entries())
                found.push_back(entry.first);
        return found;
    };

    ItemWorld stripping = MakeItemWorld(records, false, 0, &manager);
    const ItemHandle first = stripping.list->Get(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->byteD, 0);
    EXPECT_EQ(first->groundOptions, stripping.list->GetDefaultGroundOptions());
    EXPECT_EQ(first->inventoryOptions, stripping.list->GetDefaultInventoryOptions());
    EXPECT_EQ(first->flagE, 0);
    EXPECT_EQ(first->flagF, 0);
    EXPECT_TRUE(first->valueList.empty());
    EXPECT_EQ(keys(first), (std::vector<std::int32_t>{1}));
    EXPECT_EQ(keys(stripping.list->Get(1)), (std::vector<std::int32_t>{3, 4}));
    EXPECT_FALSE(stripping.list->Get(2)->GetParams());  // emptied: dropped
    EXPECT_EQ(keys(stripping.list->Get(3)), (std::vector<std::int32_t>{0}));
    EXPECT_EQ(stripping.list->Get(3)->groundOptions[0], "Light");

    // With full content nothing is stripped.
    ItemWorld full = MakeItemWorld(records, true, 0, &manager);
    const ItemHandle kept = full.list->Get(0);
    EXPECT_EQ(kept->byteD, 5);
    EXPECT_EQ(kept->groundOptions[0], "Light");
    EXPECT_EQ(kept->valueList, (std::vector<std::int32_t>{3}));
    EXPECT_EQ(keys(kept), (std::vector<std::int32_t>{0, 1, 2}));
}

// A world login that turns members content off makes the manager's item, NPC and scenery lists
// strip restricted definitions from then on, also those decoded before; the same flag again changes
// nothing, and turning it back on restores them.
TEST_F(ItemStripTest, TheMembersContentSwitchReachesTheListsAndDropsWhatTheyDecoded)
{
    DefinitionManager& manager = LoadWith(
        {RecordWriter().U8(16).U8(30).String("Light").End().Take(), RecordWriter().U8(30).String("Light").End().Take()});
    const auto groundOption = [this, &manager](std::int32_t id) {
        for (int tick = 0; tick < 50; ++tick) {
            const LoadResult* status = nullptr;
            if (const ItemHandle& item = Items()->Get(id, &status); item && status->IsReady())
                return item->groundOptions[0];
            content.SetTick(static_cast<std::uint64_t>(1000 + tick));
            manager.Update();
        }
        return std::string("<not loaded>");
    };
    EXPECT_TRUE(manager.HasMembersContent());
    EXPECT_EQ(groundOption(0), "Light");

    EXPECT_TRUE(manager.SetMembersContent(false));
    for (std::int32_t type : {6, 9, 10}) {
        SCOPED_TRACE(type);
        const DefinitionList* list = manager.GetList(type);
        ASSERT_NE(list, nullptr);
        const bool full = type == 10  ? dynamic_cast<const ItemTypeList&>(*list).HasFullContent()
                          : type == 9 ? dynamic_cast<const kor::config::NpcTypeList&>(*list).HasFullContent()
                                      : dynamic_cast<const kor::config::LocTypeList&>(*list).HasFullContent();
        EXPECT_FALSE(full);
    }
    EXPECT_EQ(groundOption(0), Items()->GetDefaultGroundOptions()[0]);
    EXPECT_EQ(groundOption(1), "Light");
    EXPECT_FALSE(manager.SetMembersContent(false));

    EXPECT_TRUE(manager.SetMembersContent(true));
    EXPECT_EQ(groundOption(0), "Light");
}

TEST_F(ItemStripTest, StrippingASharedMapLeavesTheOtherHolderAlone)
{
    DefinitionManager& manager = LoadWith({Bytes{0}});
    const auto link = DecodeRecord<ItemType>(
        RecordWriter().U8(16).U8(249).Params({{0, Variant(std::int32_t{1})}, {1, Variant(std::int32_t{2})}}).End().Take());
    const auto templateItem = DecodeRecord<ItemType>({0});
    const auto item = DecodeRecord<ItemType>({0});
    item->Combine(1, *templateItem, *link, "Discard");
    ASSERT_EQ(item->GetParams().Get(), link->GetParams().Get());
    // Without a loaded manager no type is known: Pending, nothing removed.
    EXPECT_TRUE(item->StripParams(nullptr).IsPending());
    EXPECT_EQ(item->GetParams()->Size(), 2u);
    EXPECT_TRUE(item->StripParams(&manager).IsReady());
    EXPECT_EQ(item->GetParams()->Size(), 1u);
    EXPECT_EQ(link->GetParams()->Size(), 2u);
}

}  // namespace

namespace {

// Archive 19: group 0 several files with a gap (0 "zero", 1 "one", 3 "three"), group 1 a single file
// (256), group 2 sparse file ids (517, 700).
struct PolicyItemWorld {
    explicit PolicyItemWorld(std::int32_t policy)
    {
        const auto named = [](const char* name) { return RecordWriter().U8(2).String(name).End().Take(); };
        kor::content::testing::ArchiveBuilder builder(19);
        kor::content::testing::GroupSpec many;
        many.id = 0;
        many.fileIds = {0, 1, 3};
        many.files = {named("zero"), named("one"), named("three")};
        builder.AddGroup(many);
        kor::content::testing::GroupSpec single;
        single.id = 1;
        single.files = {named("single")};
        builder.AddGroup(single);
        kor::content::testing::GroupSpec sparse;
        sparse.id = 2;
        sparse.fileIds = {5, 188};
        sparse.files = {named("five"), named("far")};
        builder.AddGroup(sparse);
        const auto served = builder.Build();
        content.AddArchive(served);
        archive.id = served.id;
        ItemTypeList::Setup setup;
        setup.policy = policy;
        setup.lruCapacity = ItemTypeList::kLruCapacity;
        list = std::make_unique<ItemTypeList>(nullptr, nullptr, content, archive, type, setup);
    }
    bool Load()
    {
        for (int step = 1; step < 200; ++step) {
            content.SetTick(static_cast<std::uint64_t>(step));
            if (list->LoadStep().IsReady())
                return true;
        }
        return false;
    }

    kor::config::testing::FakeKx5Client content;
    kor::config::ArchiveDescriptor archive;
    kor::config::TypeDescriptor type{10, 8, 0};
    std::unique_ptr<ItemTypeList> list;
};

TEST(ItemTypeListTest, LookupsUnderEachPolicy)
{
    struct LookupCase {
        std::int32_t policy;
        bool loaded;
        std::int32_t id;
        const char* status;
        const char* name;  // null: the empty handle
    };
    const LookupCase cases[] = {
        {2, false, 0, "Pending", nullptr}, {2, true, 0, "Ready", "zero"},     {2, true, 3, "Ready", "three"},
        {2, true, 256, "Ready", "single"}, {2, true, 517, "Ready", "five"},   {2, true, 700, "Ready", "far"},
        {2, true, 2, "Failed", nullptr},   {2, true, -2, "Failed", nullptr},  {2, true, -1, "Ready", ""},
        {1, false, 0, "Ready", "zero"},    {1, false, 700, "Ready", "far"},   {1, false, 2, "Ready", ""},
        {1, false, -2, "Failed", nullptr}, {3, false, 0, "Pending", nullptr}, {3, true, 0, "Ready", "zero"},
        {3, true, 517, "Ready", "five"},   {3, true, -2, "Failed", nullptr},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE("policy " + std::to_string(c.policy) + " id " + std::to_string(c.id));
        PolicyItemWorld world(c.policy);
        if (c.loaded) {
            ASSERT_TRUE(world.Load());
        }
        const LoadResult* status = nullptr;
        const ItemHandle found = world.list->Get(c.id, &status);
        EXPECT_STREQ(status->GetName(), c.status);
        if (!c.name) {
            EXPECT_FALSE(found);
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(found->GetId(), c.id);
        EXPECT_EQ(found->name, c.name);
        EXPECT_EQ(world.list->Get(c.id).Get(), found.Get());
    }
}

TEST(ItemTypeListTest, TheDefaultItemIsNeitherDecodedNorPrepared)
{
    PolicyItemWorld world(2);
    ASSERT_TRUE(world.Load());
    const ItemHandle standard = world.list->Get(-1);
    ASSERT_TRUE(standard);
    EXPECT_EQ(standard->flagF, 0);  // decoding sets it
    EXPECT_EQ(standard->groundOptions[2], "Take");
    EXPECT_EQ(world.list->Get(-1).Get(), standard.Get());
    // Items come from their own pool, whose first block holds 96.
    EXPECT_EQ(kor::ObjectPool<ItemType>::GetBlockList().GetBlock(0).capacity, 96u);
    // A repeated id is answered from the last hit, without walking the pages.
    auto& table = dynamic_cast<kor::config::SparseDefinitionTable<ItemType>&>(*world.list->GetTypedPolicy());
    const ItemHandle far = world.list->Get(700);
    const std::uint64_t walks = table.GetPageWalkCount();
    EXPECT_EQ(world.list->Get(700).Get(), far.Get());
    EXPECT_EQ(table.GetPageWalkCount(), walks);
}

}  // namespace
