/*
 * Draws full-target textured quads and builds simple mesh and 3-D texture resources. Each quad
 * method picks a program, vertex layout, vertex buffer and depth state into a Draw, and Run
 * applies that to a private copy of the caller's draw state and issues a four-vertex strip. The
 * built-in paths take their programs from the shared PrimitiveShaders set; two others accept a
 * program from the caller. The quad buffers and one vertex input object belong to QuadGeometry and
 * are reused by every draw. The rest creates indexed meshes, computes sphere vertices and turns
 * flag bits into a 3-D texture format.
 */
#include "hal/render/primitives/QuadGeometry.h"

#include "hal/render/GLEnums.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/primitives/PrimitiveShaders.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/state/StatePool.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "hal/render/vertex/VertexLayout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kor::render {
namespace {

constexpr std::uint32_t kTexture3D = 0x806F;
constexpr std::uint32_t kTextureRectangle = 0x84F5;
constexpr std::uint32_t kTextureCubeMap = 0x8513;
constexpr std::uint32_t kTexture2DMultisample = 0x9100;
constexpr std::uint32_t kUnsignedInt = 0x1405;
constexpr std::uint32_t kTriangleStrip = 5;
constexpr std::uint32_t kDepthBufferBit = 0x100;

// Clip-space quads at depth 1 in triangle-strip order.
constexpr float kPositions[] = {-1, 1, 1, 1, 1, 1, -1, -1, 1, 1, -1, 1};
// Five floats per vertex: x, y, z, u, v. Here z is 0, unlike the positions-only quad. The lower
// left corner (-1, -1) has texture coordinate (0, 0) and the upper right (1, 1) has (1, 1).
constexpr float kPositionsUv[] = {-1, 1, 0, 0, 1, 1, 1, 0, 1, 1, -1, -1, 0, 0, 0, 1, -1, 0, 1, 0};
// Nine floats per vertex, adding a colour. It is white, so shaders that multiply by the vertex
// colour leave the texel unchanged.
constexpr float kPositionsUvColour[] = {-1, 1,  0, 0, 1, 1, 1, 1, 1, 1, 1,  0, 1, 1, 1, 1, 1, 1,
                                        -1, -1, 0, 0, 0, 1, 1, 1, 1, 1, -1, 0, 1, 0, 1, 1, 1, 1};

const HashedName kTextureUniform("sTexture");
const HashedName kCubeTextureUniform("sTextureCube");

// The GL texture type of the first colour attachment. A null target, an empty list or an empty
// first entry all give 0, which none of the callers accept as a type.
std::uint32_t FirstColourTarget(const RenderTarget_OGL* target)
{
    if (!target)
        return 0;
    const AttachmentList& colours = target->GetColourTextures();
    return !colours.empty() && colours[0] ? colours[0]->GetTarget() : 0;
}

bool IsDepthTextureFormat(std::int32_t format)
{
    return format == TextureFormat_D32F || format == TextureFormat_D24S8 || format == TextureFormat_D24 ||
           format == TextureFormat_D16;
}

// Null when the library does not exist; Run then leaves the caller's depth state in place. The
// index is not checked.
const DepthStencilState* LibraryDepthStencil(int index)
{
    RenderStateLibrary* library = RenderStateLibrary::Get();
    return library ? &library->m_depthStencilStates[index] : nullptr;
}

bool HasMultisampleTextures()
{
    const RenderDevice* device = RenderDevice::Get();
    return device && device->deviceCaps.m_GLTextureMultisample;
}

// Converts a region in texels to texture coordinates. For a 256 x 128 texture, the region x 64, y
// 32, width 128, height 64 becomes (0.25, 0.25, 0.5, 0.5). Raising the size to at least 1 avoids a
// division by zero.
void SetRegion(PrimitiveShaderConsts& constants, const Texture_OGL& texture, const QuadRect& region)
{
    const float width = static_cast<float>(std::max(texture.GetDesc().width, 1));
    const float height = static_cast<float>(std::max(texture.GetDesc().height, 1));
    constants.srcUVRegion[0] = static_cast<float>(region.x) / width;
    constants.srcUVRegion[1] = static_cast<float>(region.y) / height;
    constants.srcUVRegion[2] = static_cast<float>(region.width) / width;
    constants.srcUVRegion[3] = static_cast<float>(region.height) / height;
}

// A draw state that owns its pipeline and output objects: the copy may then be changed freely.
template <class T>
void OwnCopy(T*& pointer, bool owns, T* (DrawState::*make)(), DrawState& state)
{
    // Without an object there is nothing to copy, and an owned one can be changed as it is.
    if (!pointer || owns)
        return;
    // The contents are saved before the borrowed pointer is cleared. With the pointer null, the
    // getter makes a new object, which then receives the saved contents, so the caller's object is
    // never written to.
    const T source = *pointer;
    pointer = nullptr;
    *(state.*make)() = source;
}

}  // namespace

