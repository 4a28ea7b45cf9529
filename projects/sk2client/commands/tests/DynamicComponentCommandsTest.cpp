#include "sk2client/commands/opcodes/DynamicComponentRoutines.h"
#include "sk2client/commands/testing/CommandHarness.h"
#include "sk2client/commands/testing/WidgetWorld.h"
#include "ui/SubInterfaceMount.h"
#include "ui/components/Interface.h"
#include "ui/components/LayerBase.h"
#include "ui/components/models/ModelGroup.h"

#include <gtest/gtest.h>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;

// Opcodes.
constexpr std::uint16_t kCreateChildById = 53, kCreateChildActive = 1639, kCreate = 1734, kCreateNested = 1273;
constexpr std::uint16_t kDelete = 965, kDeleteAll = 380, kDeleteAllNestedActive = 1300, kDeleteAllNested = 1357;
constexpr std::uint16_t kNextSubId = 398, kNextCategorySubId = 923, kGetDynId = 563, kGetCategory = 1556;
constexpr std::uint16_t kActiveDynId = 973, kExists = 858, kFindByCategory = 1499, kFindDynamic = 1176;
constexpr std::uint16_t kFind = 420, kFindParent = 1184, kFindRoot = 1033, kGetLayerById = 1, kGetLayerActive = 403;
constexpr std::uint16_t kGetParentById = 612, kSendToFrontById = 1875, kSendToBackById = 1661,
                        kSendToBackActive = 1224, kNotifyById = 226, kNotifyActive = 253;

class DynamicComponentCommandsTest : public CommandFixture {
protected:
    shared_ptr<ui::Component> Root() { return ComponentAt(kMounted, 0); }
    static ui::LayerBase& AsLayer(const shared_ptr<ui::Component>& c) { return static_cast<ui::LayerBase&>(*c); }
    // The combined ids of a container's dynamic children in id order, and in draw order.
    static std::vector<std::int32_t> Ids(const std::vector<ui::ChildEntry>& list)
    {
        std::vector<std::int32_t> ids;
        for (const ui::ChildEntry& entry : list)
            ids.push_back(entry.component->m_subIndex);
        return ids;
    }
    static std::vector<std::int32_t> DrawIds(const shared_ptr<ui::Component>& c)
    {
        return Ids(AsLayer(c).GetEffectiveDynamicOrder());
    }
    const ScriptError& RunWith(std::uint16_t opcode, std::vector<std::int32_t> ints, std::int32_t operand = 0)
    {
        Load({std::move(ints)});
        return Run(opcode, operand);
    }
    // cc_if_createchild by id: type byte, category, sub id under the component id.
    const ScriptError& CreateChild(std::int32_t parentId, std::int32_t typeByte, std::int32_t category,
                                   std::int32_t subId)
    {
        return RunWith(kCreateChildById, {typeByte, category, subId, parentId});
    }
    shared_ptr<ui::Component> Slot(std::size_t slot = 0) { return State().m_activeComponents[slot].component; }
    shared_ptr<ui::Interface> SlotInterface(std::size_t slot = 0) { return State().m_activeComponents[slot].owner; }
};

// Categories and sub ids of combined ids, and the combined ids of category and sub id.
TEST_F(DynamicComponentCommandsTest, DynamicIds)
{
    const std::pair<std::int32_t, std::int32_t> categories[] = {{4095, 0},   {4096, 1},  {4351, 1},
                                                                {4352, 2},   {63999, 234}, {64255, 235}};
    for (const auto& [id, category] : categories)
        RunRow({kGetCategory, 0, {{7, id}}, 0, {{7, category}}});
    for (std::int32_t bad : {64256, -1})
        for (std::uint16_t opcode : {kGetCategory, kGetDynId})
            RunRow({opcode, 0, {{bad}}, 5, {}, "%s: out of range dynamic id %d"});
    RunRow({kGetDynId, 0, {{4097}}, 0, {{1}}});
    RunRow({kGetDynId, 0, {{100}}, 0, {{100}}});

    EXPECT_EQ(CombineDynamicId(0, 4095), 4095);
    EXPECT_EQ(CombineDynamicId(1, 0), 4096);
    EXPECT_EQ(CombineDynamicId(234, 255), 63999);
    for (const auto& [category, subId] : std::vector<std::pair<int, int>>{{1, 256}, {0, 4096}, {235, 0}, {0, -1}, {-1, 0}})
        EXPECT_EQ(CombineDynamicId(category, subId), -1) << category << " " << subId;
}

