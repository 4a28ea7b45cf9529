// Mesh-group and primitive geometry uploaded on the test window's context (Mesa under Xvfb): the
// bytes that reach GL buffers, the vertex form a group's bounds choose, and a billboard quad
// drawn from either form.
#include "graphics/models/MeshGroupGeometry.h"
#include "graphics/models/PrimitiveGeometry.h"
#include "graphics/models/testing/GeometryBuilder.h"
#include "graphics/models/tests/gl/FrameReadBack.h"
#include "hal/render/testing/OGL/GLTestDevice.h"
#include "hal/render/testing/RawGLProgram.h"
#include "hal/render/vertex/VertexArrayCache.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace kor::graphics {
namespace {

using testing::BuilderQuad;
using testing::GeometryBuilder;

// Adds the vertex array cache to the GL test device. There may be no window, and then neither
// SetUp nor TearDown may touch the device or the cache.
class GeometryUploadGlTest : public render::GLTestDevice {
protected:
    void SetUp() override
    {
        render::GLTestDevice::SetUp();
        if (!m_window)
            return;
        m_device->deviceCaps.m_useVertexArrayCache = true;
        render::VertexArrayCache::Create();
    }
    void TearDown() override
    {
        if (m_window) {
            // Resources are released first, then the pools and the cache, and the base class is
            // torn down last, in the reverse order of SetUp.
            m_device->ReleaseAllResources();
            render::BufferPool::DestroyPools();
            render::VertexArrayCache::Destroy();
        }
        render::GLTestDevice::TearDown();
    }

    // The bytes of a GL buffer.
    static std::vector<std::uint8_t> ReadBuffer(std::uint32_t target, const render::BufferInterface_OGL& buffer)
    {
        glBindBuffer(target, buffer.GetGLName());
        // The size is asked of GL instead of passed in, so comparing the result with a source
        // array also catches a buffer of the wrong length.
        GLint size = 0;
        glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        glGetBufferSubData(target, 0, size, bytes.data());
        glBindBuffer(target, 0);
        return bytes;
    }

    // Copies the elements as they lie in memory, padding included, so T has to be trivially
    // copyable.
    template <class T>
    static std::vector<std::uint8_t> BytesOf(const std::vector<T>& values)
    {
        std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
        std::memcpy(bytes.data(), values.data(), bytes.size());
        return bytes;
    }