// Everything that differs between the quad methods, filled in by them and read by Run. The
// defaults suit an ordinary texture: uniform "sTexture", the caller's depth state, no clear,
// identity matrices.
struct QuadGeometry::Draw {
    ShaderProgram_OGL* program = nullptr;
    kor::shared_ptr<VertexLayout> layout;
    VertexBuffer* buffer = nullptr;
    const HashedName* uniform = &kTextureUniform;
    const SamplerState* sampler = nullptr;
    const DepthStencilState* depthStencil = nullptr;  // null: the caller's
    bool clearDepth = false;
    bool setConstants = true;
    PrimitiveShaderConsts constants = PrimitiveShaderConsts::Identity();
};

QuadGeometry::QuadGeometry() { CreateBuffers(); }

QuadGeometry::~QuadGeometry()
{
    ReleaseBuffers();
    m_vertexInput.Reset();
}

bool QuadGeometry::CreateBuffers()
{
    // The buffers are made with the sizes of the constant arrays, so changing a vertex format
    // means changing array and layout together.
    bool ok = m_positions.Create("QuadPositions", kArrayBuffer, kStaticDraw, kStaticDraw, sizeof kPositions, 0,
                                 kPositions);
    // Create stands to the left of "&& ok", so it runs even if an earlier buffer failed. With the
    // operands swapped, the first failure would skip the remaining buffers.
    ok = m_positionsUv.Create("QuadPositionsUV", kArrayBuffer, kStaticDraw, kStaticDraw, sizeof kPositionsUv, 0,
                              kPositionsUv) &&
         ok;
    ok = m_positionsUvColour.Create("QuadPositionsUVColour", kArrayBuffer, kStaticDraw, kStaticDraw,
                                    sizeof kPositionsUvColour, 0, kPositionsUvColour) &&
         ok;
    return ok;
}

void QuadGeometry::ReleaseBuffers()
{
    m_positions.Destroy();
    m_positionsUv.Destroy();
    m_positionsUvColour.Destroy();
    m_vertexInput.Reset();
}

