/*
 * Pins down the integer arithmetic that turns size modes, position modes and anchors into pixels.
 * The first two tests call the resolve functions directly from tables; the others set modes on a
 * toy component and read back its size, position or anchor. Scaled values are in units of 1/16384,
 * so 8192 is one half. Rounding and wrapping at the edges are part of what is checked.
 */
#include "ui/components/ComponentEnums.h"

#include "ui/components/testing/RecordingAssertHandler.h"
#include "ui/components/testing/ToyComponents.h"

#include <gtest/gtest.h>

namespace kor::ui {
namespace {

using testing::ToyComponent;

TEST(LayoutArithmeticTest, SizeModes)
{
    struct Case {
        std::uint8_t mode;
        std::int32_t value;
        std::int32_t parent;
        std::int32_t expected;
    };
    // Mode 2 is value times parent shifted right by 14: 8192 * 101 gives 50, and -1 * 3 gives -1
    // because the shift rounds down. In the last case the product wraps to its low 32 bits,
    // 0xfffffffc, which is -4.
    const Case cases[] = {
        {0, 37, 500, 37},        {1, 20, 500, 480},     {2, 16384, 777, 777}, {2, 8192, 101, 50},
        {2, -1, 3, -1},          {4, 99, 500, 0},       {2, 0x7fffffff, 4, static_cast<std::int32_t>(0xfffffffcu) >> 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << int{c.mode} << " value " << c.value);
        EXPECT_EQ(ResolveSizeMode(c.mode, c.value, c.parent), c.expected);
    }
}

TEST(LayoutArithmeticTest, PositionModes)
{
    struct Case {
        std::uint8_t mode;
        std::int32_t value;
        std::int32_t size;
        std::int32_t parent;
        std::int32_t expected;
    };
    // Mode 1 centres with a division that rounds toward zero: (20 - 11) / 2 = 4, and (20 - 21) / 2
    // = 0. Mode 4 adds the scaled value to the centre, 45 + 50 = 95; mode 5 counts it from the far
    // edge, 100 - 10 - 50 = 40.
    const Case cases[] = {
        {0, 7, 10, 100, 7},    {1, 0, 11, 20, 4},    {1, 3, 11, 20, 7},    {2, 5, 10, 100, 85},
        {3, 8192, 10, 100, 50}, {4, 8192, 10, 100, 95}, {5, 8192, 10, 100, 40}, {1, 0, 21, 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << int{c.mode} << " value " << c.value);
        EXPECT_EQ(ResolvePositionMode(c.mode, c.value, c.size, c.parent), c.expected);
    }
}

TEST(LayoutArithmeticTest, AspectAndMargins)
{
    ToyComponent c(1, 0);
    c.m_widthMode = 4;
    c.m_heightMode = 0;
    c.m_heightValue = 90;
    c.m_aspectWidth = 16;
    c.m_aspectHeight = 9;
    // The width follows from the height here: 90 * 16 / 9 = 160.
    EXPECT_TRUE(c.ResolveSize(1000, 1000, {}));
    EXPECT_EQ(c.m_width, 160);
    EXPECT_EQ(c.m_height, 90);
    EXPECT_FALSE(c.ResolveSize(1000, 1000, {}));  // the same arguments again: nothing changed

    c.m_heightMode = 4;
    // With both axes set to follow the other, neither has a size to start from, so both become 0.
    c.ResolveSize(1000, 1000, {});
    EXPECT_EQ(c.m_width, 0);
    EXPECT_EQ(c.m_height, 0);

    // An aspect value of 0 gives 0 on the aspect axis, no division.
    c.m_widthMode = 0;
    c.m_widthValue = 50;
    c.m_aspectWidth = 0;
    c.ResolveSize(1000, 1000, {});
    EXPECT_EQ(c.m_width, 50);
    EXPECT_EQ(c.m_height, 0);

    ToyComponent m(1, 0);
    m.m_widthValue = 100;
    m.m_heightValue = 100;
    m.m_subtractParentMargins = true;
    const ContentMargins margins{5, 6, 7, 8};
    m.ResolveSize(500, 500, margins);
    // The width loses 5 + 7 and the height 6 + 8, so the margins alternate between the axes.
    EXPECT_EQ(m.m_width, 88);
    EXPECT_EQ(m.m_height, 86);
}

TEST(LayoutArithmeticTest, ModesOutsideTheirTablesAreReportedOnceAndActAsModeZero)
{
    testing::RecordingAssertHandler handler;
    ToyComponent c(1, 0);
    c.m_widthMode = 3;  // the size script command can pass 3
    c.m_widthValue = 40;
    c.m_heightValue = 10;
    c.m_xMode = 9;
    c.m_x = 12;
    for (int i = 0; i < 3; ++i) {
        c.ResolveSize(200, 200, {});
        c.ResolvePosition(200, 200);
    }
    EXPECT_EQ(c.m_width, 40);
    EXPECT_EQ(c.m_layoutX, 12);
    // Three passes give two reports, one for the width mode and one for the x mode, so each is
    // remembered separately.
    ASSERT_EQ(handler.m_reports.size(), 2u);
    EXPECT_EQ(handler.m_reports[0].file, "libs/ui/components/ComponentEnums");
    EXPECT_EQ(handler.m_reports[0].line, 19);
    EXPECT_EQ(handler.m_reports[1].line, 40);
    EXPECT_EQ(handler.m_reports[0].message, "");

    ToyComponent other(1, 0);
    other.m_heightMode = 200;
    other.ResolveSize(10, 10, {});
    EXPECT_EQ(handler.m_reports.size(), 3u);  // once per component
}

TEST(LayoutArithmeticTest, Anchors)
{
    struct Case {
        std::uint8_t mode;
        std::int32_t offset;
        float fraction;
    };
    // value 8192 (one half), size 30
    const Case cases[] = {{0, 8192, 0.0f}, {1, -15, 0.5f}, {2, -30, 1.0f}, {3, 0, 0.5f},
                          {4, -15, 0.5f},  {5, -30, 0.5f}, {6, 0, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << int{c.mode});
        ToyComponent t(1, 0);
        t.m_xMode = c.mode;
        t.m_yMode = c.mode;
        t.m_x = 8192;
        t.m_y = 8192;
        t.m_width = 30;
        t.m_height = 30;
        const Anchor anchor = t.GetAnchor();
        EXPECT_EQ(anchor.offsetX, c.offset);
        EXPECT_EQ(anchor.offsetY, c.offset);
        EXPECT_FLOAT_EQ(anchor.fractionX, c.fraction);
        EXPECT_FLOAT_EQ(anchor.fractionY, c.fraction);
    }
    // Mode 1 ignores the value.
    ToyComponent t(1, 0);
    t.m_xMode = 1;
    t.m_x = 30;
    t.m_width = 11;
    // -11 / 2 rounds toward zero to -5, where a right shift would give -6.
    EXPECT_EQ(t.GetAnchor().offsetX, -5);
}

}  // namespace
}  // namespace kor::ui
