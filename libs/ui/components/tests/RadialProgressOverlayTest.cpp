#include "ui/components/RadialProgressOverlay.h"

#include "core/io/ByteReader.h"
#include "ui/components/DrawContext.h"
#include "ui/components/StyleKeys.h"
#include "ui/components/Stylesheet.h"
#include "ui/components/testing/RecordingInterfaceCanvas.h"
#include "ui/components/testing/ValueWidgetRecords.h"
#include "ui/components/testing/WidgetFakes.h"

#include <gtest/gtest.h>

#include <vector>

namespace kor::ui {
namespace {

using Kind = testing::RecordingSpriteCanvas::Kind;
constexpr std::int32_t kOne = 1048576;  // texture coordinate 1.0 in 12.20

// A 100 x 60 overlay at (10, 20) over a ready mask whose rectangle is the whole texture: centre
// (60, 50), half sizes 50 and 30.
class RadialOverlayTest : public ::testing::Test {
protected:
    RadialOverlayTest()
    {
        m_overlay.m_width = 100;
        m_overlay.m_height = 60;
        m_overlay.m_colour = 0x102030;
        m_overlay.m_alpha = 200;
        m_overlay.m_mask.spriteId = 5;
        m_context.canvas = &m_canvas;
        m_context.sprites = &m_sprites;
    }

    void DrawAt(std::int32_t valueMs, std::uint8_t flags)
    {
        ASSERT_TRUE(m_overlay.Set(0, 1000, flags));
        ASSERT_TRUE(m_overlay.SetValue(valueMs));
        Draw(0);
    }
    void Draw(float seconds)
    {
        m_canvas.polygons.clear();
        m_canvas.sprites.calls.clear();
        m_overlay.Draw(&m_context, 10, 20, seconds);
    }
    // The rectangles drawn, as {x, y, width, height, u0, v0, u1, v1}.
    std::vector<std::vector<float>> Rectangles() const
    {
        std::vector<std::vector<float>> out;
        for (const auto& c : m_canvas.sprites.calls) {
            EXPECT_EQ(c.kind, Kind::Stretched);
            EXPECT_EQ(c.colour, 0x102030c8u);
            out.push_back({c.x, c.y, c.width, c.height, c.u0, c.v0, c.u1, c.v1});
        }
        return out;
    }
    std::vector<std::int32_t> Polygon() const
    {
        if (m_canvas.polygons.size() != 1)
            return {};
        const auto& polygon = m_canvas.polygons[0];
        EXPECT_EQ(polygon.indices, (std::vector<std::int32_t>{0, 1, 2, 1, 3, 2}));
        EXPECT_EQ(polygon.colour, 0x102030c8u);
        EXPECT_EQ(polygon.texture, &m_sprites.texel);
        return polygon.vertices;
    }

