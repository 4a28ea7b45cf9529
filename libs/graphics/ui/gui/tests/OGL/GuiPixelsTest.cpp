// The 2-D renderer on the real renderer (Mesa under Xvfb): one screen of primitives read back and
// compared with the picture they must make, on an immediate and on a deferred context.
#include "graphics/shaders/ShaderManager.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/gui/InterfaceOwner.h"
#include "graphics/ui/gui/testing/FakeScalerDisplay.h"
#include "hal/render/GLEnums.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/testing/OGL/GLTestDevice.h"
#include "hal/render/testing/OGL/TestPictures.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kor::graphics {
namespace {

using render::testing::Picture;

constexpr std::uint32_t kBackground = 0x204060FF;

struct SceneTextures {
    shared_ptr<render::Texture_OGL> atlas;      // 8 x 4: columns 0-1 red, 2-3 green, 4-7 blue
    shared_ptr<render::Texture_OGL> white;      // 4 x 4 white
    shared_ptr<render::Texture_OGL> maskAlpha;  // alpha 0 on the left half, 255 on the right
    shared_ptr<render::Texture_OGL> maskBlue;   // alpha 255; blue 0 on the left half, 255 on the right
    shared_ptr<render::Texture_OGL> srgbGrey;   // sRGB-encoded 128 grey
};

shared_ptr<render::Texture_OGL> MakeTexture(std::int32_t width, std::int32_t height, std::int32_t format,
                                            const std::vector<std::uint32_t>& colours)
{
    std::vector<std::uint8_t> pixels;
    for (std::uint32_t c : colours) {
        pixels.push_back(static_cast<std::uint8_t>(c >> 24));
        pixels.push_back(static_cast<std::uint8_t>(c >> 16));
        pixels.push_back(static_cast<std::uint8_t>(c >> 8));
        pixels.push_back(static_cast<std::uint8_t>(c));
    }
    auto texture = kor::MakeShared<render::Texture_OGL>(render::kTexture2D);
    render::TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = format;
    desc.mipLevels = 1;
    desc.maxLevelCount = 1;
    EXPECT_TRUE(texture->Create(desc, pixels.data(), pixels.size()));
    render::SamplerState nearest;
    nearest.filter = 0;
    texture->SetSamplerState(nearest, true);
    return texture;
}

SceneTextures MakeTextures()
{
    SceneTextures t;
    std::vector<std::uint32_t> atlas;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x)
            atlas.push_back(x < 2 ? 0xFF0000FF : x < 4 ? 0x00FF00FF : 0x0000FFFF);
    }
    t.atlas = MakeTexture(8, 4, render::TextureFormat_RGBA8, atlas);
    t.white = MakeTexture(4, 4, render::TextureFormat_RGBA8, std::vector<std::uint32_t>(16, 0xFFFFFFFF));
    std::vector<std::uint32_t> alpha, blue;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            alpha.push_back(x < 2 ? 0xFFFFFF00 : 0xFFFFFFFF);
            blue.push_back(x < 2 ? 0x000000FF : 0x0000FFFF);
        }
    }
    t.maskAlpha = MakeTexture(4, 4, render::TextureFormat_RGBA8, alpha);
    t.maskBlue = MakeTexture(4, 4, render::TextureFormat_RGBA8, blue);
    t.srgbGrey = MakeTexture(4, 4, render::TextureFormat_SRGB8A8, std::vector<std::uint32_t>(16, 0x808080FF));
    return t;
}

// The picture the scene must make (rows top to bottom), within 2 per channel.
Picture ExpectedScene()
{
    Picture p(64, 48, kBackground);
    p.Fill(0, 0, 8, 8, 0x90203000);   // half red over the background, mode 1
    p.Fill(8, 0, 16, 8, 0x90203000);  // the same premultiplied, mode 2
    for (int x = 16; x < 32; ++x)     // two tiles wrapped inside the atlas region
        p.Fill(x, 0, x + 1, 8, ((x - 16) / 4) % 2 == 0 ? 0xFF0000FF : 0x00FF00FF);
    p.Fill(32, 0, 40, 8, 0xFF0000FF);  // one tile stretched
    p.Fill(40, 0, 48, 8, 0x00FF00FF);
    p.Fill(8, 8, 16, 16, 0xFF8000FF);  // masked: the left half lets the background through
    p.Fill(16, 8, 24, 16, 0x00FF00FF);  // transition at alpha 0.5: blue 0 shows, blue 255 does not
    p.Fill(32, 8, 48, 16, 0x808080FF);  // the sRGB atlas gives back its stored bytes
    // Alpha of the blended regions: 128 + 255 x (1 - 128 / 255) = 255.
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x)
            p.At(x, y)[3] = 255;
    }
    return p;
}

class GuiPixelsTest : public render::GLCachesTestDevice {
protected:

    // Draws the scene and reads it back; also probes the two kinds of line.
    // source: where the programs come from (the type table when null).
    Picture DrawScene(std::int32_t& glLineWidth, std::int32_t& thickLineWidth, GuiProgramSource* source = nullptr)
    {
        FakeScalerDisplay display(kWidth, kHeight);
        InterfaceOwner owner(display, false);
        TypeTableGuiProgramSource tablePrograms(true);
        GuiProgramSource& programs = source ? *source : tablePrograms;
        SceneTextures textures;
        m_context->WaitIdle([&](render::RenderContext&) { textures = MakeTextures(); });
        bool created = false;
        m_context->WaitIdle([&](render::RenderContext&) { created = owner.CreateGui(programs); });
        EXPECT_TRUE(created);
        GUIManager& gui = *owner.GetGui();

        EXPECT_TRUE(m_context->BeginFrame(false));
        render::DrawState output;
        output.GetOutputState()->m_viewports.push_back(render::Viewport{0, 0, kWidth, kHeight, 0.0f, 1.0f});
        gui.PushDrawState(output);
        gui.SetTarget(2, kWidth, kHeight);  // one unit a pixel

        gui.FillRect(0, 0, kWidth, kHeight, kBackground, 1);  // nothing pending: a clear
        gui.FillRect(0, 0, 8, 8, 0xFF000080, 1);
        gui.FillRect(8, 0, 8, 8, 0x80000080, 2);
        gui.DrawQuad(16, 0, 32, 8, 0xFFFFFFFF, 0.0f, 0.0f, 0.5f, 1.0f, textures.atlas.Get(), nullptr, false, 1, 2, 1);
        gui.DrawQuad(32, 0, 48, 8, 0xFFFFFFFF, 0.0f, 0.0f, 0.5f, 1.0f, textures.atlas.Get(), nullptr, false, 1, 1, 1);
        render::SamplerState nearest;
        nearest.filter = 0;
        gui.Flush(&nearest);
        gui.DrawQuad(0, 8, 16, 16, 0xFF8000FF, 0, 0, 1, 1, textures.white.Get(), textures.maskAlpha.Get(), false, 1, 1,
                     1);
        gui.DrawQuad(16, 8, 32, 16, 0x00FF0080, 0, 0, 1, 1, textures.white.Get(), textures.maskBlue.Get(), true, 1, 1,
                     1);
        gui.DrawImage(32, 8, 16, 8, 0xFFFFFFFF, 0, 0, 1, 1, textures.srgbGrey.Get(), 1);
        // Lines below the compared rows: a GL line and a 2-unit-thick one.
        gui.DrawLine(10.0f, 30.0f, 10.0f, 40.0f, 1.0f, 0xFFFFFFFF, 1, true);
        const float points[8] = {0, 0, 1, 0, 1, 1, 0, 1};
        gui.FillQuadPoints(points, 0x00000000, 1);  // open a triangle batch
        gui.DrawLine(30.0f, 30.0f, 30.0f, 40.0f, 1.0f, 0xFFFFFFFF, 1, false);
        gui.PopDrawState();
        m_context->Flush();

        Picture picture;
        m_context->WaitIdle([&](render::RenderContext&) { picture = render::testing::ReadPicture(kWidth, kHeight); });
        m_context->EndFrame();
        const auto litWidth = [&](std::int32_t from, std::int32_t to) {
            std::int32_t lit = 0;
            for (std::int32_t x = from; x < to; ++x)
                lit += picture.At(x, 35)[0] == 255 ? 1 : 0;
            return lit;
        };
        glLineWidth = litWidth(0, 20);
        thickLineWidth = litWidth(20, 40);
        m_context->WaitIdle([&](render::RenderContext&) {
            owner.ReleaseGuiResources();
            textures = {};
        });
        return picture;
    }

    // A 2:1 reference viewport on the 4:3 window (800 x 600 interface units): widened to 800 x 600
    // units from y = -150, so its 300 units fill pixel rows 12 to 35 and the rest stays clear.
    Picture DrawLetterbox(bool& outOfBounds)
    {
        FakeScalerDisplay display(kWidth, kHeight);
        InterfaceOwner owner(display, false);
        TypeTableGuiProgramSource programs(true);
        bool created = false;
        m_context->WaitIdle([&](render::RenderContext&) { created = owner.CreateGui(programs); });
        EXPECT_TRUE(created);
        GUIManager& gui = *owner.GetGui();
        owner.GetScaler().SetViewport({0, 0, 800, 300});
        owner.GetScaler().Update();

        EXPECT_TRUE(m_context->BeginFrame(false));
        render::DrawState output;
        output.GetOutputState()->m_viewports.push_back(render::Viewport{0, 0, kWidth, kHeight, 0.0f, 1.0f});
        gui.PushDrawState(output);
        owner.BeginFrame();
        outOfBounds = gui.IsViewportOutOfBounds();
        gui.FillRect(0, 0, kWidth, kHeight, kBackground, 1);
        gui.FillRect(0, 0, 800, 300, 0xFFFF00FF, 1);
        gui.PopDrawState();
        m_context->Flush();
        Picture picture;
        m_context->WaitIdle([&](render::RenderContext&) { picture = render::testing::ReadPicture(kWidth, kHeight); });
        m_context->EndFrame();
        m_context->WaitIdle([&](render::RenderContext&) { owner.ReleaseGuiResources(); });
        return picture;
    }

