#include "ui/ComponentEvents.h"

#include "ui/InterfaceManager.h"
#include "ui/testing/ManagerFixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace kor::ui {
namespace {

using testing::LayerRecord;
using testing::ToyRecord;

constexpr std::int32_t kEventsInterface = 31;
constexpr std::int32_t kOtherInterface = 32;

class ComponentEventsTest : public testing::ManagerFixture {
protected:
    ComponentEventsTest()
    {
        AddInterface(kEventsInterface, {LayerRecord(), ToyRecord(4, 0)});
        AddInterface(kOtherInterface, {ToyRecord(4)});
        OpenRoot(kEventsInterface);
    }
    kor::shared_ptr<Component> Dynamic(std::uint16_t subIndex)
    {
        auto child = kor::MakeShared<testing::ToyComponent>(std::uint8_t{2}, 0);
        child->AttachToParent(Root(0), subIndex);
        EXPECT_TRUE(static_cast<LayerBase&>(*Root(0)).AddDynamicChild({0, child}, true));
        return kor::shared_ptr<Component>(child);
    }
    std::int32_t LayerId() const { return kEventsInterface << 16; }
};

TEST_F(ComponentEventsTest, MaskAndParameterHalvesAreKeptApart)
{
    // Mask of 0..27, then the parameter of 5: 5 keeps its mask.
    m_manager->SetComponentEvents(LayerId(), 0, 27, 0x1e, 0, false);
    m_manager->SetComponentEvents(LayerId(), 5, 5, 0, 77, true);
    const kor::shared_ptr<Component> five = Dynamic(5);
    const kor::shared_ptr<Component> six = Dynamic(6);
    EXPECT_EQ(m_manager->FindComponentEvents(*five), (ComponentEvents{0x1e, 77}));
    EXPECT_EQ(m_manager->FindComponentEvents(*six), (ComponentEvents{0x1e, -1}));
    // A new sub-index given a parameter only: mask 0, nothing offered.
    m_manager->SetComponentEvents(LayerId(), 40, 40, 0x7fff, 9, true);
    EXPECT_EQ(m_manager->FindComponentEvents(*Dynamic(40)), (ComponentEvents{0, 9}));
    // Overrides outlive a replaced child of the same sub-index.
    EXPECT_EQ(m_manager->FindComponentEvents(*Dynamic(5)), (ComponentEvents{0x1e, 77}));
    // last < first changes nothing.
    m_manager->SetComponentEvents(LayerId(), 30, 29, 1, 1, false);
    EXPECT_EQ(m_manager->FindComponentEvents(*Dynamic(30)), (ComponentEvents{0, -1}));
}

TEST_F(ComponentEventsTest, TheComponentItselfTakesTheOtherHalfFromItsDefinition)
{
    const kor::shared_ptr<Component> c = Root(1);
    c->m_events = 0x806;
    c->m_targetParam = 12;
    EXPECT_EQ(m_manager->FindComponentEvents(*c), (ComponentEvents{0x806, 12}));
    m_manager->SetComponentEvents(c->GetPackedId(), -1, -1, 0, 5, true);
    EXPECT_EQ(m_manager->FindComponentEvents(*c), (ComponentEvents{0x806, 5}));
    m_manager->SetComponentEvents(c->GetPackedId(), -1, -1, 0x10, 0, false);
    EXPECT_EQ(m_manager->FindComponentEvents(*c), (ComponentEvents{0x10, 5}));
    // Stored for a component that does not exist (yet): default's other half.
    m_manager->SetComponentEvents(kEventsInterface << 16 | 9, -1, -1, 0, 3, true);
    // A definition record of {0, -1} answers the default record.
    Root(0)->m_events = 0;
    EXPECT_EQ(m_manager->FindComponentEvents(*Root(0)), (ComponentEvents{0, -1}));
    // The option cursor and target text read the override.
    c->m_data.m_optionCursors = {0, 44};
    GiveHook(*c, 1);  // a component with hooks and no hook 38 asks the mask
    EXPECT_EQ(m_manager->GetOptionCursor(*c, 1), -1);  // bit 2 is no longer set
    m_manager->SetComponentEvents(c->GetPackedId(), -1, -1, 0x4, 0, false);
    EXPECT_EQ(m_manager->GetOptionCursor(*c, 1), 44);
}

TEST_F(ComponentEventsTest, ClosingAnInterfaceDropsItsOverridesOnly)
{
    m_manager->SetComponentEvents(LayerId(), 0, 3, 2, 0, false);
    m_manager->SetComponentEvents(LayerId() | 1, -1, -1, 2, 0, false);
    m_manager->SetComponentEvents(kOtherInterface << 16, -1, -1, 4, 0, false);
    m_manager->ClearInterfaceEvents(kEventsInterface);
    EXPECT_EQ(m_manager->FindComponentEvents(*Dynamic(1)), (ComponentEvents{0, -1}));
    const kor::shared_ptr<Interface>& other = m_manager->GetInterfaceList().GetInterface(kOtherInterface, false);
    ASSERT_TRUE(other && other->GetComponent(0));
    EXPECT_EQ(m_manager->FindComponentEvents(*other->GetComponent(0)).mask, 4);
}

// Keys compare as unsigned: an interface above 0x7fff (negative packed ids) clears its own keys.
TEST_F(ComponentEventsTest, HighInterfaceIdsClearByUnsignedKeys)
{
    ComponentEventTable table;
    InterfaceRegistry& list = m_manager->GetInterfaceList();
    table.Set(list, static_cast<std::int32_t>(0xfffe0001u), 0, 0, 8, 0, false);
    table.Set(list, static_cast<std::int32_t>(0xfffe0002u), 0, 0, 8, 0, false);
    table.Set(list, 0x7ffe0001, 0, 0, 8, 0, false);
    table.ClearInterface(0xfffe);
    EXPECT_EQ(table.Size(), 1u);
    table.ClearInterface(-2);  // no interface has a negative id
    EXPECT_EQ(table.Size(), 1u);
    // A range up to the largest sub-index ends.
    table.Set(list, 5, std::numeric_limits<std::int32_t>::max() - 1, std::numeric_limits<std::int32_t>::max(), 1,
              0, false);
    EXPECT_EQ(table.Size(), 2u);
}

}  // namespace
}  // namespace kor::ui