// The common path of all quad draws. The order matters: the pipeline and output objects are made
// private first, and only then are target, program, constants and texture written into them.
void QuadGeometry::Run(RenderContext& context, const DrawState& callerState, RenderTarget_OGL* target,
                       Texture_OGL* texture, const Viewport* viewport, const Draw& draw)
{
    if (!draw.program || !draw.buffer)
        return;
    DrawState state(callerState);
    OwnCopy(state.m_pipelineState, state.m_ownsPipelineState, &DrawState::GetPipelineState, state);
    OwnCopy(state.m_outputState, state.m_ownsOutputState, &DrawState::GetOutputState, state);

    OutputState* output = state.GetOutputState();
    // Viewports inherited from the caller are dropped. The explicit one wins, otherwise the
    // target's full size is used, taken from its first colour texture or else its depth texture.
    // With neither, the list stays empty.
    output->m_viewports.clear();
    if (viewport) {
        output->m_viewports.push_back(*viewport);
    } else if (target) {
        const AttachmentList& colours = target->GetColourTextures();
        const Texture_OGL* sized = !colours.empty() && colours[0] ? colours[0] : target->GetDepthStencilTexture();
        if (sized)
            output->m_viewports.push_back(Viewport{0, 0, sized->GetDesc().width, sized->GetDesc().height, 0.0f, 1.0f});
    }
    output->SetRenderTarget(target);
    // The whole depth buffer is set to the far value 1.0, so depth outside the quad's viewport
    // does not survive.
    if (draw.clearDepth) {
        output->m_clearFlags = kDepthBufferBit;
        output->m_clearDepth = 1.0f;
        output->m_clearStencil = 0;
    }

    PipelineState* pipeline = state.GetPipelineState();
    pipeline->m_program = draw.program;
    // A null depth state keeps the one copied from the caller.
    if (draw.depthStencil)
        pipeline->m_depthStencil = draw.depthStencil;
    BufferInterface_OGL* streams[] = {draw.buffer};
    m_vertexInput.SetVertexBuffers(draw.layout, 1, streams);
    // A vertex input object the copied state owns goes back to its pool before the pointer is
    // overwritten, or it would be lost.
    if (state.m_ownsVertexInputState && state.m_vertexInputState)
        GetVertexInputStatePool().Free(state.m_vertexInputState);
    state.m_vertexInputState = &m_vertexInput;
    // m_vertexInput is a member of QuadGeometry. Marking it as not owned keeps the draw state from
    // freeing it to the pool. As it is rewritten for each draw, two threads must not draw through
    // the same QuadGeometry at once.
    state.m_ownsVertexInputState = false;

    // SetUniforms writes into the pipeline's binding groups, so this has to come after the private
    // copy was made.
    if (draw.setConstants) {
        if (PrimitiveShaders* shaders = PrimitiveShaders::Get())
            PrimitiveShader::SetUniforms(*shaders, state, *draw.program, draw.constants);
    }
    // The texture goes to unit 0, at the location of the sampler that draw.uniform names.
    if (texture)
        pipeline->SetTexture(0, texture, draw.program->GetUniformLocation(*draw.uniform), draw.sampler);
    // Four vertices in a strip form the two triangles of the quad.
    context.DrawArrays(state, kTriangleStrip, 4);
}

// Chooses the program from the target's type first and the source's format second. Without a
// shader set, a source texture or an accepted target type, nothing is drawn.
void QuadGeometry::DrawTexture(RenderContext& context, const DrawState& state, RenderTarget_OGL* target,
                               Texture_OGL* texture, const SamplerState* sampler, const Viewport* viewport)
{
    PrimitiveShaders* shaders = PrimitiveShaders::Get();
    if (!shaders || !texture)
        return;
    Draw draw;
    draw.sampler = sampler;
    const std::uint32_t targetType = FirstColourTarget(target);
    const std::int32_t format = texture->GetDesc().format;
    if (targetType == kTextureCubeMap) {
        draw.program = &shaders->GetProgram(PrimShader_ImageCube);
        draw.layout = shaders->GetLayout(PrimShader_ImageCube);
        draw.buffer = &m_positionsUvColour;
        // The cube shader's sampler is called "sTextureCube", so the default uniform name would
        // not find it.
        draw.uniform = &kCubeTextureUniform;
    } else if (targetType != kTexture2D && targetType != kRenderbuffer && targetType != kTexture2DMultisample) {
        // A null target has type 0 and leaves here too, so the branches below may dereference
        // target.
        return;
    } else if (IsDepthTextureFormat(format) && target->GetDepthStencilTexture()) {
        draw.program = &shaders->GetProgram(PrimShader_UVDepth);
        draw.layout = shaders->GetLayout(PrimShader_UVDepth);
        draw.buffer = &m_positionsUv;
        draw.depthStencil = LibraryDepthStencil(0);
        // The depth shader writes only gl_FragDepth, so the target's depth is cleared and then
        // replaced by the source's values.
        draw.clearDepth = true;
    } else {
        std::int32_t slot = PrimShader_UV;
        draw.buffer = &m_positionsUv;
        // Tested before the sRGB format, so a multisampled sRGB source takes the multisample
        // program and is not re-encoded. The feature check matters because that slot is built only
        // on devices that have it.
        if (texture->GetTarget() == kTexture2DMultisample && HasMultisampleTextures()) {
            slot = PrimShader_UVColourMultisample;
            draw.buffer = &m_positionsUvColour;
        } else if (format == TextureFormat_SRGB8A8) {
            slot = PrimShader_UVsRGB;
        }
        draw.program = &shaders->GetProgram(slot);
        draw.layout = shaders->GetLayout(slot);
        draw.depthStencil = LibraryDepthStencil(6);
    }
    Run(context, state, target, texture, viewport, draw);
}

