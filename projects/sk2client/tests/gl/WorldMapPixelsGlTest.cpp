// A loaded world map drawn by the program's map state on the real renderer (Mesa under Xvfb) and
// read back: the same draw on the software canvas gives the same picture.
#include "hal/render/testing/OGL/GLTestDevice.h"
#include "hal/render/testing/OGL/TestPictures.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/maps/WorldMapAreaList.h"
#include "game/forgeline5/maps/testing/WorldMapFakes.h"
#include "graphics/ui/gui/InterfaceOwner.h"
#include "graphics/ui/text/Font.h"
#include "graphics/ui/gui/testing/OGL/GuiFrameCapture.h"
#include "hal/render/RenderContext.h"
#include "sk2client/services/WorldMapClientSide.h"
#include "sk2client/tests/services/WorldMapTestArea.h"
#include "ui/GuiInterfaceCanvas.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace kor {
namespace {

class WorldMapPixelsGlTest : public render::GLCachesTestDevice {};

TEST_F(WorldMapPixelsGlTest, TheDrawnMapMatchesTheSoftwareCanvas)
{
    if (!m_window)
        return;
    m_device->m_textureQualityLevel = 0;
    const std::unique_ptr<config::RegisteredArchives> archives = config::RegisterArchives(std::nullopt, nullptr);
    config::testing::FakeKx5Client client;
    std::vector<std::uint8_t> base;
    // A gradient, so that a tile drawn turned or shifted shows.
    for (std::int32_t y = 0; y < 128; ++y)
        for (std::int32_t x = 0; x < 128; ++x)
            base.insert(base.end(), {static_cast<std::uint8_t>(40 + x), static_cast<std::uint8_t>(60 + y), 90, 255});
    testing::AddWorldMapTestArea(client, base);
    game::WorldMapAreaList areas(&client);
    ASSERT_TRUE(areas.Load().IsReady());
    game::WorldMapDefaults defaults;
    defaults.defaultAreaId = testing::kWorldMapTestAreaId;
    defaults.fogFillColour = defaults.fogEdgeColour = 0x602020FFu;
    for (auto& sizes : defaults.fontIds)
        sizes = {10, 10, 10, 10, 10};
    game::testing::FakeWorldMapResources resources;
    resources.fonts[10] = MakeShared<graphics::Font>();
    resources.AddElement(7);  // no sprite and no label: nothing drawn for it

    graphics::InterfaceOwner* drawing = nullptr;
    GuiWorldMapCanvasBackend backend([&drawing] { return drawing ? drawing->GetGui() : nullptr; });
    WorldMapStateSetup setup;
    setup.backend = &backend;
    setup.nowMs = [] { return std::uint64_t{1000}; };
    auto state =
        std::make_unique<ClientWorldMapState>(areas, [&defaults] { return &defaults; }, &client, &resources, setup);
    state->GetMap().SelectArea(testing::kWorldMapTestAreaId, 0, 0, false);
    int calls = 0;
    while (calls < 40 && !state->LoadMapData(0, 0, 0, 0))
        ++calls;
    ASSERT_EQ(state->loadStage, ui::WorldMapState::kLoaded);
    // Zoom 8: chunks of 32 pixels; the open chunk (tiles 8..15 x 16..23) in the middle.
    state->zoom = state->targetZoom = 8.0f;
    state->scrollX = state->targetScrollX = 12;
    state->scrollY = state->targetScrollY = 20;

    const render::testing::Picture picture =
        graphics::testing::DrawGuiFrame(*m_context, kWidth, kHeight, [&](graphics::InterfaceOwner& owner) {
            drawing = &owner;
            ui::GuiInterfaceCanvas canvas(owner);
            ui::DrawContext context;
            context.canvas = &canvas;
            state->Draw(context, 0, 0, kWidth, kHeight, 0);
            drawing = nullptr;
        });
    // The tiles' textures go once the frame is over; the software canvas makes its own.
    m_context->WaitIdle([&](render::RenderContext&) { state->GetMap().tiles.clear(); });

    game::testing::SoftwareWorldMapCanvas software(kWidth, kHeight);
    state->GetMap().Draw(software, 0, 0, kWidth, kHeight, false, 1000);
    int differing = 0;
    for (std::int32_t y = 0; y < kHeight; ++y) {
        for (std::int32_t x = 0; x < kWidth; ++x) {
            const std::uint8_t* drawn = picture.At(x, y);
            const std::uint8_t* expected = &software.image.pixels[(static_cast<std::size_t>(y) * kWidth + x) * 4];
            for (int c = 0; c < 3; ++c)
                differing += std::abs(drawn[c] - expected[c]) > 2 ? 1 : 0;
        }
    }
    EXPECT_EQ(differing, 0);
    // Not an empty match: the open chunk shows the base image, the rest is fogged.
    const std::uint8_t* middle = picture.At(kWidth / 2, kHeight / 2);
    EXPECT_EQ(middle[2], 90);
    EXPECT_GE(middle[0], 40);
    const std::uint8_t* corner = picture.At(1, 1);
    EXPECT_EQ((std::array<int, 3>{corner[0], corner[1], corner[2]}), (std::array<int, 3>{0x60, 0x20, 0x20}));
}

}  // namespace
}  // namespace kor
