// Value widgets drawn by the 2-D renderer on the real renderer (Mesa under Xvfb) through the
// interface canvas and read back. The radial progress overlay is compared pixel by pixel with a
// coverage test written from the sweep's definition: a point shows when the place where the ray from
// the centre through it meets the box outline lies at or past the progress, measured clockwise from
// twelve o'clock, linear along the outline (each eighth of the progress is half a side). The radio
// group's buttons are compared with the cells of its grid; the page header's tabs with its tab row,
// the carousel in the middle of a slide with its page boxes, the dragged slider's thumb with the
// dragged value's place.
#include "graphics/ui/gui/InterfaceOwner.h"
#include "graphics/ui/gui/testing/OGL/GuiFrameCapture.h"
#include "hal/render/GLEnums.h"
#include "hal/render/RenderContext.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/testing/OGL/GLTestDevice.h"
#include "hal/render/testing/OGL/TestPictures.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "ui/GuiInterfaceCanvas.h"
#include "ui/components/DrawContext.h"
#include "ui/components/InterfaceHost.h"
#include "ui/components/PagedCarousel.h"
#include "ui/components/PagedLayer.h"
#include "ui/components/RadialProgressOverlay.h"
#include "ui/components/RadioGroup.h"
#include "ui/components/Slider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace kor::ui {
namespace {

using render::testing::Picture;

// Every sprite is the one white texture, its whole rectangle.
class WhiteMaskSprites final : public SpriteRequester {
public:
    explicit WhiteMaskSprites(render::Texture_OGL* texture) : m_texture(texture) {}
    kor::shared_ptr<graphics::Sprite> RequestSprite(std::uint64_t, std::int32_t) override
    {
        return kor::shared_ptr<graphics::Sprite>(kor::MakeShared<int>(0), reinterpret_cast<graphics::Sprite*>(&m_tag));
    }
    bool IsSpriteReady(const kor::shared_ptr<graphics::Sprite>&) const override { return true; }
    bool GetSpriteImage(const kor::shared_ptr<graphics::Sprite>&, SpriteTexture& texture,
                        float (&rect)[4]) const override
    {
        texture = {m_texture, 4, 4};
        rect[0] = 0;
        rect[1] = 0;
        rect[2] = 1;
        rect[3] = 1;
        return true;
    }

private:
    render::Texture_OGL* m_texture;
    int m_tag = 0;
};

// Labels are not drawn here.
class NoLabels final : public InterfaceTextDrawer {
public:
    bool IsFontReady(std::int32_t) const override { return true; }
    void DrawTextInBox(const TextStyle&, std::string_view, std::uint32_t, std::int32_t, std::int32_t, std::int32_t,
                       std::int32_t, std::optional<std::int32_t>) override
    {
    }
};

// Where along the outline, from 0 at twelve o'clock clockwise to 1, the ray from the centre through
// (dx, dy) ends; hw, hh the half sizes, y downward.
double OutlinePosition(double dx, double dy, double hw, double hh)
{
    const double s = std::max(std::fabs(dx) / hw, std::fabs(dy) / hh);
    const double x = dx / (s * hw), y = dy / (s * hh);
    if (y <= -1 + 1e-12 && x >= 0)
        return x / 8;
    if (x >= 1 - 1e-12)
        return 0.125 + (y + 1) / 8;
    if (y >= 1 - 1e-12)
        return 0.375 + (1 - x) / 8;
    if (x <= -1 + 1e-12)
        return 0.625 + (1 - y) / 8;
    return 0.875 + (x + 1) / 8;
}

// Draws every listed child as a white box of its laid-out size through the canvas (cut by its clip).
class FillingHost final : public InterfaceHost {
public:
    void DrawMountedInterface(std::int32_t, std::int32_t, std::int32_t, const Clip&, float) override {}
    void DrawComponents(const std::vector<ChildEntry>& list, std::int32_t x, std::int32_t y, const Clip&,
                        float) override
    {
        for (const ChildEntry& entry : list) {
            const Component& c = *entry.component;
            canvas->FillRect(x + c.m_layoutX, y + c.m_layoutY, c.m_width, c.m_height, 0xffffffff, 1);
        }
    }
    void LayoutContainerContent(LayerBase&, bool) override {}