// Creation under a container by id and on both slots: the new component holds the combined id, the
// parent's identity and the slot of the instruction; out of range ids and a parent that is none are
// refused before anything changes.
TEST_F(DynamicComponentCommandsTest, CreateChild)
{
    const shared_ptr<ui::Component> layer = ComponentAt(kMounted, 1);
    const std::int32_t layerId = IdOf(*layer);
    struct Case {
        std::int32_t category, subId, status, id;
    };
    const Case cases[] = {{0, 4095, 0, 4095}, {1, 0, 0, 4096}, {1, 256, 5, -1}, {0, 4096, 5, -1},
                          {235, 0, 5, -1},    {0, -1, 5, -1}};
    for (const Case& c : cases) {
        SetActive(0, {});
        EXPECT_EQ(CreateChild(layerId, 3, c.category, c.subId).code, c.status) << c.category << " " << c.subId;
        if (c.status == 5) {
            EXPECT_STREQ(game::GetLastScriptErrorFormat(), "%s: Tried to create a child of %sactive-component with an "
                                                           "out of range category (%d) or dynamic ID (%d)");
            EXPECT_FALSE(Slot());
            continue;
        }
        ASSERT_TRUE(Slot());
        EXPECT_EQ(Slot()->m_subIndex, c.id);
        EXPECT_EQ(Slot()->GetPackedId(), layerId);
        EXPECT_EQ(Slot()->m_parentIndex, layer->m_componentIndex);
        EXPECT_EQ(Slot()->m_parent.Lock(), layer);
        EXPECT_EQ(Slot()->m_owner.Lock(), layer);
        EXPECT_EQ(SlotInterface(), InterfaceOf(kMounted));
        EXPECT_EQ(AsLayer(layer).FindDynamicChild(static_cast<std::uint16_t>(c.id)), Slot());
    }
    EXPECT_EQ(Ids(AsLayer(layer).m_dynamicChildren), (std::vector<std::int32_t>{4095, 4096}));

    // On the secondary slot, under a component that is no container: its parent takes the child,
    // the primary slot stays as it was.
    const shared_ptr<ui::Component> list = ComponentAt(kMounted, 2);
    SetActive(0, list);
    SetActive(1, list);
    EXPECT_EQ(RunWith(kCreateChildActive, {0, 0, 7}, 1).code, ScriptError::kContinue);
    EXPECT_EQ(Slot(0), list);
    ASSERT_TRUE(Slot(1));
    EXPECT_EQ(Slot(1)->m_parent.Lock(), layer);
    EXPECT_EQ(Slot(1)->GetType(), 19);

    // A component without a live parent has nowhere to put it.
    auto orphan = MakeShared<MarginToy>(1, 0);
    SetActive(0, orphan);
    EXPECT_EQ(RunWith(kCreateChildActive, {3, 0, 1}).code, ScriptError::kError);
    EXPECT_STREQ(game::GetLastScriptErrorFormat(), "%s: Tried to create a child of a non-layer %sactive-component");
    SetActive(0, {});
    SetActive(1, {});
}

