/*
 * Checks the plain state of a component and the rules built on it: packed ids, enabling, parent
 * notification, lookup through a reference, and the scrolling, margins, draw orders and decoding
 * of a layer. The tests set public fields directly and then read them back through the methods, so
 * stored and effective values can be told apart. Fake hosts and a fake interface list record the
 * calls and supply the lookups. Several expectations pin numeric layouts that other code must
 * match bit for bit.
 */
#include "ui/components/Component.h"

#include "core/io/ByteReader.h"
#include "ui/components/ComponentRef.h"
#include "ui/components/Interface.h"
#include "ui/components/Layer.h"
#include "ui/components/ValueControl.h"
#include "ui/components/testing/ToyComponents.h"

#include <gtest/gtest.h>

namespace kor::ui {
namespace {

using testing::FakeInterfaceHost;
using testing::ToyComponent;

kor::shared_ptr<ToyComponent> MakeTreeToy(std::uint8_t typeCode = 1) { return kor::MakeShared<ToyComponent>(typeCode, 0); }

TEST(ComponentTest, Defaults)
{
    ToyComponent c(1, 0);
    EXPECT_EQ(c.m_interfaceId, 0xffff);
    EXPECT_EQ(c.m_componentIndex, 0xffff);
    EXPECT_EQ(c.m_subIndex, 0xffff);
    EXPECT_EQ(c.m_parentIndex, 0xffff);
    EXPECT_EQ(c.m_colour, 0xffffffu);
    EXPECT_EQ(c.m_alpha, 255);
    EXPECT_EQ(c.m_aspectWidth, 1);
    EXPECT_EQ(c.m_aspectHeight, 1);
    EXPECT_EQ(c.m_stylesheetId, -1);
    EXPECT_EQ(c.m_cursor, 0xffff);
    EXPECT_EQ(c.m_targetValue, 0xffff);
    EXPECT_EQ(c.m_targetCursor, 0xffff);
    EXPECT_EQ(c.m_events, 0u);
    EXPECT_EQ(c.m_targetParam, -1);
    EXPECT_EQ(c.m_inputParam1, 8);
    EXPECT_EQ(c.m_auxState, 255);
    EXPECT_EQ(c.m_flags, 0);
    EXPECT_EQ(c.m_data.m_dataIndex, 0xffff);
    EXPECT_FALSE(c.m_hooks || c.m_opKeys || c.m_params);
    EXPECT_EQ(c.GetLinkedComponentIndex(), -1);
    EXPECT_EQ(c.GetGraphicId(), -1);
    EXPECT_EQ(c.GetValueControl()->GetKind(), ValueControl::Kind::None);
    // A component without a value control hands out the address of one shared None object, so
    // callers get a pointer they can use without a null check.
    EXPECT_EQ(c.GetValueControl(), &ValueControl::None());
    EXPECT_FALSE(c.HasContentMargins(0));
    EXPECT_FALSE(c.IsContainer());
}

TEST(ComponentTest, ActiveAndSuppressed)
{
    ToyComponent c(1, 0);
    c.SetActive(true);
    EXPECT_TRUE(c.IsEnabled());
    c.SetInputSuppressed(true);
    EXPECT_FALSE(c.IsEnabled());
    // Switching active off and on must not touch the suppressed bit: the two are separate flags,
    // and a component is enabled only when active is set and suppressed is clear.
    c.SetActive(false);
    c.SetActive(true);
    EXPECT_FALSE(c.IsEnabled());  // bit 5 still set
    c.SetInputSuppressed(false);
    EXPECT_TRUE(c.IsEnabled());
    EXPECT_EQ(c.m_flags, Component::kFlagActive);
}

TEST(ComponentTest, PackedIds)
{
    ToyComponent c(1, 0);
    c.m_interfaceId = 0x1234;
    c.m_componentIndex = 0xffff;
    // The interface id is set, yet a component index of 0xffff alone makes the packed id -1.
    EXPECT_EQ(c.GetPackedId(), -1);
    c.m_componentIndex = 7;
    EXPECT_EQ(c.GetPackedId(), 0x12340007);
    // The interface id fills the upper 16 bits, so a large one gives a negative number: this is
    // -2, still distinct from the -1 that means none.
    EXPECT_EQ(PackComponentId(0xffff, 0xfffe), static_cast<std::int32_t>(0xfffffffe));
    EXPECT_EQ(PackComponentKey(0x12340007, 0xffff), 0x12340007u);
    // The upper half of the key holds the sub-index plus one, so 5 is stored as 6. The none value
    // 0xffff leaves that half zero, which keeps a static component's key apart from that of
    // sub-index 0.
    EXPECT_EQ(PackComponentKey(0x12340007, 5), 0x0000000612340007u);
    // The index alone, widened without sign; the stored none is -1.
    for (const auto& [stored, index] : {std::pair<std::uint16_t, std::int32_t>{0, 0}, {65534, 65534}, {0xffff, -1}}) {
        c.m_componentIndex = stored;
        EXPECT_EQ(c.GetIndex(), index);
    }
}

TEST(ComponentTest, ParentNotificationNeedsALiveParent)
{
    auto parent = MakeTreeToy();
    auto child = MakeTreeToy();
    child->m_parent = parent;
    child->SetX(3);
    // Setting the same value again must not notify the parent, so the count below stays at 1.
    child->SetX(3);
    EXPECT_EQ(parent->m_layoutDirtyCalls, 1);
    // The child doesn't own its parent: dropping this handle destroys it although the child still
    // refers to it.
    parent.Reset();
    child->SetX(4);  // expired parent: nothing to call
    EXPECT_EQ(child->m_x, 4);
    EXPECT_EQ(child->m_layoutDirtyCalls, 0);
}

class ComponentRefTest : public ::testing::Test {
protected:
    // Builds interface 12 with two static components: a layer at index 0, holding one dynamic
    // child, and a toy that is no container at index 1. The dynamic child has sub-index 40 but
    // sits in an entry numbered 0, so a lookup for 40 has to go by the component's own sub-index.
    void SetUp() override
    {
        iface = InterfacePool::Create(12, false);
        layer = ObjectPool<Layer>::MakeShared(nullptr);
        text = MakeTreeToy(2);
        dynamic = MakeTreeToy(2);
        dynamic->m_subIndex = 40;
        layer->m_dynamicChildren.push_back({0, dynamic});
        iface->m_components = {{0, layer}, {0, text}};
        list.m_interfaces[12] = iface;
    }

