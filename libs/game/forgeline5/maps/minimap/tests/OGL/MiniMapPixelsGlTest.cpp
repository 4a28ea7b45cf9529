// The minimap on the real renderer (Mesa under Xvfb): a synthetic world of flat coloured squares
// drawn into the square image square by square, the final image turned with the camera and the
// depth clears of location changes, read back and compared with the same pictures made on the CPU.
#include "game/forgeline5/maps/minimap/GuiMiniMapCanvas.h"
#include "game/forgeline5/maps/minimap/MiniMap.h"
#include "game/forgeline5/maps/minimap/testing/MiniMapFakes.h"
#include "graphics/ui/gui/testing/OGL/GuiFrameCapture.h"
#include "hal/render/testing/OGL/GLTestDevice.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kor::game {
namespace {

constexpr std::int32_t kSide = 256;  // component and final image
// Four map squares of 64 tiles at 8 pixels a tile: 4 * 64 * 8 = 2048.
constexpr std::int32_t kSquare = 2048;
constexpr float kFocusFine = (50 * 64 + 10) * 512 + 256;

// Colours a 16-bit (5, 6, 5) target keeps exactly: the short values widened by repeating their top bits.
std::uint32_t SquareColour(std::int32_t x, std::int32_t z)
{
    // No channel is ever zero, so a painted square can't be taken for the black of an empty one,
    // and squares 48 to 51 on both axes all differ. Square (50, 50) has r5 = 20, g6 = 40 and b5 =
    // 3, which widen to 165, 162 and 24: 0xA5A218FF.
    const auto r5 = static_cast<std::uint32_t>(4 + (x % 4) * 8);
    const auto g6 = static_cast<std::uint32_t>(8 + (z % 4) * 16);
    const auto b5 = static_cast<std::uint32_t>(3 + ((x + z) % 2) * 16);
    const std::uint32_t r = (r5 << 3) | (r5 >> 2);
    const std::uint32_t g = (g6 << 2) | (g6 >> 4);
    const std::uint32_t b = (b5 << 3) | (b5 >> 2);
    return (r << 24) | (g << 16) | (b << 8) | 0xFFu;
}

// Makes GL calls, so it has to run where the context is current; the test calls it from WaitIdle
// callbacks. bytesPerPixel must match format and type, because glGetTexImage knows nothing of the
// buffer's size.
std::vector<std::uint8_t> ReadLevel0(render::Texture_OGL* texture, std::uint32_t format, std::uint32_t type,
                                     std::size_t bytesPerPixel)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(texture->GetDesc().width) * texture->GetDesc().height *
                                     bytesPerPixel);
    glBindTexture(GL_TEXTURE_2D, texture->GetGLName());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, type, pixels.data());
    return pixels;
}

// Works out on the CPU what a pixel should show, from the states in m_world at the moment of the
// call.
class MiniMapPixelsGlTest : public render::GLCachesTestDevice {
protected:
    // The square holding the fine point, or black outside the loaded squares.
    std::uint32_t ColourAt(float x, float z) const
    {
        // A map square is 64 tiles * 512 = 32768 fine units wide: kFocusFine, 1643776, divides to
        // 50.16 and gives square 50.
        const std::int32_t sx = static_cast<std::int32_t>(std::floor(x / 32768.0f));
        const std::int32_t sz = static_cast<std::int32_t>(std::floor(z / 32768.0f));
        const auto found = m_world.squares.find({sx, sz});
        if (found == m_world.squares.end() || found->second.state != MiniMapWorld::SquareState::Loaded)
            return 0x000000FFu;
        return SquareColour(sx, sz);
    }
    static bool Near(const std::uint8_t* pixel, std::uint32_t colour, int tolerance)
    {
        for (int c = 0; c < 3; ++c) {
            if (std::abs(pixel[c] - static_cast<int>((colour >> (24 - 8 * c)) & 0xFFu)) > tolerance)
                return false;
        }
        return true;
    }
    // Mismatching pixels of the square image against the CPU picture (8 pixels a tile from the
    // camera's corner, anchor - extent / 2), leaving out a pixel either side of square edges.
    int SquareImageMismatches(const std::vector<std::uint8_t>& rgba, const MiniMap& minimap) const
    {
        // 65536 is half the image's extent: 2048 pixels * 64 fine units / 2.
        const float originX = minimap.GetWindowAnchor().x - 65536.0f;
        const float originZ = minimap.GetWindowAnchor().z - 65536.0f;
        int bad = 0;
        for (std::int32_t row = 0; row < kSquare; ++row) {
            for (std::int32_t px = 0; px < kSquare; ++px) {
                const float x = originX + (static_cast<float>(px) + 0.5f) * 64.0f;
                const float z = originZ + (static_cast<float>(row) + 0.5f) * 64.0f;
                const float ex = std::fmod(x, 32768.0f);
                const float ez = std::fmod(z, 32768.0f);
                if (ex < 64.0f || ex > 32768.0f - 64.0f || ez < 64.0f || ez > 32768.0f - 64.0f)
                    continue;
                if (!Near(&rgba[(static_cast<std::size_t>(row) * kSquare + px) * 4], ColourAt(x, z), 2))
                    ++bad;
            }
        }
        return bad;
    }