// Type bytes without a class (and every value no type byte can hold) make nothing: status 5 before
// anything is bound or added, the slot and the parent unchanged. Each class's type byte is made.
TEST_F(DynamicComponentCommandsTest, TypeBytesWithoutAClassAreRefused)
{
    const shared_ptr<ui::Component> layer = ComponentAt(kMounted, 1);
    for (std::int32_t typeByte : {1, 2, 7, 8, 25, 29, 127, 128, 133, -1}) {
        SetActive(0, {});
        EXPECT_EQ(CreateChild(IdOf(*layer), typeByte, 0, 1).code, ScriptError::kError) << typeByte;
        EXPECT_STREQ(game::GetLastScriptErrorFormat(),
                     "%s: Cannot create a child component of type %d under parent component type %d");
        EXPECT_FALSE(Slot());
        EXPECT_TRUE(AsLayer(layer).m_dynamicChildren.empty()) << typeByte;
    }
    // _cc_create takes the low 8 bits: 256 + 3 is a rectangle, 256 + 1 nothing.
    EXPECT_EQ(RunWith(kCreate, {IdOf(*layer), 257, 2}).code, ScriptError::kError);
    EXPECT_TRUE(AsLayer(layer).m_dynamicChildren.empty());
    EXPECT_EQ(RunWith(kCreate, {IdOf(*layer), 259, 2}).code, ScriptError::kContinue);
    ASSERT_TRUE(Slot());
    EXPECT_EQ(Slot()->GetType(), 1);
    for (std::int32_t typeByte : {0, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 26, 27, 28})
        EXPECT_EQ(CreateChild(IdOf(*layer), typeByte, 2, typeByte).code, ScriptError::kContinue) << typeByte;
    SetActive(0, {});
}

// The same combined id twice under one parent replaces the first in place (id order and draw
// order); under another container of the same root it is refused, the parent unchanged.
TEST_F(DynamicComponentCommandsTest, ReplaceInPlaceAndIdsUniqueBelowARoot)
{
    const shared_ptr<ui::Component> root = Root();
    const std::int32_t rootId = IdOf(*root);
    ASSERT_EQ(CreateChild(rootId, 0, 1, 5).code, ScriptError::kContinue);
    const shared_ptr<ui::Component> container = Slot();
    for (std::int32_t subId : {1, 2, 3})
        ASSERT_EQ(CreateChild(rootId, 3, 0, subId).code, ScriptError::kContinue);
    const shared_ptr<ui::Component> old = AsLayer(root).FindDynamicChild(2);
    ASSERT_EQ(RunWith(kSendToBackById, {rootId}).code, ScriptError::kContinue);  // a root: nothing moves
    SetActive(0, old);
    ASSERT_EQ(RunWith(kSendToBackActive, {}).code, ScriptError::kContinue);
    EXPECT_EQ(DrawIds(root), (std::vector<std::int32_t>{2, 1, 3, 4101}));

    ASSERT_EQ(CreateChild(rootId, 4, 0, 2).code, ScriptError::kContinue);
    const shared_ptr<ui::Component> replacement = Slot();
    EXPECT_NE(replacement, old);
    EXPECT_EQ(Ids(AsLayer(root).m_dynamicChildren), (std::vector<std::int32_t>{1, 2, 3, 4101}));
    EXPECT_EQ(DrawIds(root), (std::vector<std::int32_t>{2, 1, 3, 4101}));
    EXPECT_EQ(AsLayer(root).GetEffectiveDynamicOrder()[0].component, replacement);

    // Inside the dynamic container of the same root: id 3 is taken.
    SetActive(0, container);
    EXPECT_EQ(RunWith(kCreateChildActive, {3, 0, 3}).code, ScriptError::kError);
    EXPECT_STREQ(game::GetLastScriptErrorFormat(),
                 "%s: Could not add component of type %d with category %d and dynamic ID %d - a component with this "
                 "category and ID already exists.");
    EXPECT_TRUE(AsLayer(container).m_dynamicChildren.empty());
    EXPECT_EQ(Slot(), container);
    SetActive(0, {});
}