    testing::FakeInterfaceList list;
    kor::shared_ptr<Interface> iface;
    kor::shared_ptr<Layer> layer;
    kor::shared_ptr<ToyComponent> text;
    kor::shared_ptr<ToyComponent> dynamic;
};

TEST_F(ComponentRefTest, SetFindsDynamicChildren)
{
    ComponentRef ref;
    // The id packs the interface above the component: 12 << 16 | 0 names component 0 of interface
    // 12, and 40 picks its dynamic child.
    EXPECT_TRUE(ref.Set(list, 12 << 16 | 0, 40));
    EXPECT_EQ(ref.component, dynamic);
    EXPECT_EQ(ref.iface, iface);
    // A component that is no container, a missing sub-index and a missing interface clear both.
    EXPECT_FALSE(ref.Set(list, 12 << 16 | 1, 40));
    EXPECT_FALSE(ref.component || ref.iface);
    // Fills the reference again, so that the failing call after it has something to clear.
    ref.Set(list, 12 << 16, 40);
    EXPECT_FALSE(ref.Set(list, 12 << 16, 41));
    EXPECT_FALSE(ref.component || ref.iface);
    EXPECT_FALSE(ref.Set(list, 13 << 16, 40));
}

TEST_F(ComponentRefTest, SetInterfaceFindsStaticComponents)
{
    ComponentRef ref;
    EXPECT_TRUE(ref.SetInterface(list, 12 << 16 | 1));
    EXPECT_EQ(ref.component, text);
    EXPECT_EQ(ref.iface, iface);
    EXPECT_FALSE(ref.SetInterface(list, -1));
    EXPECT_FALSE(ref.component || ref.iface);
    // Interface 12 has components 0 and 1 only, so index 2 is one past the end.
    EXPECT_FALSE(ref.SetInterface(list, 12 << 16 | 2));
    EXPECT_FALSE(ref.SetInterface(list, 99 << 16));
    // The reference keeps the interface alive.
    EXPECT_TRUE(ref.SetInterface(list, 12 << 16));
    list.m_interfaces.clear();
    iface.Reset();
    ASSERT_TRUE(ref.iface);
    EXPECT_EQ(ref.iface->m_id, 12);
}

// The largest scroll offset is the content size less the visible size, and never below zero. With
// width 100 and content 250 it is 150, so a stored 400 reads as 150; with content 80 it is 0.
// Vertically, 60 - 50 gives 10.
TEST(LayerTest, ScrollReadsClampToContent)
{
    Layer layer(nullptr);
    layer.m_width = 100;
    layer.m_height = 50;
    layer.m_scrollWidth = 250;
    layer.m_scrollX = 400;
    EXPECT_EQ(layer.GetScrollX(), 150);
    EXPECT_EQ(layer.m_scrollX, 400);  // the stored value stays
    layer.m_scrollWidth = 80;
    EXPECT_EQ(layer.GetScrollX(), 0);
    layer.m_scrollX = -5;
    layer.m_scrollWidth = 250;
    EXPECT_EQ(layer.GetScrollX(), 0);
    layer.m_scrollHeight = 60;
    layer.m_scrollY = 30;
    EXPECT_EQ(layer.GetScrollY(), 10);

    // Setting clamps on store; shrinking the content clamps again.
    layer.SetScrollSize(300, 100);
    layer.m_height = 100;
    // Content 300 in width 100 allows 200 across, and content 100 in height 100 allows nothing
    // down, so 500 and 50 are stored as 200 and 0.
    layer.SetScrollPosition(500, 50);
    EXPECT_EQ(layer.m_scrollX, 200);
    EXPECT_EQ(layer.m_scrollY, 0);
    // The limit drops to 150 - 100 = 50, and the stored 200 is cut to it at once.
    layer.SetScrollSize(150, 100);
    EXPECT_EQ(layer.m_scrollX, 50);
}

// A separate draw order replaces the child list only while it has entries; an empty one falls back
// to the children themselves. The addresses are compared to show that the list is returned by
// reference and not built anew.
TEST(LayerTest, EffectiveDrawOrders)
{
    Layer layer(nullptr);
    auto a = MakeTreeToy();
    auto b = MakeTreeToy();
    layer.AddStaticChild({0, a});
    layer.AddStaticChild({1, b});
    EXPECT_EQ(&layer.GetEffectiveStaticOrder(), &layer.m_staticChildren);
    EXPECT_EQ(&layer.GetEffectiveDynamicOrder(), &layer.m_dynamicChildren);
    layer.GetStaticDrawOrder() = {{1, b}, {0, a}};
    EXPECT_EQ(&layer.GetEffectiveStaticOrder(), &layer.m_staticDrawOrder);
    EXPECT_EQ(layer.GetEffectiveStaticOrder()[0].component, b);
    layer.m_dynamicChildren = {{0, a}};
    layer.GetDynamicDrawOrder() = {{0, a}};
    EXPECT_EQ(&layer.GetEffectiveDynamicOrder(), &layer.m_dynamicDrawOrder);
    // Both lists must go together, or the draw order would keep drawing and holding children that
    // the layer no longer has.
    layer.ClearDynamicChildren();
    EXPECT_TRUE(layer.m_dynamicChildren.empty() && layer.m_dynamicDrawOrder.empty());
}

TEST(LayerTest, DrawInsideMarginsThroughTheHost)
{
    FakeInterfaceHost host;
    Layer layer(&host);
    layer.m_interfaceId = 3;
    layer.m_componentIndex = 4;
    layer.m_width = 100;
    layer.m_height = 100;
    // One byte a side, lowest first: left 10, top 20, right 255, bottom 0. A side of 255 counts as
    // no margin here, so drawing at (5, 6) clips to x 5 + 10 = 15, y 6 + 20 = 26, width 100 - 10 =
    // 90 and height 100 - 20 = 80.
    layer.SetContentMargins(0, 10 | 20 << 8 | 255u << 16 | 0 << 24);
    auto child = MakeTreeToy();
    layer.AddStaticChild({0, child});
    layer.Draw(nullptr, 5, 6, 0.5f);
    ASSERT_EQ(host.m_draws.size(), 1u);  // no dynamic children: one list
    EXPECT_EQ(host.m_draws[0].clip.x, 15);
    EXPECT_EQ(host.m_draws[0].clip.y, 26);
    EXPECT_EQ(host.m_draws[0].clip.width, 90);
    EXPECT_EQ(host.m_draws[0].clip.height, 80);
    EXPECT_EQ(host.m_draws[0].list, (std::vector<Component*>{child.Get()}));
    ASSERT_EQ(host.m_mounted.size(), 1u);
    EXPECT_EQ(host.m_mounted[0].packedId, 3 << 16 | 4);

    layer.OnContentChanged();
    ASSERT_EQ(host.m_layouts.size(), 1u);
    EXPECT_EQ(host.m_layouts[0].first, &layer);
    EXPECT_FALSE(host.m_layouts[0].second);
}

// A layer has margin set 0 alone. Writing set 1 is ignored and leaves set 0 as it was, and reading
// set 1 gives 0.
TEST(LayerTest, MarginSetZeroOnly)
{
    Layer layer(nullptr);
    EXPECT_TRUE(layer.HasContentMargins(0));
    EXPECT_FALSE(layer.HasContentMargins(1));
    layer.SetContentMargins(1, 0x01020304);
    EXPECT_EQ(layer.GetContentMargins(0), 0u);
    layer.SetContentMargins(0, 0x01020304);
    EXPECT_EQ(layer.GetContentMargins(0), 0x01020304u);
    EXPECT_EQ(layer.GetContentMargins(1), 0u);
    EXPECT_EQ(layer.m_flags & Component::kFlagPassThrough, Component::kFlagPassThrough);
}

// Each payload starts with two big-endian 16-bit sizes: 1, 44 is 256 + 44 = 300 and 0, 20 is 20.
// What follows depends on the version. Version 3 reads no more, leaving the trailing 9s. Version 7
// reads four 16-bit margins and keeps their low bytes, so 1, 2 becomes 2. Version 9 reads four
// single bytes. Version -1 reads one byte, where 1 turns pass-through off and 2 leaves it on.
TEST(LayerTest, DecodeByVersion)
{
    struct Case {
        int version;
        std::vector<std::uint8_t> bytes;
        std::size_t consumed;
        std::uint32_t margins;
        bool passThrough;
    };
    const Case cases[] = {
        {3, {1, 44, 0, 20, 9, 9, 9, 9}, 4, 0, true},
        {7, {1, 44, 0, 20, 0, 1, 1, 2, 0, 3, 2, 4}, 12, 0x04030201, true},
        {9, {1, 44, 0, 20, 1, 2, 3, 4}, 8, 0x04030201, true},
        {-1, {1, 44, 0, 20, 1}, 5, 0, false},
        {-1, {1, 44, 0, 20, 2}, 5, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        Layer layer(nullptr);
        io::ByteReader reader(c.bytes.data(), c.bytes.size());
        layer.Decode(reader, c.version);
        EXPECT_FALSE(reader.HasFailed());
        EXPECT_EQ(reader.Position(), c.consumed);
        EXPECT_EQ(layer.m_scrollWidth, 300);
        EXPECT_EQ(layer.m_scrollHeight, 20);
        EXPECT_EQ(layer.m_contentMargins, c.margins);
        EXPECT_EQ((layer.m_flags & Component::kFlagPassThrough) != 0, c.passThrough);
    }
}

// A current payload cut anywhere fails the reader and reads nothing past its end; the margins and
// scroll size read before the cut keep what the field-by-field reads gave them.
TEST(LayerTest, CurrentPayloadCutShort)
{
    const std::vector<std::uint8_t> whole = {1, 44, 0, 20, 1, 2, 3, 4};
    // Stops one short of the full eight bytes, since the whole payload would decode without
    // failing.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        Layer layer(nullptr);
        io::ByteReader reader(cut.data(), cut.size());
        layer.Decode(reader, 9);
        EXPECT_TRUE(reader.HasFailed());
        EXPECT_EQ(reader.Remaining(), 0u);
        EXPECT_EQ(layer.m_scrollWidth, size >= 2 ? 300 : 0);
        EXPECT_EQ(layer.m_scrollHeight, size >= 4 ? 20 : 0);
        // Margin bytes arrive lowest first, so each further byte fills the next higher one: six
        // bytes leave 0x0201.
        const std::uint32_t readBytes = size <= 4 ? 0 : size == 5 ? 0x01 : size == 6 ? 0x0201 : 0x030201;
        EXPECT_EQ(layer.m_contentMargins, size <= 4 ? 0u : readBytes);
    }
}

// The category rule covers every legal sub-index: 64000 to 64255 fall in category 235, so the index
// needs 236 categories.
TEST(LayerTest, SubIndexCategories)
{
    struct Case {
        std::uint16_t subIndex;
        std::uint32_t category;
        std::int32_t key;
    };
    // Below 4096 the category is 0 and the key is the sub-index. From 4096 each block of 256 has
    // its own category, (subIndex - 4096) / 256 + 1, with the remainder as key: 4352 gives 256 /
    // 256 + 1 = 2 and key 0. From 64256 up the rule returns to category 0 with the full value as
    // key.
    const Case cases[] = {
        {0, 0, 0},         {4095, 0, 4095},   {4096, 1, 0},      {4351, 1, 255},   {4352, 2, 0},
        {63999, 234, 255}, {64000, 235, 0},   {64255, 235, 255}, {64256, 0, 64256}, {0xffff, 0, 0xffff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subIndex);
        const SubIdSlot slot = SubIdSlotOf(c.subIndex);
        EXPECT_EQ(slot.category, c.category);
        EXPECT_EQ(slot.key, c.key);
        EXPECT_LT(slot.category, kSubIdCategoryCount);
    }
    EXPECT_EQ(kSubIdCategoryCount, 236u);
}

}  // namespace
}  // namespace kor::ui