    InterfaceCanvas* canvas = nullptr;
};

class RadialOverlayPixelsTest : public render::GLCachesTestDevice {
protected:
    Picture DrawOne(Component& overlay, std::int32_t x, std::int32_t y, FillingHost* host = nullptr)
    {
        kor::shared_ptr<render::Texture_OGL> white;
        m_context->WaitIdle([&](render::RenderContext&) {
            white = kor::MakeShared<render::Texture_OGL>(render::kTexture2D);
            render::TextureDesc desc;
            desc.width = 4;
            desc.height = 4;
            desc.format = render::TextureFormat_RGBA8;
            desc.mipLevels = 1;
            desc.maxLevelCount = 1;
            const std::vector<std::uint8_t> pixels(64, 0xff);
            EXPECT_TRUE(white->Create(desc, pixels.data(), pixels.size()));
        });
        const Picture picture =
            graphics::testing::DrawGuiFrame(*m_context, kWidth, kHeight, [&](graphics::InterfaceOwner& owner) {
                owner.SetClipRect(0, 0, kWidth, kHeight, true);  // polygons are clip-tested
                GuiInterfaceCanvas canvas(owner);
                if (host)
                    host->canvas = &canvas;
                WhiteMaskSprites sprites(white.Get());
                DrawContext context;
                context.canvas = &canvas;
                context.sprites = &sprites;
                NoLabels labels;
                context.text = &labels;
                overlay.Draw(&context, x, y, 0.0f);
            });
        m_context->WaitIdle([&](render::RenderContext&) { white = {}; });
        return picture;
    }
};

TEST_F(RadialOverlayPixelsTest, SweepCoversWhatTheOutlineTestSays)
{
    if (!m_window)
        return;
    constexpr std::int32_t kX = 12, kY = 4, kSize = 40;
    for (const std::int32_t valueMs : {300, 500, 800}) {
        SCOPED_TRACE(valueMs);
        RadialProgressOverlay overlay;
        overlay.m_width = kSize;
        overlay.m_height = kSize;
        overlay.m_mask.spriteId = 1;
        ASSERT_TRUE(overlay.Set(0, 1000, 0));
        ASSERT_TRUE(overlay.SetValue(valueMs));
        const double p = valueMs / 1000.0;
        const Picture picture = DrawOne(overlay, kX, kY);
        const double cx = kX + kSize / 2, cy = kY + kSize / 2, half = kSize / 2;
        const auto shows = [&](double px, double py) {
            return OutlinePosition(px - cx, py - cy, half, half) >= p;
        };
        int checked = 0;
        for (std::int32_t py = 0; py < kHeight; ++py) {
            for (std::int32_t px = 0; px < kWidth; ++px) {
                const double x = px + 0.5, y = py + 0.5;
                const bool inside = x > kX && x < kX + kSize && y > kY && y < kY + kSize;
                const bool lit = picture.At(px, py)[0] > 128;
                if (!inside) {
                    EXPECT_FALSE(lit) << px << "," << py;
                    continue;
                }
                // Pixels a sweep edge passes through may go either way.
                const bool want = shows(x, y);
                bool edge = std::hypot(x - cx, y - cy) < 1.5;
                for (double ox : {-1.0, 0.0, 1.0})
                    for (double oy : {-1.0, 0.0, 1.0})
                        edge = edge || shows(x + ox, y + oy) != want;
                if (edge)
                    continue;
                EXPECT_EQ(lit, want) << px << "," << py;
                ++checked;
            }
        }
        EXPECT_GT(checked, kSize * kSize * 9 / 10);
    }
}

// Five options in three columns over 60 x 40 with spacing 4 and buttons of 8: columns 17 wide,
// 21 apart; rows 8 tall, 12 apart, centred (40 + 4 - 24) / 2 = 10 from the top. Each button is an 8 x 8 white square.
TEST_F(RadialOverlayPixelsTest, RadioButtonsSitInTheirCells)
{
    if (!m_window)
        return;
    RadioGroup group;
    group.m_flags |= Component::kFlagActive;
    group.m_width = 60;
    group.m_height = 40;
    group.m_columns = 3;
    group.m_spacing = 4;
    group.m_buttonSize = 8;
    group.m_buttonSprite.spriteId = 1;
    for (std::int32_t v = 0; v < 5; ++v)
        ASSERT_TRUE(group.AddOption(v, "x"));
    const Picture picture = DrawOne(group, 2, 4);
    std::vector<bool> want(kWidth * kHeight, false);
    for (std::int32_t i = 0; i < 5; ++i) {
        const std::int32_t x0 = 2 + (i % 3) * 21, y0 = 4 + 10 + (i / 3) * 12;
        for (std::int32_t y = y0; y < y0 + 8; ++y)
            for (std::int32_t x = x0; x < x0 + 8; ++x)
                want[y * kWidth + x] = true;
    }
    for (std::int32_t y = 0; y < kHeight; ++y)
        for (std::int32_t x = 0; x < kWidth; ++x)
            EXPECT_EQ(picture.At(x, y)[0] > 128, want[y * kWidth + x]) << x << "," << y;
}

// Expects white exactly inside the boxes (x, y, width, height) of a width x height picture.
void ExpectWhiteIn(const Picture& picture, std::int32_t width, std::int32_t height,
                   const std::vector<std::array<std::int32_t, 4>>& boxes)
{
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            bool want = false;
            for (const auto& b : boxes)
                want = want || (x >= b[0] && x < b[0] + b[2] && y >= b[1] && y < b[1] + b[3]);
            EXPECT_EQ(picture.At(x, y)[0] > 128, want) << x << "," << y;
        }
    }
}