// _cc_create: by interface and index; nothing made under a component that is no container; ids past
// 64255 and interfaces not loaded refused; ids 64000-64255 land in the root's last bucket, where no
// category command reaches.
TEST_F(DynamicComponentCommandsTest, CreateByInterfaceAndIndex)
{
    const shared_ptr<ui::Component> root = Root();
    const std::int32_t rootId = IdOf(*root);
    SetActive(0, {});
    RunRow({kCreate, 0, {{IdOf(*ComponentAt(kMounted, 2)), 3, 9}}, 0, {}});
    EXPECT_FALSE(Slot());
    RunRow({kCreate, 0, {{rootId, 3, 64256}}, 5, {}, "%s: Invalid dynamic ID %d"});
    RunRow({kCreate, 0, {{rootId, 3, -1}}, 5, {}, "%s: Invalid dynamic ID %d"});
    RunRow({kCreate, 0, {{ui::PackComponentId(4321, 0), 3, 9}}, 5, {}, "%s: Interface does not exist"});
    RunRow({kCreate, 1, {{rootId, 3, 64000}}, 0, {}});
    ASSERT_TRUE(Slot(1));
    EXPECT_EQ(Slot(1)->m_subIndex, 64000);
    RunRow({kCreate, 0, {{rootId, 0, 64255}}, 0, {}});
    ASSERT_TRUE(Slot(0));
    EXPECT_EQ(AsLayer(root).FindDynamicChild(64000), Slot(1));
    // Nested under the dynamic container of id 64255, the root's index holds both.
    SetActive(0, Slot(0));
    RunRow({kCreateChildActive, 0, {{3, 0, 12}}, 0, {}});
    EXPECT_TRUE(AsLayer(root).FindDynamicChild(12));
    RunRow({kExists, 0, {{235, 0, rootId}}, 5, {}, "%s: out of range category (%d) or dynamic ID (%d)"});
    SetActive(0, {});
    SetActive(1, {});
}