// Like DrawTexture but with a source rectangle in texels. It does not check the target's type, so
// a null target gets as far as Run, and the depth branch tests the pointer itself.
void QuadGeometry::DrawTextureRegion(RenderContext& context, const DrawState& state, RenderTarget_OGL* target,
                                     Texture_OGL* texture, const QuadRect& region, const Viewport* viewport)
{
    PrimitiveShaders* shaders = PrimitiveShaders::Get();
    if (!shaders || !texture)
        return;
    Draw draw;
    const std::int32_t format = texture->GetDesc().format;
    std::int32_t slot = PrimShader_RegionUV;
    draw.buffer = &m_positionsUv;
    if (IsDepthTextureFormat(format) && target && target->GetDepthStencilTexture()) {
        slot = PrimShader_RegionUVDepth;
        draw.depthStencil = LibraryDepthStencil(0);
        draw.clearDepth = true;
    } else {
        if (texture->GetTarget() == kTexture2DMultisample && HasMultisampleTextures()) {
            slot = PrimShader_RegionUVColourMultisample;
            draw.buffer = &m_positionsUvColour;
        } else if (format == TextureFormat_SRGB8A8) {
            slot = PrimShader_RegionUVsRGB;
        }
        draw.depthStencil = LibraryDepthStencil(6);
    }
    draw.program = &shaders->GetProgram(slot);
    draw.layout = shaders->GetLayout(slot);
    // The region vertex shaders need these values; the identity constants would leave the region
    // at zero size and sample a single point.
    SetRegion(draw.constants, *texture, region);
    Run(context, state, target, texture, viewport, draw);
}

void QuadGeometry::DrawTextureAtDepth(RenderContext& context, const DrawState& state, RenderTarget_OGL* target,
                                      Texture_OGL* texture, float depth, const Viewport* viewport)
{
    PrimitiveShaders* shaders = PrimitiveShaders::Get();
    if (!shaders || !texture)
        return;
    const std::uint32_t targetType = FirstColourTarget(target);
    // Renderbuffer targets are turned away here, although DrawTexture accepts them.
    if (targetType != kTexture2D && targetType != kTextureRectangle && targetType != kTextureCubeMap &&
        targetType != kTexture2DMultisample)
        return;
    // Any other source type is handled as multisampled, whose slot is built only with that device
    // feature.
    const bool singleSampled = texture->GetTarget() == kTexture2D || texture->GetTarget() == kTextureRectangle;
    const std::int32_t slot = singleSampled ? PrimShader_UVExplicitDepth : PrimShader_UVExplicitDepthMultisample;
    // No depth state is chosen, so the caller's applies. GL stores the shader's depth only while
    // depth testing and depth writes are both enabled.
    Draw draw;
    draw.program = &shaders->GetProgram(slot);
    draw.layout = shaders->GetLayout(slot);
    draw.buffer = &m_positionsUv;
    // NaN clamps to 0 as well.
    draw.constants.explicitDepth = depth >= 0.0f ? std::min(depth, 1.0f) : 0.0f;
    Run(context, state, target, texture, viewport, draw);
}

void QuadGeometry::DrawTextureRegionWithProgram(RenderContext& context, const DrawState& state,
                                                RenderTarget_OGL* target, Texture_OGL* texture,
                                                const QuadRect& region, const HashedName& textureUniform,
                                                ShaderProgram_OGL& program,
                                                const kor::shared_ptr<VertexLayout>& layout, const Viewport* viewport)
{
    Draw draw;
    draw.program = &program;
    draw.layout = layout;
    draw.buffer = &m_positionsUv;
    draw.uniform = &textureUniform;
    // A null texture has no size to scale by, so the region stays all zero and the draw still
    // runs.
    if (texture)
        SetRegion(draw.constants, *texture, region);
    Run(context, state, target, texture, viewport, draw);
}

