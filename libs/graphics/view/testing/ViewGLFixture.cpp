/*
 * Supplies what a GL view test needs on the fixture's own context: a renderer, a square colour
 * target and a read-back with pixel lookup. The target, the read-back and the lookup all rely on
 * kTargetSize, so they must keep the same size.
 */
#include "graphics/view/testing/ViewGLFixture.h"

#include "graphics/view/Renderer.h"
#include "hal/render/TextureFormat.h"

namespace kor::graphics::testing {

std::unique_ptr<Renderer> ViewGLFixture::MakeRenderer()
{
    RendererSetup setup;
    setup.hardwareThreads = 2;
    setup.context = m_context;
    return std::make_unique<Renderer>(std::move(setup));
}

kor::shared_ptr<render::RenderTarget_OGL> ViewGLFixture::MakeTarget()
{
    auto target = kor::MakeShared<render::RenderTarget_OGL>();
    render::TextureDesc colour;
    colour.width = kTargetSize;
    colour.height = kTargetSize;
    colour.format = render::TextureFormat_RGBA8;
    render::TextureDesc none;
    // A failed set-up gives an empty pointer, so callers check it before drawing.
    if (!target->Initialise("ViewTest", GL_TEXTURE_2D, &colour, 1, none, render::RenderTargetFlag_Synchronous))
        return {};
    return target;
}

std::vector<std::uint8_t> ViewGLFixture::ReadTarget(render::RenderTarget_OGL& target)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kTargetSize) * kTargetSize * 4);
    m_context->ReadPixels(&target, pixels.data(), render::TextureFormat_RGBA8, kTargetSize, kTargetSize);
    return pixels;
}

std::uint32_t ViewGLFixture::PixelAt(const std::vector<std::uint8_t>& pixels, int x, int y)
{
    // Rows are packed, so x 3, y 2 starts at byte (2 * 64 + 3) * 4 = 524. Red lands in the top
    // byte: opaque red reads 0xFF0000FF.
    const std::size_t at = (static_cast<std::size_t>(y) * kTargetSize + x) * 4;
    return (std::uint32_t{pixels[at]} << 24) | (std::uint32_t{pixels[at + 1]} << 16) |
           (std::uint32_t{pixels[at + 2]} << 8) | pixels[at + 3];
}

}  // namespace kor::graphics::testing