// Nested creation, and the deletions: one component, a container's children, nested ones.
TEST_F(DynamicComponentCommandsTest, NestedCreationAndDeletion)
{
    const shared_ptr<ui::Component> root = Root();
    const std::int32_t rootId = IdOf(*root);
    ASSERT_EQ(CreateChild(rootId, 0, 2, 7).code, ScriptError::kContinue);  // a dynamic layer, id 4359
    const shared_ptr<ui::Component> container = Slot();
    ASSERT_EQ(CreateChild(rootId, 3, 0, 1).code, ScriptError::kContinue);
    const shared_ptr<ui::Component> rectangle = Slot();

    // type byte, category, sub id, parent category, parent sub id, root.
    RunRow({kCreateNested, 0, {{3, 1, 4, 2, 7, rootId}}, 0, {{1}}});
    ASSERT_TRUE(Slot());
    EXPECT_EQ(Slot()->m_parent.Lock(), container);
    EXPECT_EQ(Slot()->m_owner.Lock(), root);
    RunRow({kCreateNested, 0, {{3, 1, 4, 2, 8, rootId}}, 5, {},
            "%s: Layer %d does not contain a dynamic component with category %d and id %d"});
    RunRow({kCreateNested, 0, {{3, 1, 5, 0, 1, rootId}}, 5, {},
            "%s: The dynamic component with category %d and id %d under layer %d is not a layer-type"});
    RunRow({kCreateNested, 0, {{3, 1, 256, 2, 7, rootId}}, 5, {},
            "%s: Attempting to create a child component with an out of range category (%d) or dynamic ID (%d)"});
    RunRow({kCreateNested, 0, {{3, 1, 4, 235, 7, rootId}}, 5, {},
            "%s: Attempting to create a child component with an out of range parent category (%d) or parent dynamic "
            "ID (%d)"});
    // The same id nested twice is refused under the same root, in another container.
    RunRow({kCreateNested, 0, {{3, 0, 1, 2, 7, rootId}}, 5, {}});

    // _cc_delete: static refused; a dynamic one leaves its parent, the slot keeps it.
    SetActive(0, root);
    RunRow({kDelete, 0, {}, 5, {}, "%s: Tried to delete static %sactive-component"});
    SetActive(0, rectangle);
    RunRow({kDelete, 0, {}, 0, {}});
    EXPECT_EQ(Slot(), rectangle);
    EXPECT_FALSE(AsLayer(root).FindDynamicChild(1));

    // _if_deleteallnested: the nested container emptied and made active; 0 without one.
    SetActive(0, {});
    RunRow({kDeleteAllNested, 0, {{2, 8, rootId}}, 0, {{0}}});
    EXPECT_FALSE(Slot());
    RunRow({kDeleteAllNested, 0, {{2, 7, rootId}}, 0, {{1}}});
    EXPECT_EQ(Slot(), container);
    EXPECT_TRUE(AsLayer(container).m_dynamicChildren.empty());
    EXPECT_FALSE(AsLayer(root).FindDynamicChild(4100));
    RunRow({kDeleteAllNested, 0, {{235, 7, rootId}}, 5, {}});

    // _cc_deleteallnested on a child that is no container empties its parent, which becomes active.
    ASSERT_EQ(CreateChild(rootId, 3, 0, 9).code, ScriptError::kContinue);
    RunRow({kDeleteAllNestedActive, 0, {}, 0, {}});
    EXPECT_EQ(Slot(), root);
    EXPECT_TRUE(AsLayer(root).m_dynamicChildren.empty());
    SetActive(0, MakeShared<MarginToy>(1, 0));
    RunRow({kDeleteAllNestedActive, 0, {}, 5, {},
            "%s: %sactive-component is not a component collection and does not have a valid parent component "
            "collection"});

    // _if_deleteall: a container's children; nothing on anything else.
    ASSERT_EQ(CreateChild(rootId, 3, 0, 1).code, ScriptError::kContinue);
    RunRow({kDeleteAll, 0, {{IdOf(*ComponentAt(kMounted, 2))}}, 0, {}});
    EXPECT_EQ(AsLayer(root).m_dynamicChildren.size(), 1u);
    RunRow({kDeleteAll, 0, {{rootId}}, 0, {}});
    EXPECT_TRUE(AsLayer(root).m_dynamicChildren.empty());
    SetActive(0, {});
}

// The next free sub id below a layer's root: 0 on an empty layer, the first gap, 0 for no container,
// an error when the category is full.
TEST_F(DynamicComponentCommandsTest, NextFreeSubIds)
{
    const shared_ptr<ui::Component> root = Root();
    const std::int32_t rootId = IdOf(*root);
    RunRow({kNextSubId, 0, {{rootId}}, 0, {{0}}});
    for (std::int32_t subId : {0, 1, 3})
        ASSERT_EQ(CreateChild(rootId, 3, 0, subId).code, ScriptError::kContinue);
    RunRow({kNextSubId, 0, {{rootId}}, 0, {{2}}});
    RunRow({kNextSubId, 0, {{IdOf(*ComponentAt(kMounted, 2))}}, 0, {{0}}});
    RunRow({kNextCategorySubId, 0, {{0, rootId}}, 0, {{2}}});
    RunRow({kNextCategorySubId, 0, {{7, rootId}}, 0, {{0}}});
    RunRow({kNextCategorySubId, 0, {{235, rootId}}, 5, {}, "%s: category must be in [0;%d] range - received %d"});
    RunRow({kNextCategorySubId, 0, {{-1, rootId}}, 5, {}});
    RunRow({kNextCategorySubId, 0, {{0, ui::PackComponentId(kMounted, 999)}}, 5, {},
            "%s: specified component (ID: %u) does not exist"});
    RunRow({kNextCategorySubId, 0, {{0, IdOf(*ComponentAt(kMounted, 2))}}, 5, {},
            "%s: specified component is not a valid component collection"});
    for (std::int32_t subId = 0; subId < 256; ++subId)
        ASSERT_EQ(CreateChild(rootId, 3, 7, subId).code, ScriptError::kContinue);
    RunRow({kNextCategorySubId, 0, {{7, rootId}}, 5, {},
            "%s: next dynamic id exceeds the maximum id allowed for category %d"});
    for (std::int32_t subId = 2; subId < 4096; ++subId)
        ASSERT_EQ(CreateChild(rootId, 3, 0, subId).code, ScriptError::kContinue);
    RunRow({kNextSubId, 0, {{rootId}}, 5, {}, "%s: next dynamic id exceeds the maximum id allowed for category 0"});
    SetActive(0, {});
}