    void CheckLetterbox()
    {
        if (!m_window)
            return;
        bool outOfBounds = false;
        const Picture picture = DrawLetterbox(outOfBounds);
        EXPECT_TRUE(outOfBounds);
        Picture expected(kWidth, kHeight, kBackground);
        expected.Fill(0, 12, kWidth, 36, 0xFFFF00FF);
        EXPECT_TRUE(render::testing::PicturesMatch(picture, expected, 0));
    }

    // The rows above the lines: the part that the expected picture describes.
    static Picture Top(const Picture& picture)
    {
        Picture top(picture.width, 16);
        std::copy_n(picture.rgba.begin(), top.rgba.size(), top.rgba.begin());
        return top;
    }

    void Check()
    {
        if (!m_window)
            return;
        std::int32_t glLine = 0;
        std::int32_t thickLine = 0;
        const Picture scene = DrawScene(glLine, thickLine);
        CheckScene(scene, glLine, thickLine);
        // Immediate and deferred contexts draw the same pixels, bit for bit.
        if (s_firstScene.rgba.empty())
            s_firstScene = scene;
        else
            EXPECT_TRUE(scene.rgba == s_firstScene.rgba);
    }

    static void CheckScene(const Picture& scene, std::int32_t glLine, std::int32_t thickLine)
    {
        Picture expected = ExpectedScene();
        Picture expectedTop = Top(expected);
        EXPECT_TRUE(render::testing::PicturesMatch(Top(scene), expectedTop, 2));
        EXPECT_EQ(glLine, 1);
        EXPECT_EQ(thickLine, 2);
        // The remaining rows show only the background and the lines.
        EXPECT_EQ(scene.At(50, 40)[2], 0x60);
    }

    static inline Picture s_firstScene;
};

// Counts the draws it is applied to.
class CountingEffect : public Effect {
public:
    explicit CountingEffect(std::int32_t& applied) : m_applied(applied) {}
    void ApplyToProgram(render::DrawState&, render::RenderContext&, ShaderProgram&) override { ++m_applied; }

private:
    std::int32_t& m_applied;
};

// The program manager serves the same two programs, and the diffuse-map feature's effect is
// applied to every textured draw (none of the untextured ones).
TEST_F(GuiPixelsTest, TheProgramManagersProgramsDrawTheSameSceneWithTheirEffects)
{
    if (!m_window)
        return;
    constexpr std::uint32_t kDiffuseMapFeature = 42;
    std::int32_t applied = 0;
    std::unique_ptr<EffectRegistry> registry;
    std::unique_ptr<ShaderManager> manager;
    m_context->WaitIdle([&](render::RenderContext&) {
        registry = std::make_unique<EffectRegistry>(
            [&](std::uint32_t feature) -> std::unique_ptr<Effect> {
                if (feature == kDiffuseMapFeature)
                    return std::make_unique<CountingEffect>(applied);
                return nullptr;
            },
            false);
        registry->SetFeature(kDiffuseMapFeature, true);
        manager = std::make_unique<ShaderManager>();
        manager->SetEffectRegistry(registry.get());
    });
    ManagerGuiProgramSource programs(*manager, registry.get());
    std::int32_t glLine = 0;
    std::int32_t thickLine = 0;
    const Picture scene = DrawScene(glLine, thickLine, &programs);
    CheckScene(scene, glLine, thickLine);
    // The atlas quads and, after the flush, the masked and image quads are textured draws.
    EXPECT_GE(applied, 2);
    EXPECT_FALSE(manager->GetPrograms().empty());
    m_context->WaitIdle([&](render::RenderContext&) {
        manager->Shutdown();
        manager.reset();
        registry.reset();
    });
}

TEST_F(GuiPixelsTest, SceneOnTheImmediateContext) { Check(); }
TEST_F(GuiPixelsTest, LetterboxedViewportOnTheImmediateContext) { CheckLetterbox(); }

class GuiDeferredPixelsTest : public GuiPixelsTest {
protected:
    void SetUp() override { Open(true); }
};

TEST_F(GuiDeferredPixelsTest, SceneOnTheDeferredContext) { Check(); }
TEST_F(GuiDeferredPixelsTest, LetterboxedViewportOnTheDeferredContext) { CheckLetterbox(); }

}  // namespace
}  // namespace kor::graphics
