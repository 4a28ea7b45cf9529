#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/ForwardLightingPass.h"
#include "graphics/view/ReflectionPass.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/testing/ViewGLFixture.h"
#include "hal/render/RenderContext.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/testing/RawGLProgram.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

// A triangle over the whole target, wound clockwise so that the forward pass's raster preset
// (front faces culled) keeps it.
const char* const kBackFacingTriangleText =
    "#version 330 core\n"
    "void main() {\n"
    "  vec2 p[3] = vec2[3](vec2(-1.0, -1.0), vec2(-1.0, 3.0), vec2(3.0, -1.0));\n"
    "  gl_Position = vec4(p[gl_VertexID], 0.0, 1.0);\n"
    "}\n";

using BlendColour = std::array<float, 4>;

// Draws its colour over the whole target with the presets the pass put on the draw state.
class ColourTriangleItem final : public DrawObject {
public:
    explicit ColourTriangleItem(const BlendColour& colour) : m_colour(colour)
    {
        char fragment[200];
        std::snprintf(fragment, sizeof fragment,
                      "#version 330 core\nout vec4 colour;\nvoid main() { colour = vec4(%f, %f, %f, %f); }\n",
                      colour[0], colour[1], colour[2], colour[3]);
        m_program.Build(kBackFacingTriangleText, fragment);
    }
    ~ColourTriangleItem() override { m_program.Delete(); }
    void Release() override {}
    void Draw(Renderer& renderer, render::DrawState& drawState, const RenderList&, std::uint32_t,
              EffectRegistry&) override
    {
        render::DrawState state(drawState);
        state.GetPipelineState()->m_program = &m_program;
        renderer.context->DrawArrays(state, GL_TRIANGLES, 3);
        state.Release();
    }

    BlendColour m_colour;
    render::testing::RawGLProgram m_program;
};

// An RGBA8 pixel after one blend: preset 0 replaces, preset 2 mixes colour by source alpha with
// alpha one / one minus source alpha, preset 5 adds premultiplied colour and alpha, preset 10
// replaces the colour and keeps the alpha.
BlendColour BlendOnCpu(const BlendColour& destination, const BlendColour& source, int preset)
{
    BlendColour out = source;
    const float a = source[3];
    for (int c = 0; c < 4; ++c) {
        if (preset == 10 && c == 3)
            out[c] = destination[c];
        else if (preset == 2)
            out[c] = c < 3 ? source[c] * a + destination[c] * (1.0f - a) : source[c] + destination[c] * (1.0f - a);
        else if (preset == 5)
            out[c] = source[c] + destination[c] * (1.0f - a);
        out[c] = std::round(std::clamp(out[c], 0.0f, 1.0f) * 255.0f) / 255.0f;
    }
    return out;
}

struct BlendQuad {
    std::uint32_t bucket;
    BlendColour colour;
    int preset;
};

class ForwardBlendTest : public testing::ViewGLFixture {
protected:
    // Puts the quads into the pass's table, runs Begin and Render into a cleared target and checks
    // the pixel against the CPU blend of the quads in drawOrder, within 1/255.
    void ExpectCpuBlend(ScenePass& pass, const std::vector<BlendQuad>& quads,
                        const std::vector<std::uint32_t>& drawOrder)
    {
        auto target = MakeTarget();
        ASSERT_TRUE(target);
        Renderer renderer;
        renderer.context = m_context;
        EffectRegistry registry(nullptr, false);
        RenderList list;
        list.m_target = target.Get();
        list.m_clearColours.clear();
        list.m_clearColours.push_back(render::ClearColourValue{{0.1f, 0.2f, 0.3f, 1.0f}});
        list.m_viewports.push_back({0, 0, kTargetSize, kTargetSize, 0.0f, 1.0f});
        list.m_occlusion = false;

        BucketTable tables[kBucketTableCount];
        std::vector<std::unique_ptr<ColourTriangleItem>> items;
        for (const BlendQuad& quad : quads) {
            items.push_back(std::make_unique<ColourTriangleItem>(quad.colour));
            tables[pass.GetPassType()][quad.bucket].Add(0, items.back().get(), nullptr);
        }
        render::DrawState state;
        ASSERT_TRUE(pass.Begin(state, m_context, registry, list, tables));
        pass.Render(renderer, state, registry, list, tables);
        state.Release();
        m_context->Flush();

        BlendColour expected = {0.1f, 0.2f, 0.3f, 1.0f};
        for (std::uint32_t bucket : drawOrder) {
            for (const BlendQuad& quad : quads) {
                if (quad.bucket == bucket)
                    expected = BlendOnCpu(expected, quad.colour, quad.preset);
            }
        }
        const std::uint32_t pixel = PixelAt(ReadTarget(*target), 32, 32);
        for (int c = 0; c < 4; ++c) {
            const int got = static_cast<int>((pixel >> (24 - 8 * c)) & 0xFF);
            const int want = static_cast<int>(std::lround(expected[c] * 255.0f));
            EXPECT_LE(std::abs(got - want), 1) << "channel " << c << ": " << got << " against " << want;
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        DrawList::ClearBuckets(tables);
    }
};

// Quads in buckets 0, 1, 3, 7, 8, 4, 2, 5 and 6 with the pass's blend presets: the pixel equals the
// CPU blend in the drawing order (bucket 6 is left out without refraction) within 1/255.
TEST_F(ForwardBlendTest, BucketsBlendInDrawingOrderLikeTheCpu)
{
    const std::vector<BlendQuad> quads = {
        {0, {0.8f, 0.1f, 0.1f, 1.0f}, 0}, {1, {0.2f, 0.7f, 0.1f, 1.0f}, 0}, {3, {0.1f, 0.2f, 0.9f, 0.5f}, 2},
        {7, {0.3f, 0.3f, 0.3f, 1.0f}, 0}, {8, {0.6f, 0.5f, 0.4f, 1.0f}, 0}, {4, {0.2f, 0.1f, 0.0f, 0.25f}, 5},
        {2, {0.9f, 0.9f, 0.1f, 0.4f}, 2}, {5, {0.05f, 0.1f, 0.2f, 0.5f}, 5}, {6, {1.0f, 0.0f, 1.0f, 1.0f}, 2},
    };
    ForwardLightingPass pass;
    ExpectCpuBlend(pass, quads, {0u, 1u, 3u, 7u, 8u, 4u, 2u, 5u});
}

// The reflection's six buckets: 0 writes colour only, 2 comes after 3 and 4, 6 and above are not
// drawn; all untested with the list's occlusion off.
TEST_F(ForwardBlendTest, ReflectionBucketsBlendInTheirOrderLikeTheCpu)
{
    const std::vector<BlendQuad> quads = {
        {0, {0.8f, 0.1f, 0.1f, 0.5f}, 10}, {1, {0.2f, 0.7f, 0.1f, 1.0f}, 0},  {3, {0.1f, 0.2f, 0.9f, 0.5f}, 2},
        {4, {0.2f, 0.1f, 0.0f, 0.25f}, 5}, {2, {0.9f, 0.9f, 0.1f, 0.4f}, 2},  {5, {0.05f, 0.1f, 0.2f, 0.5f}, 5},
        {6, {1.0f, 0.0f, 1.0f, 1.0f}, 0},  {9, {0.0f, 1.0f, 1.0f, 1.0f}, 0},
    };
    ReflectionPass pass;
    ExpectCpuBlend(pass, quads, {0u, 1u, 3u, 4u, 2u, 5u});
}

}  // namespace
}  // namespace kor::graphics