// Finding: by category below a root, by combined id below a layer, a static one by id; each writes
// the instruction's slot, and only a find that misses on a valid id empties it.
TEST_F(DynamicComponentCommandsTest, Finding)
{
    const shared_ptr<ui::Component> root = Root();
    const std::int32_t rootId = IdOf(*root);
    ASSERT_EQ(CreateChild(rootId, 0, 3, 9).code, ScriptError::kContinue);
    const shared_ptr<ui::Component> container = Slot();
    RunRow({kCreateNested, 0, {{3, 0, 40, 3, 9, rootId}}, 0, {{1}}});
    const shared_ptr<ui::Component> nested = Slot();
    const shared_ptr<ui::Component> list = ComponentAt(kMounted, 2);

    // _if_exists (category, sub id, root).
    RunRow({kExists, 0, {{0, 40, rootId}}, 0, {{1}}});
    RunRow({kExists, 0, {{0, 41, rootId}}, 0, {{0}}});
    RunRow({kExists, 0, {{1, 256, rootId}}, 5, {}, "%s: out of range category (%d) or dynamic ID (%d)"});
    RunRow({kExists, 0, {{0, 1, ui::PackComponentId(kMounted, 999)}}, 5, {},
            "%s: specified root component (ID: %u) does not exist"});
    RunRow({kExists, 0, {{0, 1, IdOf(*list)}}, 5, {}, "%s: component '%s' (ID: %u) is not a valid component collection"});

    // _cc_findbycategory (root, category, sub id).
    SetActive(1, list);
    RunRow({kFindByCategory, 1, {{rootId, 3, 9}}, 0, {{1}}});
    EXPECT_EQ(Slot(1), container);
    EXPECT_EQ(SlotInterface(1), InterfaceOf(kMounted));
    RunRow({kFindByCategory, 1, {{rootId, 3, 10}}, 0, {{0}}});
    EXPECT_EQ(Slot(1), container);

    // _cc_finddynamic (layer, combined id): out of range keeps the slot, a miss empties it.
    SetActive(0, list);
    RunRow({kFindDynamic, 0, {{rootId, 40}}, 0, {{1}}});
    EXPECT_EQ(Slot(), nested);
    RunRow({kFindDynamic, 0, {{rootId, 64256}}, 0, {{0}}});
    EXPECT_EQ(Slot(), nested);
    RunRow({kFindDynamic, 0, {{rootId, 41}}, 0, {{0}}});
    EXPECT_FALSE(Slot());
    EXPECT_FALSE(SlotInterface());
    RunRow({kFindDynamic, 0, {{IdOf(*list), 40}}, 0, {{0}}});

    // _cc_find (id).
    RunRow({kFind, 0, {{IdOf(*list)}}, 0, {{1}}});
    EXPECT_EQ(Slot(), list);
    EXPECT_EQ(SlotInterface(), InterfaceOf(kMounted));
    RunRow({kFind, 0, {{-1}}, 0, {{0}}});
    EXPECT_FALSE(Slot());

    // _cc_getdynid, _cc_findroot.
    SetActive(0, nested);
    RunRow({kActiveDynId, 0, {}, 0, {{40}}});
    RunRow({kFindRoot, 0, {}, 0, {{1}}});
    EXPECT_EQ(Slot(), root);
    RunRow({kActiveDynId, 0, {}, 0, {{-1}}});
    RunRow({kFindRoot, 0, {}, 0, {{0}}});
    EXPECT_EQ(Slot(), root);
    SetActive(0, {});
    SetActive(1, {});
}