    RadialProgressOverlay m_overlay;
    testing::RecordingInterfaceCanvas m_canvas;
    testing::ReadySpriteRequester m_sprites;
    DrawContext m_context;
};

TEST_F(RadialOverlayTest, SweepVerticesAndQuarters)
{
    const std::int32_t half = kOne / 2;
    struct Case {
        std::int32_t valueMs;
        std::uint8_t flags;
        std::vector<std::int32_t> polygon;
        std::vector<std::vector<float>> rectangles;
    };
    const Case cases[] = {
        // 0.3: octant 2, fraction 0.4, from 40 % down the lower right side through the corner to the
        // bottom centre; the bottom-left and top-left quarters as rectangles.
        {300,
         0,
         {110, 62, kOne, 734003, 110, 80, kOne, kOne, 60, 50, half, half, 60, 80, half, kOne},
         {{10, 50, 50, 30, 0, 0.5f, 0.5f, 1}, {10, 20, 50, 30, 0, 0, 0.5f, 0.5f}}},
        // 0.5: exactly the left half, the bottom-left quarter as the polygon.
        {500, 0, {60, 80, half, kOne, 10, 80, 0, kOne, 60, 50, half, half, 10, 50, 0, half}, {{10, 20, 50, 30, 0, 0, 0.5f, 0.5f}}},
        // 0.8: octant 6 (fraction 0.4): V3 is the top-left corner, no rectangle left.
        {800, 0, {10, 38, 0, 314572, 10, 20, 0, 0, 60, 50, half, half, 60, 20, half, 0}, {}},
        // 0.1: octant 0 (fraction 0.8), V3 the right centre, three quarters as rectangles.
        {100,
         0,
         {100, 20, 943718, 0, 110, 20, kOne, 0, 60, 50, half, half, 110, 50, kOne, half},
         {{60, 50, 50, 30, 0.5f, 0.5f, 1, 1}, {10, 50, 50, 30, 0, 0.5f, 0.5f, 1}, {10, 20, 50, 30, 0, 0, 0.5f, 0.5f}}},
        // 0.2: octant 1 (odd): V3 is the centre. The single-precision fraction lies just above 0.6,
        // so 30 x -0.4 truncates to -11.
        {200, 0, {110, 39, kOne, 314572, 110, 50, kOne, half, 60, 50, half, half, 60, 50, half, half},
         {{60, 50, 50, 30, 0.5f, 0.5f, 1, 1}, {10, 50, 50, 30, 0, 0.5f, 0.5f, 1}, {10, 20, 50, 30, 0, 0, 0.5f, 0.5f}}},
        // Mirrored horizontally the sweep runs counter-clockwise: it starts on the left side and the
        // quarters left are on the right. Box and texture mirror together, so the picture does not.
        {300,
         RadialProgressOverlay::kMirrorHorizontal,
         {10, 62, 0, 734003, 10, 80, 0, kOne, 60, 50, half, half, 60, 80, half, kOne},
         {{60, 50, 50, 30, 0.5f, 0.5f, 1, 1}, {60, 20, 50, 30, 0.5f, 0, 1, 0.5f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.valueMs);
        SCOPED_TRACE(int{c.flags});
        DrawAt(c.valueMs, c.flags);
        EXPECT_EQ(Polygon(), c.polygon);
        EXPECT_EQ(Rectangles(), c.rectangles);
    }
}

TEST_F(RadialOverlayTest, WholeMaskOrNothing)
{
    // p = 0: the whole mask in one draw; a mirror flips box and texture together, so the picture stays.
    DrawAt(0, 0);
    EXPECT_TRUE(m_canvas.polygons.empty());
    EXPECT_EQ(Rectangles(), (std::vector<std::vector<float>>{{10, 20, 100, 60, 0, 0, 1, 1}}));
    DrawAt(0, RadialProgressOverlay::kMirrorVertical);
    EXPECT_EQ(Rectangles(), (std::vector<std::vector<float>>{{10, 20, 100, 60, 0, 0, 1, 1}}));
    // Reverse: the finished sweep shows the whole mask, the fresh one nothing.
    DrawAt(1000, RadialProgressOverlay::kReverse);
    EXPECT_EQ(Rectangles().size(), 1u);
    DrawAt(0, RadialProgressOverlay::kReverse);
    EXPECT_TRUE(Rectangles().empty());
    EXPECT_TRUE(m_canvas.polygons.empty());
    // Start = end: progress 1, nothing.
    ASSERT_TRUE(m_overlay.Set(400, 400, 0));
    EXPECT_EQ(m_overlay.GetProgress(), 1.0f);
    Draw(0);
    EXPECT_TRUE(Rectangles().empty());
    // No mask, alpha 0 or a canvas-less context: nothing, the timer still runs.
    const auto nothingDrawn = [&](auto change) {
        RadialProgressOverlay overlay;
        overlay.m_width = 100;
        overlay.m_height = 60;
        overlay.m_mask.spriteId = 5;
        change(overlay);
        ASSERT_TRUE(overlay.Start(1000, 0));
        overlay.Draw(&m_context, 0, 0, 0.25f);
        EXPECT_TRUE(m_canvas.sprites.calls.empty());
        EXPECT_FLOAT_EQ(overlay.m_currentTime, 0.25f);
    };
    m_canvas.sprites.calls.clear();
    nothingDrawn([](RadialProgressOverlay& o) { o.m_alpha = 0; });
    nothingDrawn([](RadialProgressOverlay& o) { o.m_mask.spriteId = 0; });
    nothingDrawn([](RadialProgressOverlay& o) { o.m_mask.spriteId = -1; });
}

TEST_F(RadialOverlayTest, TimerAndScriptCalls)
{
    // Start 2000 ms on a start value of 0: after 1 s of frames the value is 1.0 and the progress 0.5.
    ASSERT_TRUE(m_overlay.Start(2000, RadialProgressOverlay::kReverse | 0x30));
    EXPECT_EQ(m_overlay.m_overlayFlags, RadialProgressOverlay::kAutoTimer | RadialProgressOverlay::kReverse);
    EXPECT_TRUE(m_overlay.m_valueChanged);
    for (int i = 0; i < 10; ++i) {
        m_overlay.m_valueChanged = false;
        Draw(0.1f);
        EXPECT_TRUE(m_overlay.m_valueChanged);
    }
    EXPECT_NEAR(m_overlay.m_currentTime, 1.0f, 1e-5f);
    EXPECT_NEAR(m_overlay.GetProgress(), 0.5f, 1e-5f);
    EXPECT_EQ(m_overlay.GetProgress10000(), 5000);
    // The timer stops at the end and raises nothing more.
    Draw(5.0f);
    EXPECT_EQ(m_overlay.m_currentTime, 2.0f);
    EXPECT_EQ(m_overlay.GetValueMs(), 2000);
    m_overlay.m_valueChanged = false;
    Draw(0.1f);
    EXPECT_FALSE(m_overlay.m_valueChanged);
    // A non-finite frame time leaves the value as it was.
    ASSERT_TRUE(m_overlay.Start(2000, 0));
    Draw(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(m_overlay.m_currentTime, 0.0f);

    // Refusals leave everything as it was.
    ASSERT_TRUE(m_overlay.Set(1000, 3000, 0));
    m_overlay.m_valueChanged = false;
    EXPECT_FALSE(m_overlay.Set(2000, 1000, 0));
    EXPECT_FALSE(m_overlay.Start(-1, 0));
    EXPECT_FALSE(m_overlay.SetValue(999));
    EXPECT_FALSE(m_overlay.SetValue(3001));
    EXPECT_EQ(m_overlay.GetStartMs(), 1000);
    EXPECT_EQ(m_overlay.GetEndMs(), 3000);
    EXPECT_EQ(m_overlay.GetValueMs(), 1000);
    EXPECT_FALSE(m_overlay.m_valueChanged);
    // The same value is accepted without a change; a new one raises it.
    EXPECT_TRUE(m_overlay.SetValue(1000));
    EXPECT_FALSE(m_overlay.m_valueChanged);
    EXPECT_TRUE(m_overlay.SetValue(2500));
    EXPECT_TRUE(m_overlay.m_valueChanged);
    EXPECT_EQ(m_overlay.GetProgress10000(), 7500);
}

TEST_F(RadialOverlayTest, ValueBelowAKeptStartShowsTheWholeMask)
{
    // Start keeps the start time: here 1 s with the value running from 0, so the raw progress is
    // below 0 until the value passes 1 s. It counts as 0 (the whole mask), never an octant outside
    // the sweep's points.
    ASSERT_TRUE(m_overlay.Set(1000, 3000, 0));
    ASSERT_TRUE(m_overlay.Start(2000, 0));
    EXPECT_EQ(m_overlay.GetProgress(), 0.0f);
    Draw(0.5f);
    EXPECT_TRUE(m_canvas.polygons.empty());
    EXPECT_EQ(Rectangles(), (std::vector<std::vector<float>>{{10, 20, 100, 60, 0, 0, 1, 1}}));
    // Reversed it shows nothing.
    ASSERT_TRUE(m_overlay.Start(2000, RadialProgressOverlay::kReverse));
    Draw(0.5f);
    EXPECT_TRUE(m_canvas.sprites.calls.empty());
    EXPECT_TRUE(m_canvas.polygons.empty());
}

TEST(RadialOverlayRecordTest, DecodeStyleAndCreator)
{
    const auto bytes = testing::WriteRadialOverlayRecord(
        {.transparency = 55, .colour = 0x405060, .mask = {.spriteId = 9, .tint = 0xff0000, .edges = {1, 2, 3, 4}}});
    io::ByteReader reader(bytes.data(), bytes.size());
    RadialProgressOverlay overlay;
    overlay.Decode(reader, 6);
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_EQ(overlay.m_alpha, 200);
    EXPECT_EQ(overlay.m_colour, 0x405060u);
    EXPECT_EQ(overlay.m_mask.spriteId, 9);
    EXPECT_EQ(overlay.m_mask.tint, 0xff0000u);
    EXPECT_EQ(overlay.m_mask.edges[3], 4);

    // Style: alpha, colour, then each flag key sets its bit on 1 and clears it otherwise; absent keys
    // leave their bits.
    const auto hash = [](std::int32_t k) { return StyleKeyHashes[style_key::kRadialProgressOverlay + k]; };
    overlay.m_overlayFlags = RadialProgressOverlay::kReverse | RadialProgressOverlay::kMirrorVertical;
    Stylesheet sheet(1, -1,
                     {{hash(0), 0x112233}, {hash(1), 77}, {hash(2), 1}, {hash(3), 0}, {hash(6), 12}});
    overlay.ApplyStyle(sheet);
    EXPECT_EQ(overlay.m_colour, 0x112233u);
    EXPECT_EQ(overlay.m_alpha, 77);
    EXPECT_EQ(overlay.m_overlayFlags, RadialProgressOverlay::kAutoTimer | RadialProgressOverlay::kMirrorVertical);
    EXPECT_EQ(overlay.m_mask.spriteId, 12);

    const auto created = CreateRadialProgressOverlay({});
    EXPECT_EQ(created->GetType(), RadialProgressOverlay::kTypeCode);
    EXPECT_NE(created->m_flags & Component::kFlagPassThrough, 0);
}

}  // namespace
}  // namespace kor::ui