TEST_F(RadialOverlayPixelsTest, HeaderTabsFollowTheTabRow)
{
    if (!m_window)
        return;
    auto layer = kor::MakeShared<PagedLayer>(nullptr);
    layer->m_pages.resize(3);
    layer->m_pages[1].m_enabled = false;
    ASSERT_TRUE(layer->SetActivePage(1));
    PagedLayerHeader header;
    header.m_width = 60;
    header.m_height = 12;
    header.m_tabSize = 16;
    header.m_tabSpacing = 4;
    header.m_tabSprite.spriteId = 1;
    ASSERT_TRUE(header.LinkComponent(layer));
    ExpectWhiteIn(DrawOne(header, 2, 4), kWidth, kHeight, {{2, 4, 16, 12}, {22, 4, 16, 12}, {42, 4, 16, 12}});
}

TEST_F(RadialOverlayPixelsTest, CarouselMidSlideShowsItsPageBoxes)
{
    if (!m_window)
        return;
    FillingHost host;
    PagedCarousel carousel(&host);
    carousel.m_width = 60;
    carousel.m_height = 40;
    carousel.m_pageSpacing = 2;
    carousel.m_fadeSize = 0;
    carousel.m_pages.resize(5);
    carousel.PageCountChanged();
    std::vector<kor::shared_ptr<Component>> children;
    for (std::uint8_t page = 0; page < 5; ++page) {
        auto child = kor::MakeShared<RadioGroup>();  // any component: the host draws its box
        child->m_auxByte = page;
        child->m_componentIndex = page;
        child->m_widthMode = 1;
        child->m_heightMode = 1;
        carousel.AddStaticChild({0, child});
        children.push_back(child);
    }
    ASSERT_TRUE(carousel.SetActivePage(2));
    carousel.m_slideOffset = -0.5f;
    const Picture picture = DrawOne(carousel, 2, 4, &host);
    std::vector<CarouselPageBox> boxes;
    ASSERT_TRUE(carousel.ComputeSidePageBoxes(2, 4, 60, 40, boxes));
    std::vector<std::array<std::int32_t, 4>> shown;
    for (const CarouselPageBox& b : boxes) {
        const std::int32_t x0 = std::max(b.x, 2), x1 = std::min(b.x + b.width, 62);
        if (x1 > x0)
            shown.push_back({x0, b.y, x1 - x0, b.height});
    }
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(boxes[2].width, boxes[3].width);  // halfway: the old and the new active page alike
    ExpectWhiteIn(picture, kWidth, kHeight, shown);
}

TEST_F(RadialOverlayPixelsTest, CarouselFadesDarkenBothEnds)
{
    if (!m_window)
        return;
    FillingHost host;
    PagedCarousel carousel(&host);
    carousel.m_width = 60;
    carousel.m_height = 40;
    carousel.m_pageSpacing = 0;
    carousel.m_sideVisibility = 0;  // the active page alone, over the whole body
    carousel.m_fadeSize = 16;
    auto child = kor::MakeShared<RadioGroup>();
    child->m_widthMode = 1;
    child->m_heightMode = 1;
    carousel.AddStaticChild({0, child});
    carousel.Relayout(true);
    const Picture picture = DrawOne(carousel, 2, 4, &host);
    const std::int32_t y = 24;
    // Dark at the outer edges, brightening inward, white in the middle.
    EXPECT_LT(picture.At(2, y)[0], 128);
    EXPECT_LT(picture.At(61, y)[0], 128);
    EXPECT_LT(picture.At(4, y)[0], picture.At(14, y)[0]);
    EXPECT_LT(picture.At(59, y)[0], picture.At(49, y)[0]);
    EXPECT_GT(picture.At(32, y)[0], 250);
    EXPECT_LT(picture.At(1, y)[0], 8);  // outside the carousel
}

TEST_F(RadialOverlayPixelsTest, DraggedSliderShowsTheThumbAtTheDraggedValue)
{
    if (!m_window)
        return;
    Slider slider;
    slider.m_flags |= Component::kFlagActive;
    slider.m_width = 60;
    slider.m_height = 30;
    slider.m_trackOffsetX = 5;
    slider.m_trackOffsetY = 0;
    slider.m_trackHeight = 10;
    slider.m_thumbWidth = 10;
    slider.m_thumbHeight = 8;
    slider.m_thumbSprite.spriteId = 1;
    ASSERT_TRUE(slider.Setup(0, 100, 50, 1, 10));
    WidgetInput input;
    input.hovered = true;
    input.held = true;
    input.pressedNow = true;
    input.pointerX = 2 + 30;
    input.pointerY = 4 + 15;
    slider.HandleInput(input, 2, 4);
    input.pressedNow = false;
    input.pointerX = 2 + 5 + 18.5f;  // 37 % along the track: 40
    slider.HandleInput(input, 2, 4);
    ASSERT_TRUE(slider.m_dragging);
    ASSERT_EQ(slider.GetShownValue(), 40);
    // Thumb: 40 % of the inner track less half the thumb from the track's start; centred on the track.
    ExpectWhiteIn(DrawOne(slider, 2, 4), kWidth, kHeight, {{2 + 5 + 15, 4 + 10 + 1, 10, 8}});
}

}  // namespace
}  // namespace kor::ui