    testing::FakeMiniMapWorld m_world;
};

TEST_F(MiniMapPixelsGlTest, SquaresFillInAsTheyLoadAndTheFinalImageTurnsWithTheCamera)
{
    if (!m_window)
        return;
    // A checkerboard of eight loaded and eight recordless squares, so painted squares have empty
    // ones beside them.
    for (std::int32_t x = 48; x < 52; ++x)
        for (std::int32_t z = 48; z < 52; ++z)
            m_world.At(x, z).state = (x + z) % 2 == 0 ? MiniMapWorld::SquareState::Loaded
                                                        : MiniMapWorld::SquareState::NoRecord;
    render::RenderTargetPool pool("MiniMapTest", 8, -1, false);
    graphics::GUIManager* gui = nullptr;
    std::uint64_t now = 1000;
    // Starting at -1 makes the checks at the end fail if the frame callback never runs.
    std::int32_t emptySquareMismatches = -1;
    std::int32_t fullSquareMismatches = -1;
    std::int32_t finalMismatches = -1;
    std::int32_t depthInside = -1;
    std::int32_t depthOutside = -1;
    std::int32_t comparedFinal = 0;

    graphics::testing::DrawGuiFrame(*m_context, 64, 48, [&](graphics::InterfaceOwner& owner) {
        gui = owner.GetGui();
        GuiMiniMapCanvas canvas([&gui] { return gui; }, pool, m_context);
        MiniMap minimap(canvas, [&now] { return now; }, kSide, kSide, 100);
        // Paints a map square as one flat colour over its 64 by 64 tiles. It refers to canvas and
        // minimap, which live only in this callback, so it must not be called after the frame.
        m_world.onTerrain = [&](std::int32_t x, std::int32_t z) {
            const MiniMapRect rect = minimap.SquarePixelRect(x * 64, z * 64, 64, 64);
            canvas.FillRect(rect.x, rect.y, rect.width, rect.height, SquareColour(x, z));
        };
        const MiniMapCoord focus{0, kFocusFine, 0.0f, kFocusFine};
        const float yaw = 1.5707964f;
        const auto draw = [&](float zoom) {
            minimap.Draw(1, 1, &m_world, focus, yaw, zoom, nullptr);
            gui->Flush(nullptr);
        };
        const auto readSquare = [&] {
            m_context->Flush();
            std::vector<std::uint8_t> rgba;
            m_context->WaitIdle([&](render::RenderContext&) {
                rgba = ReadLevel0(canvas.GetSquareTarget()->GetColourTextures()[0], GL_RGBA, GL_UNSIGNED_BYTE, 4);
            });
            return rgba;
        };

        // Half the squares loaded: they are drawn, the rest stay black.
        for (int i = 0; i < 4; ++i)
            draw(2.0f);
        emptySquareMismatches = SquareImageMismatches(readSquare(), minimap);
        // ColourAt reads these states live, so the half-filled picture has to be compared before
        // they change.
        for (auto& [key, square] : m_world.squares)
            square.state = MiniMapWorld::SquareState::Loaded;
        int passes = 0;
        // At least one draw comes before IsSquarePassPending is asked, and the counter ends the
        // loop after ten draws if the pass never completes.
        do {
            draw(2.0f);
        } while (minimap.IsSquarePassPending() && ++passes < 10);
        fullSquareMismatches = SquareImageMismatches(readSquare(), minimap);

        // Scale 1.0 once the zoom has settled; the final image turned by the yaw about the player.
        now += 1000;
        draw(2.0f);
        m_context->Flush();
        std::vector<std::uint8_t> final;
        m_context->WaitIdle([&](render::RenderContext&) {
            final = ReadLevel0(canvas.GetFinalTarget()->GetColourTextures()[0], GL_RGBA, GL_UNSIGNED_BYTE, 4);
        });
        // Pixels per fine unit: 8 / 512 = 1/64 at scale 1.0, so a pixel covers 64 units.
        const float k = 8.0f / 512.0f * minimap.GetScale();
        finalMismatches = 0;
        for (std::int32_t row = 0; row < kSide; ++row) {
            for (std::int32_t px = 0; px < kSide; ++px) {
                // GL's rows run from the bottom; the picture is y down.
                const float a = (static_cast<float>(px) + 0.5f - kSide / 2) / k;
                // b grows upwards. Row 0 is the bottom one, picture y 255, giving -(255.5 - 128) *
                // 64 = -8160.
                const float b = -(static_cast<float>(kSide - 1 - row) + 0.5f - kSide / 2) / k;
                // With a quarter turn cos is about 0 and sin about 1, so ox is b and oz is -a: the
                // bottom left pixel (-8160, -8160) shows the point at (-8160, 8160) from the
                // focus.
                const float ox = std::cos(yaw) * a + std::sin(yaw) * b;
                const float oz = -std::sin(yaw) * a + std::cos(yaw) * b;
                const float x = focus.x + ox;
                const float z = focus.z + oz;
                const float ex = std::fmod(x, 32768.0f);
                const float ez = std::fmod(z, 32768.0f);
                // 192 units leave out three pixels either side of an edge, more than in the square
                // image, because this picture is a turned copy and not painted directly.
                if (ex < 192.0f || ex > 32768.0f - 192.0f || ez < 192.0f || ez > 32768.0f - 192.0f)
                    continue;
                ++comparedFinal;
                if (!Near(&final[(static_cast<std::size_t>(row) * kSide + px) * 4], ColourAt(x, z), 2))
                    ++finalMismatches;
            }
        }

        // A location change: depth goes back to 1.0 inside its rectangle only.
        m_context->Clear(canvas.GetSquareTarget(), nullptr, 0, 0.25f, 0, 0x100);
        // Location 9 covers 2 by 3 tiles, 16 by 24 pixels at 8 a tile, which is the 384 expected
        // at the end.
        m_world.locationSizes[9] = {2, 3};
        const MiniMapLocationChange change{50 * 64 + 12, 50 * 64 + 20, 1, 9};
        minimap.InvalidateSquare(m_world, change);
        // Copied before the draw that works off the change; at(0) throws if the change queued no
        // rectangle.
        const MiniMapRect rect = minimap.GetDirtyRects().at(0);
        draw(2.0f);
        m_context->Flush();
        std::vector<std::uint8_t> depthBytes;
        m_context->WaitIdle([&](render::RenderContext&) {
            depthBytes = ReadLevel0(canvas.GetSquareTarget()->GetDepthStencilTexture(), GL_DEPTH_COMPONENT,
                                    GL_UNSIGNED_SHORT, 2);
        });
        depthInside = 0;
        depthOutside = 0;
        for (std::int32_t row = 0; row < kSquare; ++row) {
            for (std::int32_t px = 0; px < kSquare; ++px) {
                std::uint16_t d = 0;
                std::memcpy(&d, &depthBytes[(static_cast<std::size_t>(row) * kSquare + px) * 2], 2);
                const bool inside =
                    px >= rect.x && px < rect.x + rect.width && row >= rect.y && row < rect.y + rect.height;
                // 0xFFFF is depth 1.0 in 16 bits. The clear to 0.25 above left about 16384
                // everywhere, so a full value can only come from the minimap's own clear.
                if (d == 0xFFFF)
                    (inside ? depthInside : depthOutside) += 1;
            }
        }
        gui = nullptr;
        // The context must be idle before canvas and minimap go out of scope at the end of the
        // callback.
        m_context->WaitIdle([](render::RenderContext&) {});
    });

    EXPECT_EQ(emptySquareMismatches, 0);
    EXPECT_EQ(fullSquareMismatches, 0);
    // Keeps the next check from passing on nothing: more than 32768 of the 65536 pixels must have
    // been compared.
    EXPECT_GT(comparedFinal, kSide * kSide / 2);
    EXPECT_EQ(finalMismatches, 0);
    EXPECT_EQ(depthInside, 24 * 16);
    EXPECT_EQ(depthOutside, 0);
}

}  // namespace
}  // namespace kor::game