    // Draws the first quad of a group's uploaded buffers with a program that reads the position,
    // the corner offset and the corner u, v by the layout's locations; the pixels read back.
    std::vector<std::uint8_t> DrawFirstQuad(const MeshGroupGeometry& geometry)
    {
        // Dividing by 32 maps -32 to 32 units onto the whole target. Both vertex forms supply the
        // same attribute locations, so one program draws either, and the constant blue of 0.5
        // marks the covered pixels.
        render::testing::RawGLProgram program;
        program.Build("#version 330 core\n"
                      "layout(location = 0) in vec4 aVertexPositionDepthOffset;\n"
                      "layout(location = 2) in vec2 aBillboardSize;\n"
                      "layout(location = 3) in vec4 aMaterialSettingsSlotXY_UV;\n"
                      "out vec2 uv;\n"
                      "void main() {\n"
                      "  uv = aMaterialSettingsSlotXY_UV.zw;\n"
                      "  gl_Position = vec4((aVertexPositionDepthOffset.xy + aBillboardSize) / 32.0, 0.0, 1.0);\n"
                      "}\n",
                      "#version 330 core\n"
                      "in vec2 uv;\n"
                      "out vec4 result;\n"
                      "void main() { result = vec4(uv, 0.5, 1.0); }\n");
        render::DrawState state;
        *state.GetVertexInputState() = geometry.GetGpu()->input;
        state.GetPipelineState()->m_program = &program;
        testing::DrawEverywhere(state, kWidth, kHeight);
        const std::vector<std::uint8_t> pixels = testing::DrawAndReadBack(
            *m_context, kWidth, kHeight, render::ClearColourValue{{0.0f, 0.0f, 0.0f, 1.0f}}, 0x4000, [&] {
                m_context->ApplyDrawState(state);
                // Six 16-bit indices from the start are the first quad's two triangles, also when
                // the group holds more quads.
                m_context->DrawIndexed(GL_TRIANGLES, 6, 0, GL_UNSIGNED_SHORT);
            });
        program.Delete();
        return pixels;
    }
};

TEST_F(GeometryUploadGlTest, GroupBoundsChooseTheVertexFormAndBothDrawTheSame)
{
    GeometryBuilder near;
    near.AddQuad({.position = {2, -3, 0}, .halfWidth = 10, .halfHeight = 8, .depthOffset = 4});
    GeometryBuilder far = near;
    // 32768 is one more than the largest signed 16-bit value, so this quad alone pushes the group
    // out of the compressed form. The first quad stays the same in both groups, which lets their
    // pictures be compared.
    far.AddQuad({.position = {32768, 0, 0}, .halfWidth = 1, .halfHeight = 1});

    MeshGroupGeometry small;
    ASSERT_TRUE(small.DecodeQuads(near.GroupBlock()));
    // Bounds have to be computed before Upload, which picks the vertex form from them.
    small.ComputeBounds();
    MeshGroupGeometry large;
    ASSERT_TRUE(large.DecodeQuads(far.GroupBlock()));
    large.ComputeBounds();

    ASSERT_TRUE(small.Upload());
    ASSERT_TRUE(large.Upload());
    EXPECT_TRUE(small.IsCompressed());
    EXPECT_FALSE(large.IsCompressed());
    EXPECT_EQ(small.GetGpu()->indexBuffer.m_indexType, GL_UNSIGNED_SHORT);
    EXPECT_EQ(small.GetGpu()->indexBuffer.m_indexCount, 6u);

    const std::vector<std::uint8_t> packed = ReadBuffer(GL_ARRAY_BUFFER, small.GetGpu()->vertexBuffer);
    const std::vector<std::uint8_t> full = ReadBuffer(GL_ARRAY_BUFFER, large.GetGpu()->vertexBuffer);
    // One quad is four corners of 28 bytes, and the group of two quads is eight corners of 36.
    ASSERT_EQ(packed.size(), 4u * 28);
    ASSERT_EQ(full.size(), 8u * 36);
    // The full form is uploaded byte for byte from the vertices, which the group still holds after
    // its upload.
    EXPECT_EQ(std::vector<std::uint8_t>(full.begin(), full.begin() + 4 * 36),
              BytesOf(std::vector<BillboardVertex>(large.vertices.begin(), large.vertices.begin() + 4)));
    CompressedBillboardVertex corner;
    // The second corner starts at byte 28. It repeats the quad's centre (2, -3) and depth offset 4
    // and differs from the first in its offset of +10 and u of 1, the right-hand side.
    std::memcpy(&corner, packed.data() + 28, sizeof corner);
    EXPECT_EQ(corner.positionDepth[0], 2);
    EXPECT_EQ(corner.positionDepth[1], -3);
    EXPECT_EQ(corner.positionDepth[3], 4);
    EXPECT_EQ(corner.corner[0], 10.0f);
    EXPECT_EQ(corner.uv[0], 1);
    EXPECT_EQ(ReadBuffer(GL_ELEMENT_ARRAY_BUFFER, small.GetGpu()->indexBuffer), BytesOf(small.indices));

    // A second upload does nothing.
    const std::uint32_t name = small.GetGpu()->vertexBuffer.GetGLName();
    // False here means there was nothing left to do: the buffer keeps its GL name, so it was not
    // made again.
    EXPECT_FALSE(small.Upload());
    EXPECT_EQ(small.GetGpu()->vertexBuffer.GetGLName(), name);

    const std::vector<std::uint8_t> a = DrawFirstQuad(small);
    const std::vector<std::uint8_t> b = DrawFirstQuad(large);
    EXPECT_TRUE(a == b);
    // The quad covers (-8 .. 12, -11 .. 5) / 32 of the view: its centre shows u, v interpolated.
    const auto at = [&](int x, int y) { return &a[(y * kWidth + x) * 4]; };
    // The shader's blue of 0.5 is 127.5 of 255 and reads back as 128, while the clear colour has
    // none.
    EXPECT_EQ(at(kWidth / 2 + 2, kHeight / 2 - 2)[2], 128);
    EXPECT_EQ(at(2, 2)[2], 0);  // outside: the clear colour
    // Red carries u, which grows from left to right across the quad.
    EXPECT_GT(at(kWidth / 2 + 8, kHeight / 2 - 2)[0], at(kWidth / 2 - 2, kHeight / 2 - 2)[0]);
}

TEST_F(GeometryUploadGlTest, PrimitiveUploadKeepsTheOnlyCopyOnTheGpu)
{
    GeometryBuilder b;
    // A cube this large gets a position scale other than 1, which the checks on the copy below
    // rely on.
    b.AddCube(100000.0f);
    // The cube has 24 vertices, four for each of six faces. Bones, skin keys and u repeat with
    // periods of 3, 5 and 4, so neighbouring vertices differ in each of them.
    for (std::uint32_t v = 0; v < 24; ++v) {
        b.SetBone(v, static_cast<std::uint16_t>(v % 3));
        b.SetSkin(v, {{static_cast<std::uint16_t>(v % 5), 100}, {7, 0}});
        b.SetUv(v, 0.25f * static_cast<float>(v % 4), 1.0f);
    }
    PrimitiveGeometry g;
    ASSERT_EQ(g.Decode(b.PrimitiveBlock(), kPrimitiveFlag_Bones | kPrimitiveFlag_Skin, b.Level()), PrimitiveDecode::Ok);
    g.ComputeBounds();
    // Stream 0 is filled from the quantised positions, so this has to run before Upload.
    g.QuantisePositions();
    // The bytes are kept now because Upload empties the arrays they come from.
    const auto positions = BytesOf(g.quantised);
    const auto vertices = BytesOf(g.vertices);
    const auto skins = BytesOf(g.skins);
    const auto indices = BytesOf(g.indices);

    ASSERT_TRUE(g.Upload());
    EXPECT_TRUE(g.vertices.empty());
    // A capacity of 0 shows that the memory itself was given back, where clearing the vector would
    // keep it.
    EXPECT_EQ(g.vertices.capacity(), 0u);
    const PrimitiveGpu& gpu = *g.gpu;
    // Six faces of two triangles make 36 indices.
    EXPECT_EQ(gpu.indexCount, 36u);
    EXPECT_EQ(ReadBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.indexBuffer), indices);
    EXPECT_EQ(ReadBuffer(GL_ARRAY_BUFFER, gpu.streams[0]), positions);
    EXPECT_EQ(ReadBuffer(GL_ARRAY_BUFFER, gpu.streams[1]), vertices);
    EXPECT_EQ(ReadBuffer(GL_ARRAY_BUFFER, gpu.streams[2]), skins);
    EXPECT_EQ(gpu.input.m_vertexBuffers.size(), 3u);
    // The input state points at the index buffer inside the same PrimitiveGpu, so that object has
    // to outlive any use of the input.
    EXPECT_EQ(gpu.input.m_indexBuffer, &gpu.indexBuffer);

    // A copy now shares the uploaded buffers and the scale instead of uploading stale arrays.
    const auto copy = PrimitiveGeometry::MakeCopy(g);
    // Both geometries point at one PrimitiveGpu. The copy therefore counts as uploaded, and its
    // own Upload returns false.
    EXPECT_EQ(copy->gpu, g.gpu);
    EXPECT_FALSE(copy->Upload());
    EXPECT_EQ(copy->positionScale, g.positionScale);
    EXPECT_NE(g.positionScale, 1.0f);

    // Without skin bones only streams 0 and 1 are bound.
    PrimitiveGeometry plain;
    // Decodes the same block with no flags, so its bones and skin lists are left out and the third
    // stream never gets a GL buffer.
    ASSERT_EQ(plain.Decode(b.PrimitiveBlock(), 0, b.Level()), PrimitiveDecode::Ok);
    plain.QuantisePositions();
    ASSERT_TRUE(plain.Upload());
    EXPECT_EQ(plain.gpu->input.m_vertexBuffers.size(), 2u);
    EXPECT_EQ(plain.gpu->streams[2].GetGLName(), 0u);
}

}  // namespace
}  // namespace kor::graphics
