/*
 * Exercises how layers keep their children: a static list, a dynamic list sorted by sub index, and
 * a draw order for each that can be changed separately. Dynamic layers nested under a static one
 * share that owner's sub indices, which the owner tracks in buckets, so adding, removing or
 * clearing further down has to keep the owner's index in step. The fixture builds such trees from
 * toy components and layers. A last test outside the fixture checks that the classes built on the
 * layer count as layers for the layout pass.
 */
#include "ui/components/Layer.h"

#include "ui/components/ColourPickers.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/CutsceneLayer.h"
#include "ui/components/GameView.h"
#include "ui/components/MiniMapView.h"
#include "ui/components/WorldMapViews.h"
#include "ui/components/testing/ToyComponents.h"

#include <gtest/gtest.h>

namespace kor::ui {
namespace {

using testing::FakeInterfaceHost;
using testing::ToyComponent;

class LayerListTest : public ::testing::Test {
protected:
    // A static layer: component index 4 of interface 9.
    kor::shared_ptr<Layer> MakeStaticLayer(std::uint16_t index = 4)
    {
        auto layer = kor::MakeShared<Layer>(&m_host);
        layer->m_interfaceId = 9;
        layer->m_componentIndex = index;
        return layer;
    }
    // A dynamic child of parent with subIndex: a toy, or a layer.
    static kor::shared_ptr<Component> AddToy(LayerBase& parent, const kor::shared_ptr<Component>& parentHandle,
                                             std::uint16_t subIndex, std::uint8_t typeCode = 2, bool replace = true,
                                             bool* added = nullptr)
    {
        kor::shared_ptr<Component> child = kor::MakeShared<ToyComponent>(typeCode, 0);
        // The entry added below is {0, child} whatever the sub index, so the child must already
        // have been given its own by AttachToParent. The arguments parent and parentHandle have to
        // name the same layer.
        child->AttachToParent(parentHandle, subIndex);
        const bool ok = parent.AddDynamicChild({0, child}, replace);
        if (added)
            *added = ok;
        // Returned even when the parent refused it; the added flag tells the two outcomes apart.
        return child;
    }
    kor::shared_ptr<Layer> AddLayer(LayerBase& parent, const kor::shared_ptr<Component>& parentHandle, std::uint16_t subIndex)
    {
        auto child = kor::MakeShared<Layer>(&m_host);
        child->AttachToParent(parentHandle, subIndex);
        EXPECT_TRUE(parent.AddDynamicChild({0, child}, true));
        return child;
    }
    static std::vector<std::uint16_t> SubIndexes(const std::vector<ChildEntry>& list)
    {
        std::vector<std::uint16_t> out;
        for (const ChildEntry& entry : list)
            out.push_back(entry.component->m_subIndex);
        return out;
    }
    // Counts the entries in this layer's own buckets, which for an owner include those of the
    // layers nested under it.
    static std::size_t IndexSize(const LayerBase& layer)
    {
        std::size_t total = 0;
        for (const SubIdBucket& bucket : layer.m_categories)
            total += bucket.entries.size();
        return total;
    }