void QuadGeometry::DrawWithProgram(RenderContext& context, const DrawState& state, RenderTarget_OGL* target,
                                   Texture_OGL* texture, const HashedName& textureUniform, ShaderProgram_OGL& program,
                                   const kor::shared_ptr<VertexLayout>& layout, const Viewport* viewport,
                                   const SamplerState* sampler)
{
    Draw draw;
    draw.program = &program;
    draw.layout = layout;
    draw.buffer = &m_positionsUv;
    draw.uniform = &textureUniform;
    draw.sampler = sampler;
    // The constant block is left alone, so the caller has to set whatever uniforms or buffers its
    // program reads.
    draw.setConstants = false;
    Run(context, state, target, texture, viewport, draw);
}

bool IndexedMesh::Create(const void* vertexData, std::uint32_t size, std::uint32_t count,
                         const std::uint32_t* indexData, std::uint32_t indexTotal)
{
    // The products are formed in 64 bits because 32 would wrap: 200,000,000 vertices of 32 bytes
    // are 6,400,000,000 bytes, which would shrink to 2,105,032,704 and pass for a valid size.
    const std::uint64_t vertexBytes = static_cast<std::uint64_t>(size) * count;
    const std::uint64_t indexBytes = static_cast<std::uint64_t>(indexTotal) * 4;
    bool ok = vertexBytes <= 0xFFFFFFFFu && indexBytes <= 0xFFFFFFFFu;
    ok = ok && vertices.Create("IndexedMeshVertices", kArrayBuffer, kStaticDraw, kStaticDraw,
                               static_cast<std::uint32_t>(vertexBytes), 0, vertexData);
    ok = ok && indices.Create("IndexedMeshIndices", kElementArrayBuffer, kStaticDraw, kStaticDraw,
                              static_cast<std::uint32_t>(indexBytes), 0, indexData);
    if (ok) {
        // The indices are four bytes each, as the byte count above assumes.
        indices.m_indexType = kUnsignedInt;
        indices.UpdateIndexCount();
        vertexSize = size;
        vertexCount = count;
        indexCount = indexTotal;
    } else {
        // Drops a vertex buffer whose index buffer failed, and sets the counts to zero.
        Destroy();
    }
    return true;
}

void IndexedMesh::Destroy()
{
    vertices.Destroy();
    indices.Destroy();
    vertexSize = 0;
    vertexCount = 0;
    indexCount = 0;
}

// Two poles plus one ring of slices for each inner stack boundary: 8 slices and 4 stacks give 3 *
// 8 + 2 = 26. Fewer than 1 slice or 2 stacks give 0.
std::uint32_t SphereVertexCount(std::int32_t slices, std::int32_t stacks)
{
    if (slices < 1 || stacks < 2)
        return 0;
    return static_cast<std::uint32_t>((stacks - 1) * slices + 2);
}

// Writes a unit sphere into one interleaved buffer or separate ones. The stride is in bytes and
// shared by all three outputs, and a null output is skipped. Each output needs room for
// SphereVertexCount vertices; counts too small to form a sphere write nothing.
void GenerateSphereVertices(float* positions, float* normals, float* texCoords, std::uint32_t stride,
                            std::int32_t slices, std::int32_t stacks)
{
    const std::uint32_t count = SphereVertexCount(slices, stacks);
    if (count == 0)
        return;
    const auto write = [&](std::uint32_t index, float x, float y, float z) {
        const std::size_t offset = static_cast<std::size_t>(index) * stride;
        if (positions) {
            float* p = reinterpret_cast<float*>(reinterpret_cast<std::uint8_t*>(positions) + offset);
            p[0] = x, p[1] = y, p[2] = z;
        }
        const float length = std::sqrt(x * x + y * y + z * z);
        const float nx = length > 0.0f ? x / length : 0.0f;
        const float ny = length > 0.0f ? y / length : 0.0f;
        const float nz = length > 0.0f ? z / length : 0.0f;
        if (normals) {
            float* n = reinterpret_cast<float*>(reinterpret_cast<std::uint8_t*>(normals) + offset);
            n[0] = nx, n[1] = ny, n[2] = nz;
        }
        if (texCoords) {
            float* t = reinterpret_cast<float*>(reinterpret_cast<std::uint8_t*>(texCoords) + offset);
            // Maps the normal's x and y from -1..1 to 0..1, so the top pole gets (0.5, 1). As z is
            // ignored, points mirrored front to back share a coordinate.
            t[0] = nx * 0.5f + 0.5f, t[1] = ny * 0.5f + 0.5f;
        }
    };
    std::uint32_t index = 0;
    write(index++, 0.0f, 1.0f, 0.0f);
    const double pi = std::numbers::pi;
    // Vertex j of ring i has index 1 + (i - 1) * slices + j; with 8 slices, ring 2 and j = 3 give
    // 12. The first vertex of a ring is not repeated at its end, so triangles that close the ring
    // must wrap back to j = 0.
    for (std::int32_t i = 1; i < stacks; ++i) {
        const double theta = i * pi / stacks;
        for (std::int32_t j = 0; j < slices; ++j) {
            const double phi = j * 2.0 * pi / slices;
            write(index++, static_cast<float>(std::cos(phi) * std::sin(theta)), static_cast<float>(std::cos(theta)),
                  static_cast<float>(std::sin(phi) * std::sin(theta)));
        }
    }
    // The bottom pole takes the last index, count - 1, which is 25 in the 26-vertex case.
    write(index, 0.0f, -1.0f, 0.0f);
}

