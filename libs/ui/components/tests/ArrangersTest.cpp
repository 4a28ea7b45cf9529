/*
 * Pins the layout arithmetic of Panel and Grid, the byte order of their decoded fields, and their
 * registration with the component factory. The layout tests set the container's size, add
 * rectangles with chosen size modes, run Relayout and compare the resolved boxes. Containers are
 * built with a null host, so the tests call Relayout themselves.
 */
#include "ui/components/Arrangers.h"

#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/Shapes.h"

#include <gtest/gtest.h>

#include <vector>

namespace kor::ui {
namespace {

struct Box {
    std::int32_t x, y, width, height;
    bool operator==(const Box&) const = default;
};

// gtest finds this through argument-dependent lookup, so a failed comparison prints boxes in
// readable form instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Box& b)
{
    return out << "(" << b.x << ", " << b.y << ") " << b.width << " x " << b.height;
}

Box BoxOf(const Component& c)
{
    return {c.m_layoutX, c.m_layoutY, c.m_width, c.m_height};
}

// Sets modes and values only; the resolved m_width and m_height come from the container's
// Relayout. The returned handle lets the test read them afterwards.
kor::shared_ptr<Component> AddSizedChild(LayerBase& container, std::uint8_t widthMode, std::int32_t widthValue,
                                         std::uint8_t heightMode, std::int32_t heightValue)
{
    auto child = kor::MakeShared<Rectangle>();
    child->m_widthMode = widthMode;
    child->m_widthValue = widthValue;
    child->m_heightMode = heightMode;
    child->m_heightValue = heightValue;
    container.AddStaticChild(ChildEntry{0, child});
    return child;
}

// Two gaps of 10 leave 200 - 20 = 180 of the height, which three equal shares split into 60 each.
// The tops are then 0, 60 + 10 = 70 and 140. Width mode 0 with value 0 takes the panel's full 100.
TEST(PanelTest, VerticalFractionsShareTheFreeHeight)
{
    Panel panel(nullptr);
    panel.m_width = 100;
    panel.m_height = 200;
    panel.m_spacing = 10;
    std::vector<kor::shared_ptr<Component>> children;
    for (int i = 0; i < 3; ++i)
        children.push_back(AddSizedChild(panel, 0, 0, 2, 16384));
    EXPECT_TRUE(panel.IsRelayoutDue());  // adding children marked it
    ASSERT_TRUE(panel.Relayout(false));
    EXPECT_FALSE(panel.IsRelayoutDue());
    // With nothing due, an unforced pass reports false. Passing true, as the later tests do, runs
    // it regardless.
    EXPECT_FALSE(panel.Relayout(false));
    EXPECT_EQ(BoxOf(*children[0]), (Box{0, 0, 100, 60}));
    EXPECT_EQ(BoxOf(*children[1]), (Box{0, 70, 100, 60}));
    EXPECT_EQ(BoxOf(*children[2]), (Box{0, 140, 100, 60}));
}

TEST(PanelTest, HorizontalFixedAndAspect)
{
    Panel panel(nullptr);
    panel.m_isVertical = false;
    panel.m_width = 200;
    panel.m_height = 40;
    const auto fixed = AddSizedChild(panel, 0, 50, 0, 0);    // height fills
    const auto rest = AddSizedChild(panel, 1, 0, 0, 20);     // the free width
    const auto aspect = AddSizedChild(panel, 0, 30, 4, 0);   // height from width
    aspect->m_aspectWidth = 3;
    aspect->m_aspectHeight = 2;
    ASSERT_TRUE(panel.Relayout(true));
    EXPECT_EQ(BoxOf(*fixed), (Box{0, 0, 50, 40}));
    // The free width is 200 - 50 - 30 = 120, so the last child starts at 50 + 120 = 170. Its
    // height follows from its width as 30 * 2 / 3 = 20.
    EXPECT_EQ(BoxOf(*rest), (Box{50, 0, 120, 20}));
    EXPECT_EQ(BoxOf(*aspect), (Box{170, 0, 30, 20}));

    // An aspect value of 0 gives 0, not a division by zero.
    aspect->m_aspectWidth = 0;
    // The aspect field was written directly after a finished pass, so the pass is forced.
    ASSERT_TRUE(panel.Relayout(true));
    EXPECT_EQ(aspect->m_height, 0);
}

// Two by two cells on 100 x 100 are 50 x 50 each and fill row by row. The fifth child finds no
// cell left and is placed at the origin over the others.
TEST(GridTest, CountedCellsAndAFullGrid)
{
    Grid grid(nullptr);
    grid.m_width = 100;
    grid.m_height = 100;
    grid.m_cellsX = 2;
    grid.m_cellsY = 2;
    std::vector<kor::shared_ptr<Component>> children;
    for (int i = 0; i < 5; ++i)
        children.push_back(AddSizedChild(grid, 1, 0, 1, 0));
    ASSERT_TRUE(grid.Relayout(true));
    EXPECT_EQ(BoxOf(*children[0]), (Box{0, 0, 50, 50}));
    EXPECT_EQ(BoxOf(*children[1]), (Box{50, 0, 50, 50}));
    EXPECT_EQ(BoxOf(*children[2]), (Box{0, 50, 50, 50}));
    EXPECT_EQ(BoxOf(*children[3]), (Box{50, 50, 50, 50}));
    EXPECT_EQ(BoxOf(*children[4]), (Box{0, 0, 100, 100}));
}

// Each column takes 30 + 5 = 35, so a width of 100 holds two and a height of 40 holds one row. The
// second cell starts at 17 + 35 = 52.
TEST(GridTest, FixedCellsAreCentred)
{
    Grid grid(nullptr);
    grid.m_width = 100;
    grid.m_height = 40;
    grid.m_spacing = 5;
    grid.m_cellsX = 30;
    grid.m_cellsY = 30;
    grid.m_fixedCellSize = true;
    const auto first = AddSizedChild(grid, 1, 0, 1, 0);
    const auto second = AddSizedChild(grid, 1, 0, 1, 0);
    const auto aspect = AddSizedChild(grid, 0, 10, 4, 0);
    aspect->m_aspectWidth = 0;
    ASSERT_TRUE(grid.Relayout(true));
    // 2 columns of 30 + 5, one row: offset (5 + 100 - 70) / 2 = 17, (5 + 40 - 35) / 2 = 5.
    EXPECT_EQ(BoxOf(*first), (Box{17, 5, 30, 30}));
    EXPECT_EQ(BoxOf(*second), (Box{52, 5, 30, 30}));
    EXPECT_EQ(BoxOf(*aspect), (Box{0, 0, 100, 100}));  // the one row is full

    // Cell values below 1 become 1 x 1.
    grid.m_cellsX = 0;
    ASSERT_TRUE(grid.Relayout(true));
    // Relayout writes the corrected values back. Only m_cellsX was set to 0, yet m_cellsY drops
    // from 30 to 1 as well: one value below 1 resets the pair.
    EXPECT_EQ(grid.m_cellsX, 1);
    EXPECT_EQ(grid.m_cellsY, 1);
}

// The grid's and the panel's records lie back to back and are read through one reader, so a field
// too many or too few in the grid would shift the panel's values. Zero bytes remaining at the end
// shows that both took exactly their share.
TEST(GridTest, DecodeStyleAndRegistration)
{
    io::ByteWriter writer;
    writer.WriteUInt16(300);
    writer.WriteUInt16(400);
    writer.WriteUInt8(6);
    writer.WriteUInt16(3);
    writer.WriteUInt16(4);
    writer.WriteUInt8(1);
    writer.WriteUInt16(0);  // panel: scroll sizes
    writer.WriteUInt16(0);
    writer.WriteUInt8(0);   // horizontal
    writer.WriteUInt8(9);
    const auto span = writer.Written();
    io::ByteReader reader(span.data(), span.size());
    Grid grid(nullptr);
    grid.Decode(reader, 0);
    EXPECT_EQ(grid.GetScrollWidth(), 300);
    EXPECT_EQ(grid.m_spacing, 6);
    EXPECT_EQ(grid.m_cellsX, 3);
    EXPECT_EQ(grid.m_cellsY, 4);
    EXPECT_TRUE(grid.m_fixedCellSize);
    Panel panel(nullptr);
    panel.Decode(reader, 0);
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_FALSE(panel.m_isVertical);
    EXPECT_EQ(panel.m_spacing, 9);

    // Registering returns the creator it replaces. Putting null in first ensures that the classes
    // made below come from RegisterArrangerClasses, and the old creators are put back at the end
    // because the table is shared with other tests.
    const ComponentCreator before[2] = {RegisterComponentClass(11, nullptr), RegisterComponentClass(15, nullptr)};
    RegisterArrangerClasses();
    EXPECT_EQ(CreateComponent({}, 11, 0)->GetType(), Panel::kTypeCode);
    EXPECT_EQ(CreateComponent({}, 15, 0)->GetType(), Grid::kTypeCode);
    RegisterComponentClass(11, before[0]);
    RegisterComponentClass(15, before[1]);
}

}  // namespace
}  // namespace kor::ui
