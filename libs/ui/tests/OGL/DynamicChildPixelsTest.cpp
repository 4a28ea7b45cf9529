// Dynamic children drawn by the interface manager in their container's draw order, on the real
// renderer (Mesa under Xvfb) through the interface canvas: the last is drawn on top, and moving one
// to the back or the front changes which colour an overlap shows.
#include "graphics/ui/gui/InterfaceOwner.h"
#include "graphics/ui/gui/testing/OGL/GuiFrameCapture.h"
#include "hal/render/testing/OGL/GLTestDevice.h"
#include "hal/render/testing/OGL/TestPictures.h"
#include "ui/GuiInterfaceCanvas.h"
#include "ui/InterfaceManager.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/DrawContext.h"
#include "ui/components/Layer.h"
#include "ui/components/Shapes.h"
#include "ui/testing/InterfaceFakes.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kor::ui {
namespace {

using render::testing::Picture;

class DynamicChildPixelsTest : public render::GLCachesTestDevice {
protected:
    // One frame of the layer drawn at the origin by the manager, read back.
    Picture Draw(Component& layer)
    {
        return graphics::testing::DrawGuiFrame(*m_context, kWidth, kHeight, [&](graphics::InterfaceOwner& owner) {
            GuiInterfaceCanvas canvas(owner);
            DrawContext& context = m_manager.GetDrawing().context;
            context.canvas = &canvas;
            layer.Draw(&context, 0, 0, 0.0f);
            context.canvas = nullptr;
        });
    }
    static std::uint32_t Rgb(const std::uint8_t* pixel)
    {
        return static_cast<std::uint32_t>(pixel[0]) << 16 | static_cast<std::uint32_t>(pixel[1]) << 8 | pixel[2];
    }

    testing::FakeInterfaceClient m_client;
    testing::RecordingHookRunner m_hooks;
    testing::FakeRecordSource m_records;
    testing::RecordingResourceSink m_resources;
    InterfaceManager m_manager{m_client, m_hooks, m_records, &m_resources, [] { return std::int64_t{0}; }};
};

// Red, green and blue squares overlapping down the diagonal: green over red, blue over green; blue
// sent to the back shows green in their overlap, green sent back after it shows blue there and red
// over green.
TEST_F(DynamicChildPixelsTest, SendingToTheBackUncoversTheOthers)
{
    if (!m_window)
        return;
    constexpr std::uint32_t kRed = 0xff0000, kGreen = 0x00ff00, kBlue = 0x0000ff;
    const kor::shared_ptr<Component> layer = CreateLayer(ComponentEnvironment{&m_manager, nullptr});
    layer->m_width = kWidth;
    layer->m_height = kHeight;
    auto& container = static_cast<LayerBase&>(*layer);
    struct Square {
        std::uint32_t colour;
        std::int32_t x, y;
    };
    const Square squares[] = {{kRed, 4, 4}, {kGreen, 16, 10}, {kBlue, 28, 16}};
    std::vector<kor::shared_ptr<Rectangle>> made;
    for (std::uint16_t i = 0; i < 3; ++i) {
        auto square = kor::MakeShared<Rectangle>();
        square->m_filled = true;
        square->m_colour = squares[i].colour;
        square->m_layoutX = squares[i].x;
        square->m_layoutY = squares[i].y;
        square->m_width = 24;
        square->m_height = 24;
        square->AttachToParent(layer, i);
        ASSERT_TRUE(container.AddDynamicChild({0, square}, false));
        made.push_back(square);
    }
    // Red alone, red and green, green and blue, blue alone.
    const std::pair<int, int> points[] = {{8, 8}, {20, 20}, {32, 22}, {46, 36}};
    const auto colours = [&] {
        const Picture picture = Draw(*layer);
        std::vector<std::uint32_t> out;
        for (const auto& [x, y] : points)
            out.push_back(Rgb(picture.At(x, y)));
        return out;
    };
    EXPECT_EQ(colours(), (std::vector<std::uint32_t>{kRed, kGreen, kBlue, kBlue}));
    container.SendChildToBack({0, made[2]});
    EXPECT_EQ(colours(), (std::vector<std::uint32_t>{kRed, kGreen, kGreen, kBlue}));
    container.SendChildToBack({0, made[1]});
    EXPECT_EQ(colours(), (std::vector<std::uint32_t>{kRed, kRed, kBlue, kBlue}));
    container.BringChildToFront({0, made[1]});
    EXPECT_EQ(colours(), (std::vector<std::uint32_t>{kRed, kGreen, kGreen, kBlue}));
}

}  // namespace
}  // namespace kor::ui
