#pragma once

#include "core/SharedPtr.h"
#include "hal/render/RenderStates.h"
#include "hal/render/buffers/OGL/BufferInterface_OGL.h"
#include "hal/render/shaders/HashedName.h"
#include "hal/render/state/DrawState.h"

#include <cstdint>

namespace kor::render {

class RenderContext;
class RenderTarget_OGL;
class ShaderProgram_OGL;
class Texture_OGL;
class VertexLayout;
struct PrimitiveShaderConsts;

// A rectangle of texels.
struct QuadRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Draws a texture, or a region of it, onto a render target as one full-viewport quad with the
// primitive programs (or a caller's program). Every draw copies the caller's draw state (the
// caller's objects are not changed), renders into target with the given viewport (null: the
// whole of the target's first colour attachment, else of its depth attachment) and records or
// runs like any other draw of the context. Owner's thread (the one that records).
class QuadGeometry {
public:
    // Creates the buffers (a GL context must be current, or the device must record them).
    QuadGeometry();
    virtual ~QuadGeometry();
    QuadGeometry(const QuadGeometry&) = delete;
    QuadGeometry& operator=(const QuadGeometry&) = delete;

    // The three static quads: positions, positions + texture coordinates, and those + colour.
    virtual bool CreateBuffers();
    virtual void ReleaseBuffers();

    // sampler null: the texture's own. A cube-map target uses the cube program; a target whose
    // first colour attachment is neither 2-D, a renderbuffer nor 2-D multisample gets nothing. A
    // depth texture onto a target with depth is copied into its depth (cleared to 1 first).
    void DrawTexture(RenderContext& context, const DrawState& state, RenderTarget_OGL* target, Texture_OGL* texture,
                     const SamplerState* sampler = nullptr, const Viewport* viewport = nullptr);
    // The rectangle of texture (in texels) stretched over the viewport.
    void DrawTextureRegion(RenderContext& context, const DrawState& state, RenderTarget_OGL* target,
                           Texture_OGL* texture, const QuadRect& region, const Viewport* viewport = nullptr);
    // Colour from texture, depth written as depth clamped to 0..1. Only onto 2-D, rectangle,
    // cube-map and 2-D multisample targets.
    void DrawTextureAtDepth(RenderContext& context, const DrawState& state, RenderTarget_OGL* target,
                            Texture_OGL* texture, float depth, const Viewport* viewport = nullptr);
    // The caller's program, with uSrcUVRegion from region and texture on textureUniform.
    void DrawTextureRegionWithProgram(RenderContext& context, const DrawState& state, RenderTarget_OGL* target,
                                      Texture_OGL* texture, const QuadRect& region, const HashedName& textureUniform,
                                      ShaderProgram_OGL& program, const kor::shared_ptr<VertexLayout>& layout,
                                      const Viewport* viewport = nullptr);
    // The caller's program without constants, texture on textureUniform read through sampler (null:
    // the texture's own sampler state).
    void DrawWithProgram(RenderContext& context, const DrawState& state, RenderTarget_OGL* target,
                         Texture_OGL* texture, const HashedName& textureUniform, ShaderProgram_OGL& program,
                         const kor::shared_ptr<VertexLayout>& layout, const Viewport* viewport = nullptr,
                         const SamplerState* sampler = nullptr);

    VertexBuffer& GetPositions() { return m_positions; }
    VertexBuffer& GetPositionsUv() { return m_positionsUv; }
    VertexBuffer& GetPositionsUvColour() { return m_positionsUvColour; }

private:
    struct Draw;
    void Run(RenderContext& context, const DrawState& state, RenderTarget_OGL* target, Texture_OGL* texture,
             const Viewport* viewport, const Draw& draw);

    VertexBuffer m_positions;
    VertexBuffer m_positionsUv;
    VertexBuffer m_positionsUvColour;
    VertexInputState m_vertexInput;
};

// A vertex buffer and a buffer of 32-bit indices.
struct IndexedMesh {
    VertexBuffer vertices;
    IndexBuffer indices;
    std::uint32_t vertexSize = 0;
    std::uint32_t vertexCount = 0;
    std::uint32_t indexCount = 0;

    // Makes both buffers; on failure both are destroyed and the counts are 0. True either way:
    // callers test the buffers.
    bool Create(const void* vertexData, std::uint32_t vertexSize, std::uint32_t vertexCount,
                const std::uint32_t* indexData, std::uint32_t indexCount);
    void Destroy();
};

// A unit sphere with its poles on the y axis: (stacks - 1) x slices + 2 vertices, pole first. Each
// non-null output gets three (positions, normals) or two (texture coordinates) floats per vertex,
// advanced by stride bytes. Nothing for fewer than 1 slice or 2 stacks.
void GenerateSphereVertices(float* positions, float* normals, float* texCoords, std::uint32_t stride,
                            std::int32_t slices, std::int32_t stacks);
// The vertex count GenerateSphereVertices writes (0 when it writes none).
std::uint32_t SphereVertexCount(std::int32_t slices, std::int32_t stacks);

// Texture3D flags: bit 0 DXT1, bit 1 DXT5, bit 2 ETC2 RGBA8, bit 3 R8 (RGB565 where R8 cannot be
// rendered), bit 4 RGBA8 (first match wins); bit 6 asks for the sRGB variant where the device has one.
std::int32_t Texture3DFormatFromFlags(std::uint32_t flags);
// A new 3-D texture (trilinear, repeating sampler) in result; result is empty when the texture
// could not be made. Thread with a GL context.
kor::shared_ptr<Texture_OGL>& CreateTexture3D(kor::shared_ptr<Texture_OGL>& result, std::int32_t width,
                                              std::int32_t height, std::int32_t depth, std::int32_t mipCount,
                                              bool mipmaps, const void* data, std::uint64_t dataSize,
                                              std::uint32_t flags);

}  // namespace kor::render