    FakeInterfaceHost m_host;
};

TEST_F(LayerListTest, DynamicChildrenSortedAndReplaced)
{
    auto layer = MakeStaticLayer();
    for (std::uint16_t s : {5, 1, 3})
        AddToy(*layer, layer, s);
    EXPECT_EQ(SubIndexes(layer->GetDynamicChildren()), (std::vector<std::uint16_t>{1, 3, 5}));

    bool added = true;
    AddToy(*layer, layer, 3, 2, false, &added);
    EXPECT_FALSE(added);  // taken, no replace
    const kor::shared_ptr<Component> replacement = AddToy(*layer, layer, 3, 2, true, &added);
    EXPECT_TRUE(added);
    EXPECT_EQ(layer->GetDynamicChildren().size(), 3u);
    EXPECT_EQ(layer->FindDynamicChild(3), replacement);
    // A lookup of a value past the last valid sub index has to come back empty, not read outside
    // the buckets.
    EXPECT_FALSE(layer->FindDynamicChild(64256));

    EXPECT_TRUE(layer->RemoveDynamicChild(1));
    EXPECT_FALSE(layer->RemoveDynamicChild(1));
    EXPECT_EQ(SubIndexes(layer->GetDynamicChildren()), (std::vector<std::uint16_t>{3, 5}));
}

TEST_F(LayerListTest, NestedDynamicChildrenShareTheOwnersSubIndices)
{
    auto owner = MakeStaticLayer(4);
    AddToy(*owner, owner, 7);
    // The chain is owner, then nested at 20, then deeper at 21; only the owner is static.
    const kor::shared_ptr<Layer> nested = AddLayer(*owner, owner, 20);
    const kor::shared_ptr<Layer> deeper = AddLayer(*nested, nested, 21);

    bool added = true;
    // Refused even with replace set, because the child holding 7 is in the owner's list and not in
    // deeper's.
    AddToy(*deeper, deeper, 7, 2, true, &added);
    EXPECT_FALSE(added);  // 7 is the owner's

    const kor::shared_ptr<Component> leaf = AddToy(*deeper, deeper, 30);
    // Two levels down, the leaf still carries the static owner's interface 9 and component index
    // 4, so its sub index is what tells it from the others.
    EXPECT_EQ(leaf->m_componentIndex, 4);
    EXPECT_EQ(leaf->m_parentIndex, 4);
    EXPECT_EQ(leaf->m_interfaceId, 9);
    EXPECT_EQ(leaf->m_owner.Lock(), kor::shared_ptr<Component>(owner));
    EXPECT_EQ(owner->FindDynamicChild(30), leaf);  // through the owner's index
    EXPECT_EQ(owner->FindDynamicChild(21), kor::shared_ptr<Component>(deeper));
    // The layer nested is not the index owner, so asking it for a sub index held by deeper finds
    // nothing.
    EXPECT_FALSE(nested->FindDynamicChild(30));
    // The edges of the categories through the built index; nothing above 64255.
    for (std::uint16_t s : {0, 4095, 4096, 4351, 4352, 63999, 64000, 64255}) {
        SCOPED_TRACE(s);
        const kor::shared_ptr<Component> child = AddToy(*deeper, deeper, s);
        EXPECT_EQ(owner->FindDynamicChild(s), child);
    }
    EXPECT_FALSE(owner->FindDynamicChild(64256));
    EXPECT_FALSE(owner->FindDynamicChild(0xffff));

    kor::shared_ptr<Component> holder;
    EXPECT_EQ(deeper->GetIndexOwner(holder), owner.Get());
    EXPECT_EQ(owner->GetIndexOwner(holder), owner.Get());
}

TEST_F(LayerListTest, ReleasingDynamicChildrenEmptiesTheIndex)
{
    auto owner = MakeStaticLayer();
    kor::shared_ptr<Layer> nested = AddLayer(*owner, owner, 1);
    kor::shared_ptr<Layer> deeper = AddLayer(*nested, nested, 2);
    for (std::uint16_t s = 100; s < 110; ++s)
        AddToy(*deeper, deeper, s);
    AddToy(*nested, nested, 4200);  // category 1
    // The owner's index holds nested, deeper, the ten toys from 100 to 109 and 4200: 1 + 1 + 10 +
    // 1 = 13.
    EXPECT_EQ(IndexSize(*owner), 13u);

    // Takes out deeper, its ten toys and 4200, twelve entries in all, although the test still
    // holds a handle to deeper.
    nested->ClearDynamicChildren();
    EXPECT_EQ(IndexSize(*owner), 1u);  // only the owner's own child 1
    EXPECT_FALSE(owner->FindDynamicChild(105));

    AddToy(*nested, nested, 50);
    // Both local handles must go first, or they would keep the layers alive after the removal
    // below.
    nested = {};
    deeper = {};
    EXPECT_TRUE(owner->RemoveDynamicChild(1));  // the last handle: the nested layer goes with its children
    EXPECT_FALSE(owner->FindDynamicChild(50));

    const kor::shared_ptr<Layer> again = AddLayer(*owner, owner, 1);
    AddToy(*again, again, 60);
    owner->ReleaseDynamicChildren();
    EXPECT_TRUE(owner->GetDynamicChildren().empty());
    EXPECT_TRUE(owner->m_categories.empty());
    EXPECT_FALSE(owner->FindDynamicChild(60));
}

TEST_F(LayerListTest, NextFreeSubIdInCategory)
{
    // The expected number is an offset inside the category, not a sub index: with 4096 and 4097
    // taken in category 1 the answer is 2, which stands for 4098. An answer of -1 means there is
    // none to give.
    struct Case {
        std::vector<std::uint16_t> present;
        std::int32_t category;
        std::int32_t expected;
    };
    std::vector<std::uint16_t> fullCategoryOne;
    // Takes all 256 sub indices of category 1, so no offset is left.
    for (std::uint16_t s = 4096; s < 4352; ++s)
        fullCategoryOne.push_back(s);
    const Case cases[] = {
        {{0, 1, 2, 4}, 0, 3}, {{1, 2}, 0, 0}, {{}, 0, 0}, {fullCategoryOne, 1, -1}, {{0, 1, 2}, 0, 3},
        {{4096, 4097}, 1, 2}, {{0}, 235, -1}, {{0}, 1, 0},
    };
    for (const Case& c : cases) {
        // Each case runs without and with the index, since both ways of searching have to agree.
        for (const bool indexed : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "category " << c.category << " indexed " << indexed);
            auto owner = MakeStaticLayer();
            kor::shared_ptr<Layer> holder;
            LayerBase* parent = owner.Get();
            kor::shared_ptr<Component> parentHandle = owner;
            if (indexed) {
                // 4000 is in category 0 too, but far above the low numbers in the cases, so it
                // does not change the expected answers.
                holder = AddLayer(*owner, owner, 4000);  // children under a dynamic layer build the index
                parent = holder.Get();
                parentHandle = holder;
            }
            for (std::uint16_t s : c.present)
                AddToy(*parent, parentHandle, s);
            EXPECT_EQ(parent->NextFreeSubIdInCategory(c.category), c.expected);
            EXPECT_EQ(owner->NextFreeSubIdInCategory(c.category), c.expected);
        }
    }
}

TEST_F(LayerListTest, DrawOrderMoves)
{
    auto layer = MakeStaticLayer();
    std::vector<kor::shared_ptr<Component>> children;
    for (std::uint16_t i = 1; i <= 3; ++i) {
        auto child = kor::MakeShared<ToyComponent>(std::uint8_t{2}, 0);
        child->m_componentIndex = i;
        layer->AddStaticChild({0, child});
        children.push_back(child);
    }
    const auto indexes = [&] {
        std::vector<std::uint16_t> out;
        for (const ChildEntry& e : layer->GetEffectiveStaticOrder())
            out.push_back(e.component->m_componentIndex);
        return out;
    };
    // The end of the order is the front. Only the draw order changes: GetStaticChildren keeps its
    // own, so its entry 2 below is still child 3.
    layer->BringChildToFront(layer->GetStaticChildren()[0]);
    EXPECT_EQ(indexes(), (std::vector<std::uint16_t>{2, 3, 1}));
    layer->SendChildToBack(layer->GetStaticChildren()[2]);
    EXPECT_EQ(indexes(), (std::vector<std::uint16_t>{3, 2, 1}));

    // Dynamic: a fresh draw order from the list, then new children are appended to it.
    for (std::uint16_t s : {10, 11, 12})
        AddToy(*layer, layer, s);
    layer->SendChildToBack(layer->GetDynamicChildren()[2]);
    EXPECT_EQ(SubIndexes(layer->GetEffectiveDynamicOrder()), (std::vector<std::uint16_t>{12, 10, 11}));
    // 5 sorts first in the child list but goes last in the draw order.
    AddToy(*layer, layer, 5);
    EXPECT_EQ(SubIndexes(layer->GetEffectiveDynamicOrder()), (std::vector<std::uint16_t>{12, 10, 11, 5}));
    // Removal has to drop the child from the draw order as well as from the list.
    layer->RemoveDynamicChild(10);
    EXPECT_EQ(SubIndexes(layer->GetEffectiveDynamicOrder()), (std::vector<std::uint16_t>{12, 11, 5}));
}

TEST_F(LayerListTest, NextChildOfSameTypeCyclesThroughBothLists)
{
    auto layer = MakeStaticLayer();
    const auto addStatic = [&](std::uint16_t index, std::uint8_t type) {
        auto child = kor::MakeShared<ToyComponent>(type, 0);
        child->m_componentIndex = index;
        layer->AddStaticChild({0, child});
        return kor::shared_ptr<Component>(child);
    };
    const auto a = addStatic(1, 11);
    addStatic(2, 2);
    const auto b = addStatic(3, 11);
    const auto d = AddToy(*layer, layer, 8, 11);
    // The search skips child 2, which has another type, crosses from the static to the dynamic
    // list, and then wraps round to the first static child.
    EXPECT_EQ(layer->NextChildOfSameType({0, a}), b);
    EXPECT_EQ(layer->NextChildOfSameType({0, b}), d);
    EXPECT_EQ(layer->NextChildOfSameType({0, d}), a);
    const auto lone = addStatic(9, 5);
    // With no other child of type 5 the search comes back to its starting point instead of
    // returning nothing.
    EXPECT_EQ(layer->NextChildOfSameType({0, lone}), lone);
}

// The layout pass lays out the content of every class built on the layer as a layer's without
// asking its type code: each must be a layer or the cutscene layer to the pass.
TEST(LayerViewsTest, EveryClassOnTheLayerIsLaidOutAsALayer)
{
    const kor::shared_ptr<Component> made[] = {
        kor::MakeShared<Layer>(nullptr),
        kor::MakeShared<CutsceneLayer>(nullptr, nullptr),
        kor::MakeShared<GameView>(nullptr, nullptr),
        kor::MakeShared<MiniMapView>(nullptr, nullptr),
        kor::MakeShared<WorldMapView>(nullptr, nullptr),
        kor::MakeShared<WorldMapOverview>(nullptr, nullptr),
        kor::MakeShared<HueBar>(nullptr),
        kor::MakeShared<ShadeGrid>(nullptr),
    };
    for (const kor::shared_ptr<Component>& component : made) {
        // Stops the test on failure, because the static_cast below is valid only for a LayerBase.
        ASSERT_TRUE(component->IsContainerBase());
        EXPECT_TRUE(static_cast<const LayerBase&>(*component).HasPlainLayout());
        EXPECT_TRUE(component->GetType() == Layer::kTypeCode || component->GetType() == CutsceneLayer::kTypeCode)
            << int{component->GetType()};
    }
}

}  // namespace
}  // namespace kor::ui