std::int32_t Texture3DFormatFromFlags(std::uint32_t flags)
{
    const RenderDevice* device = RenderDevice::Get();
    const bool renderableR8 = device && device->deviceCaps.m_renderableR8;
    const bool srgb = device && device->deviceCaps.m_GLTextureSRGB;
    std::int32_t format = TextureFormat_None;
    // The first match wins, and 0x10 is tested before 0x08, so 0x18 gives RGBA8. With none of
    // these bits set, the format stays None.
    if (flags & 0x01)
        format = TextureFormat_DXT1;
    else if (flags & 0x02)
        format = TextureFormat_DXT5;
    else if (flags & 0x04)
        format = TextureFormat_ETC2RGBA8;
    else if (flags & 0x10)
        format = TextureFormat_RGBA8;
    else if (flags & 0x08)
        format = renderableR8 ? TextureFormat_R8 : TextureFormat_RGB565;
    // With sRGB support 0x41 becomes DXT1SRGB; without it the bit is ignored and the result is
    // plain DXT1. Formats with no sRGB counterpart here, such as R8 from 0x48, turn into None.
    if ((flags & 0x40) && srgb) {
        switch (format) {
        case TextureFormat_RGBA8:
            return TextureFormat_SRGB8A8;
        case TextureFormat_DXT1:
            return TextureFormat_DXT1SRGB;
        case TextureFormat_DXT5:
            return TextureFormat_DXT5SRGB;
        case TextureFormat_ETC2RGBA8:
            return TextureFormat_ETC2SRGB8A8;
        default:
            return TextureFormat_None;
        }
    }
    return format;
}

// Stores the new texture in result and returns that same reference. On failure result is emptied,
// so a texture it held before is let go in either case.
kor::shared_ptr<Texture_OGL>& CreateTexture3D(kor::shared_ptr<Texture_OGL>& result, std::int32_t width,
                                              std::int32_t height, std::int32_t depth, std::int32_t mipCount,
                                              bool mipmaps, const void* data, std::uint64_t dataSize,
                                              std::uint32_t flags)
{
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.depth = depth;
    desc.format = Texture3DFormatFromFlags(flags);
    desc.samples = 1;
    desc.mipLevels = mipCount;
    // The flag is set only when mipmaps are wanted and a single level is given; an explicit level
    // count above 1 turns it off.
    desc.mipmapped = mipmaps && mipCount == 1 ? 1 : 0;
    auto texture = kor::MakeShared<Texture_OGL>(kTexture3D);
    // An unknown format stops here, before any attempt to create the texture.
    if (desc.format != TextureFormat_None && texture->Create(desc, data, dataSize)) {
        if (RenderStateLibrary* library = RenderStateLibrary::Get())
            texture->SetSamplerState(library->m_samplers[5], false);
        result = texture;
    } else {
        result = {};
    }
    return result;
}

}  // namespace kor::render