// Parents and layers: a child's layer, a root's -1; across a mount from a mounted interface's root
// to the component it sits on, with that one's interface; an orphan has none.
TEST_F(DynamicComponentCommandsTest, ParentsAndLayers)
{
    m_manager->m_mounts[ui::PackComponentId(kMounted, 1)]->m_state = ui::SubInterfaceMount::kStateOpen;
    const shared_ptr<ui::Component> root = Root();
    const shared_ptr<ui::Component> mountLayer = ComponentAt(kMounted, 1);
    const shared_ptr<ui::Component> otherRoot = ComponentAt(kOther, 0);
    const shared_ptr<ui::Component> list = ComponentAt(kMounted, 2);
    RunRow({kGetLayerById, 0, {{IdOf(*list)}}, 0, {{IdOf(*mountLayer)}}});
    RunRow({kGetLayerById, 0, {{IdOf(*root)}}, 0, {{-1}}});
    RunRow({kGetLayerById, 0, {{ui::PackComponentId(kMounted, 999)}}, 5, {}, "%s: Missing layer"});
    ASSERT_EQ(CreateChild(IdOf(*mountLayer), 3, 0, 6).code, ScriptError::kContinue);
    const shared_ptr<ui::Component> dynamic = Slot();
    RunRow({kGetLayerActive, 0, {}, 0, {{IdOf(*mountLayer)}}});

    // cc_if_getparent: the layer, the mount's component, or -1.
    RunRow({kGetParentById, 0, {{IdOf(*list)}}, 0, {{IdOf(*mountLayer)}}});
    RunRow({kGetParentById, 0, {{IdOf(*otherRoot)}}, 0, {{IdOf(*mountLayer)}}});
    RunRow({kGetParentById, 0, {{IdOf(*root)}}, 0, {{-1}}});
    RunRow({475, 0, {}, 0, {{IdOf(*mountLayer)}}});

    // _cc_findparent.
    SetActive(0, dynamic);
    RunRow({kFindParent, 0, {}, 0, {{1}}});
    EXPECT_EQ(Slot(), mountLayer);
    SetActive(0, otherRoot);
    RunRow({kFindParent, 0, {}, 0, {{1}}});
    EXPECT_EQ(Slot(), mountLayer);
    EXPECT_EQ(SlotInterface(), InterfaceOf(kMounted));
    RunRow({kFindParent, 0, {}, 0, {{1}}});  // the mounted layer's parent is the root
    EXPECT_EQ(Slot(), root);
    RunRow({kFindParent, 0, {}, 0, {{0}}});
    EXPECT_EQ(Slot(), root);
    auto orphan = MakeShared<MarginToy>(1, 0);
    orphan->AttachToParent(MakeShared<MarginToy>(19, 0), 5);
    SetActive(0, orphan);
    RunRow({kFindParent, 0, {}, 0, {{0}}});
    EXPECT_EQ(Slot(), orphan);
    SetActive(0, {});
    RunRow({kFindParent, 0, {}, 0, {{0}}});

    // Sending to the back: nothing for a parentless root, an error for an orphan.
    RunRow({kSendToBackById, 0, {{IdOf(*root)}}, 0, {}});
    SetActive(0, orphan);
    RunRow({kSendToBackActive, 0, {}, 5, {}, "%s: component does not have a parent"});
    SetActive(0, {});
}

// Without a component in the slot these end with status 5; a findparent pushes 0.
TEST_F(DynamicComponentCommandsTest, EmptySlot)
{
    for (std::int32_t operand : {0, 1}) {
        SetActive(0, {});
        SetActive(1, {});
        for (std::uint16_t opcode : {kDelete, kActiveDynId, kFindRoot, kGetLayerActive, kDeleteAllNestedActive})
            RunRow({opcode, operand, {{5}}, 5, {}});
        RunRow({kFindParent, operand, {{5}}, 0, {{5, 0}}});
    }
}

// Static children are drawn before dynamic ones; to the front and back of each.
TEST_F(DynamicComponentCommandsTest, DrawOrder)
{
    const shared_ptr<ui::Component> root = Root();
    const std::int32_t rootId = IdOf(*root);
    for (std::int32_t subId : {1, 2, 3})
        ASSERT_EQ(CreateChild(rootId, 3, 0, subId).code, ScriptError::kContinue);
    SetActive(0, AsLayer(root).FindDynamicChild(1));
    RunRow({210, 0, {}, 0, {}});
    EXPECT_EQ(DrawIds(root), (std::vector<std::int32_t>{2, 3, 1}));
    SetActive(0, AsLayer(root).FindDynamicChild(3));
    RunRow({kSendToBackActive, 0, {}, 0, {}});
    EXPECT_EQ(DrawIds(root), (std::vector<std::int32_t>{3, 2, 1}));
    // A static child moves among the static ones.
    const shared_ptr<ui::Component> mountLayer = ComponentAt(kMounted, 1);
    RunRow({kSendToFrontById, 0, {{IdOf(*mountLayer)}}, 0, {}});
    EXPECT_EQ(AsLayer(root).GetEffectiveStaticOrder().back().component, mountLayer);
    EXPECT_EQ(DrawIds(root), (std::vector<std::int32_t>{3, 2, 1}));
    SetActive(0, {});
}

// Message 96 names the component (id big-endian, dynamic id low byte first); while one is pending
// the command does nothing, and the manager's next update makes room for the next.
TEST_F(DynamicComponentCommandsTest, NotifyServer)
{
    auto dynamic = MakeShared<MarginToy>(1, 0);
    dynamic->m_interfaceId = 5;
    dynamic->m_componentIndex = 3;
    dynamic->m_subIndex = 4097;
    SetActive(0, dynamic);
    RunRow({kNotifyActive, 0, {}, 0, {}});
    const std::vector<SentMessage> first{{96, {0x00, 0x05, 0x00, 0x03, 0x01, 0x10}}};
    EXPECT_EQ(m_sent, first);
    EXPECT_EQ(m_manager->m_pendingContinue, dynamic);
    const shared_ptr<ui::Component> list = ComponentAt(kMounted, 2);
    RunRow({kNotifyById, 0, {{IdOf(*list)}}, 0, {}});
    EXPECT_EQ(m_sent, first);
    m_manager->Update(true);
    EXPECT_FALSE(m_manager->m_pendingContinue);
    RunRow({kNotifyById, 0, {{IdOf(*list)}}, 0, {}});
    ASSERT_EQ(m_sent.size(), 2u);
    EXPECT_EQ(m_sent[1].body, (std::vector<std::uint8_t>{0x00, 0x64, 0x00, 0x02, 0xff, 0xff}));
    SetActive(0, {});
}

// A model group takes models only.
TEST_F(DynamicComponentCommandsTest, ModelGroupTakesModelsOnly)
{
    WidgetWorld world(*this);
    const shared_ptr<ui::ModelGroup> group = Install(MakeShared<ui::ModelGroup>(nullptr));
    EXPECT_EQ(CreateChild(IdOf(*group), 5, 0, 1).code, ScriptError::kError);
    EXPECT_STREQ(game::GetLastScriptErrorFormat(),
                 "%s: Cannot create a child component of type %d under parent component type %d");
    EXPECT_TRUE(group->m_dynamicChildren.empty());
    EXPECT_EQ(CreateChild(IdOf(*group), 6, 0, 1).code, ScriptError::kContinue);
    EXPECT_EQ(group->m_dynamicChildren.size(), 1u);
    SetActive(0, {});
}

}  // namespace
}  // namespace kor::opcode::testing
