/*
 * Gathers GUI quads, lines and triangles in CPU arrays and draws them in batches. A quad joins the
 * open batch while kind, textures and blend mode agree; otherwise StartBatch flushes and opens
 * another. Flush uploads constants and vertices, picks a shader program by feature mask, draws on
 * a copy of the top draw state and empties the batch. CreateResources must come before drawing,
 * since quads are dropped without the vertex arrays, and ResetFrame belongs once in each frame
 * because the buffer queues count its calls.
 */
#include "graphics/ui/gui/GUIManager.h"

#include "graphics/shaders/ShaderVariableNames.h"
#include "graphics/ui/gui/InterfaceOwner.h"
#include "graphics/ui/gui/src/GuiMath.h"
#include "graphics/ui/sprites/SpritePage.h"
#include "graphics/ui/sprites/OGL/SpriteTextures_OGL.h"
#include "hal/render/GLEnums.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/shaders/HashedName.h"
#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"
#include "hal/render/state/StatePool.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "hal/render/vertex/VertexLayout.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kor::graphics {
namespace {

constexpr std::uint32_t kGLLines = 1;
constexpr std::uint32_t kGLTriangles = 4;
constexpr std::uint32_t kUnsignedShort = 0x1403;
// Bit numbers in m_featureMask. Flush sets or clears them for each batch, and a mask that differs
// from the batch's held program makes it fetch another.
constexpr std::uint32_t kFeatureDiffuseMap = 42;
constexpr std::uint32_t kFeaturePremultiplyAlpha = 51;
constexpr std::uint32_t kFeatureGuiMask = 52;
constexpr std::uint32_t kFeatureGuiMaskTransition = 53;
constexpr std::uint32_t kFeatureSrgbAtlas = 54;
constexpr std::uint32_t kDiffuseUnit = 14;
constexpr std::uint32_t kMaskUnit = 15;
// Render state library presets: blend for modes 0, 1 and 2; depth-stencil; raster.
constexpr int kBlendPresets[3] = {0, 2, 5};
constexpr int kDepthStencilPreset = 6;
constexpr int kRasterPreset = 3;

const render::HashedName kProjectionName("uProjectionMatrix");
const render::HashedName kDiffuseMipsName("uDiffuseMapEnableMips");
const render::HashedName kMaskMipsName("uMaskMapEnableMips");
const render::HashedName kDiffuseMapName("uDiffuseMap");
const render::HashedName kMaskMapName("uMaskMap");

bool IsSrgbFormat(std::int32_t format)
{
    return format == render::TextureFormat_SRGB8A8 || format == render::TextureFormat_DXT1SRGB ||
           format == render::TextureFormat_DXT5SRGB || format == render::TextureFormat_ETC2SRGB8A8;
}

// The shader library's descriptor of a vertex attribute with this name and format.
VertexAttribute GuiAttribute(const char* name, std::uint8_t format)
{
    // Both name and format have to match, because the position attribute is requested under one
    // name as two shorts and as two floats.
    for (const ShaderVariableName& declaration : GetAttributeDeclarations()) {
        if (declaration.type == format && std::strcmp(declaration.name, name) == 0)
            return MakeVertexAttribute(declaration, 0);
    }
    return VertexAttribute(name, 0, format);
}

// A draw state whose pipeline (or output) object is its own, so that changing it leaves the
// stacked state alone.
template <class T>
void MakeOwnedGuiCopy(T*& pointer, bool owns, T* (render::DrawState::*make)(), render::DrawState& state)
{
    // A null pointer has nothing to copy, and an object the state already owns can be changed as
    // it is.
    if (!pointer || owns)
        return;
    // The value is copied out before the pointer is cleared. pointer refers to the state's own
    // member, so with it null the getter has to supply a new object, which then receives the old
    // contents.
    const T source = *pointer;
    pointer = nullptr;
    *(state.*make)() = source;
}

// The pixel size of a target's first colour attachment; 0 x 0 for none.
void TargetPixelSize(const render::DrawState* state, std::int32_t& width, std::int32_t& height)
{
    // Callers get 0 x 0 when there is no state, no output state or no usable colour attachment;
    // UpdateTargetMetrics raises that to 1 x 1 before dividing.
    width = 0;
    height = 0;
    if (!state || !state->m_outputState)
        return;
    const render::RenderTarget_OGL* target = state->m_outputState->m_renderTarget;
    // A null render target stands for the back buffer, so its size comes from the context.
    if (!target) {
        // The back buffer.
        render::RenderDevice* device = render::RenderDevice::Get();
        if (render::RenderContext* context = device ? device->GetContext() : nullptr) {
            width = context->GetGL().GetBackBufferWidth();
            height = context->GetGL().GetBackBufferHeight();
        }
        return;
    }
    const render::AttachmentList& colours = target->GetColourTextures();
    if (!colours.empty() && colours[0]) {
        width = colours[0]->GetDesc().width;
        height = colours[0]->GetDesc().height;
    }
}

}  // namespace

GUIManager::GUIManager(InterfaceOwner& owner, GuiProgramSource& programs) : m_owner(owner), m_programs(programs)
{
    m_drawStates.reserve(8);
}

GUIManager::~GUIManager() { Shutdown(); }

GUIManager::ClipEdges GUIManager::Clip() const
{
    const ClipRect& clip = m_owner.GetClipRect();
    return {clip.IsSet(), clip.left, clip.top, clip.right, clip.bottom};
}

render::RenderContext* GUIManager::Context() const
{
    // Null while there is no device. FillRect and Flush test for that and then draw nothing.
    render::RenderDevice* device = render::RenderDevice::Get();
    return device ? device->GetContext() : nullptr;
}

GUIBatch& GUIManager::Batch(std::int32_t kind)
{
    // Kinds other than kFloatQuads and kLines, kTriangles included, give m_quads. That is why
    // Flush handles triangles in a case of their own.
    return kind == kFloatQuads ? m_floatQuads : kind == kLines ? m_lines : m_quads;
}

const GUIBatch& GUIManager::GetBatch(std::int32_t kind) const
{
    return kind == kFloatQuads ? m_floatQuads : kind == kLines ? m_lines : m_quads;
}

void GUIManager::BuildLayouts()
{
    constexpr std::uint8_t kShort2 = 14;
    constexpr std::uint8_t kFloat2 = 1;
    constexpr std::uint8_t kUByte4 = 12;
    const VertexAttribute colour = GuiAttribute("aVertexColour", kUByte4);
    const VertexAttribute uv = GuiAttribute("aTextureUV", kFloat2);
    const VertexAttribute atlasMin = GuiAttribute("aTextureUVAtlasMin", kFloat2);
    const VertexAttribute extents = GuiAttribute("aTextureUVAtlasExtents", kFloat2);
    // The attributes follow the member order of the vertex structs: position, colour, corner
    // coordinates, region minimum, region extents. Reordering one side without the other would
    // feed the shader the wrong values.
    const VertexAttribute floatQuad[] = {GuiAttribute("aVertexPosition2D", kFloat2), colour, uv, atlasMin, extents};
    const VertexAttribute quad[] = {GuiAttribute("aVertexPosition2D", kShort2), colour, uv, atlasMin, extents};
    const VertexAttribute line[] = {GuiAttribute("aVertexPosition2D", kShort2), colour};
    m_floatQuads.layout = kor::MakeShared<render::VertexLayout>(floatQuad, std::size(floatQuad));
    m_quads.layout = kor::MakeShared<render::VertexLayout>(quad, std::size(quad));
    m_lines.layout = kor::MakeShared<render::VertexLayout>(line, std::size(line));
    // Triangles use the same vertex type and layout as the integer quads.
    m_triangles.layout = kor::MakeShared<render::VertexLayout>(quad, std::size(quad));
}

bool GUIManager::CreateResources()
{
    // Layouts survive ReleaseResources, so they are built once and reused when resources are
    // created again.
    if (!m_quads.layout)
        BuildLayouts();
    // The arrays get their full size here, not just reserved room, because drawing writes vertices
    // in place by index. The triangle vectors below grow by appending instead, so they are emptied
    // and reserved.
    m_quadVertices.assign(kQuadVertexCapacity, GuiVertex{});
    m_floatQuadVertices.assign(kFloatQuadVertexCapacity, GuiFloatVertex{});
    m_lineVertices.assign(kLineVertexCapacity, GuiLineVertex{});
    m_triangles.vertices.clear();
    m_triangles.indices.clear();
    m_triangles.vertices.reserve(kTriangleReserve);
    m_triangles.indices.reserve(kTriangleReserve);
    m_triangles.vertexReserve = kTriangleReserve;
    m_triangles.indexReserve = kTriangleReserve;

    // Quad q: vertices 4q ... 4q + 3 as the triangles (2, 1, 0) and (3, 2, 0).
    constexpr std::uint32_t kQuads = kQuadVertexCapacity / 4;
    std::vector<std::uint16_t> indices(kQuads * 6);
    for (std::uint32_t q = 0; q < kQuads; ++q) {
        // Indices are 16 bits wide, so kQuadVertexCapacity must not exceed 65536. Quad 1 starts at
        // vertex 4 and gets the indices 6, 5, 4, 7, 6, 4.
        const std::uint16_t first = static_cast<std::uint16_t>(4 * q);
        std::uint16_t* out = &indices[q * 6];
        out[0] = first + 2;
        out[1] = first + 1;
        out[2] = first;
        out[3] = first + 3;
        out[4] = first + 2;
        out[5] = first;
    }
    // A quad takes 12 bytes: six indices of two bytes. Both index buffers are filled from the
    // front of the same array, so the float quad capacity must not be larger than the integer one.
    const auto createIndices = [&](GUIBatch& batch, std::uint32_t quads) {
        // Destroying first lets CreateResources run again on a batch that still has an index
        // buffer.
        batch.indexBuffer.Destroy();
        const bool ok = batch.indexBuffer.Create("GUIQuadIndices", render::kElementArrayBuffer, render::kStaticDraw,
                                                 render::kStaticDraw, quads * 12, 0, indices.data());
        batch.indexBuffer.m_indexType = kUnsignedShort;
        batch.indexBuffer.UpdateIndexCount();
        batch.indexType = kUnsignedShort;
        batch.input.m_indexBuffer = &batch.indexBuffer;
        return ok;
    };
    const bool quadsOk = createIndices(m_quads, kQuads);
    const bool floatQuadsOk = createIndices(m_floatQuads, kFloatQuadVertexCapacity / 4);
    // A GL vertex array records the index buffer bound to it, so arrays made for the former
    // buffers are dropped and have to be built again.
    for (render::VertexInputState* input : {&m_quads.input, &m_floatQuads.input, &m_lines.input, &m_triangles.input})
        input->ReleaseVertexArray();
    m_primitiveCount = 0;
    m_quadVertexCount = m_floatQuadVertexCount = m_lineVertexCount = 0;
    m_constantsSize = kConstantsSize;
    m_hasResources = true;
    return quadsOk && floatQuadsOk;
}

void GUIManager::ReleaseResources()
{
    m_featureMask.Clear(kFeatureDiffuseMap);
    m_diffuse = nullptr;
    m_mask = nullptr;
    for (GUIBatch* batch : {&m_quads, &m_floatQuads, &m_lines}) {
        // Off the render thread the queue hands its buffers to the context to hold, so calling
        // this while a frame is being recorded does not pull them from under it.
        batch->queue.ReleaseAll();
        batch->indexBuffer.Destroy();
        batch->input.Reset();
        batch->program.Reset();
    }
    m_triangles.vertexQueue.ReleaseAll();
    m_triangles.indexQueue.ReleaseAll();
    m_triangles.input.Reset();
    m_triangles.program.Reset();
    m_triangles.vertices.clear();
    m_triangles.indices.clear();
    // A size of -1 matches no real target, so the next SetTarget sees a change and rebuilds the
    // projection.
    m_targetWidth = -1;
    m_targetHeight = -1;
    m_primitiveCount = 0;
    m_quadVertexCount = m_floatQuadVertexCount = m_lineVertexCount = 0;
    m_hasResources = false;
}

void GUIManager::Shutdown()
{
    // Nothing is flushed on the way, so primitives still waiting in a batch are dropped.
    ReleaseResources();
    m_drawStates.clear();
}

void GUIManager::ResetFrame()
{
    // The queues hold an uploaded buffer back for a number of Trim calls before reusing it.
    // Calling ResetFrame more than once in a frame would shorten that delay.
    m_quads.queue.Trim();
    m_floatQuads.queue.Trim();
    m_lines.queue.Trim();
    m_triangles.vertexQueue.Trim();
    m_triangles.indexQueue.Trim();
    m_triangles.vertices.clear();
    m_triangles.indices.clear();
    m_constants.Age();
    m_drawCallsLastFrame = m_drawCallsThisFrame;
    m_drawCallsThisFrame = 0;
    // Primitives not flushed by now are dropped along with the old frame.
    m_primitiveCount = 0;
    m_quadVertexCount = m_floatQuadVertexCount = m_lineVertexCount = 0;
}

void GUIManager::ResetBatches()
{
    // Kind, textures and blend mode stay as they are, so the next quad with the same settings
    // joins without another StartBatch.
    m_primitiveCount = 0;
    m_quadVertexCount = m_floatQuadVertexCount = m_lineVertexCount = 0;
    m_triangles.vertices.clear();
    m_triangles.indices.clear();
}

std::int32_t GUIManager::SubstituteMode(std::int32_t mode, std::uint32_t colour) const
{
    // Alpha is the low byte of the colour. An opaque colour in mode 0 takes over the open batch's
    // mode, which saves a flush: 0x336699FF with mode 0 in a batch of mode 2 returns 2, while
    // 0x33669980 keeps 0 and breaks the batch.
    return mode == 0 && (colour & 0xFF) == 0xFF ? m_blendMode : mode;
}

void GUIManager::StartBatch(std::int32_t kind, render::Texture_OGL* texture, std::int32_t mode,
                            std::uint32_t capacity)
{
    // Flush reads the fields set below, so the old batch has to be drawn before they change.
    Flush(nullptr);
    m_batchKind = kind;
    m_primitiveCapacity = capacity;
    // Without a texture the previous one stays in place. Untextured quads carry kUntextured
    // coordinates, so they can share a batch with later quads that use that texture.
    if (texture)
        m_diffuse = texture;
    m_blendMode = mode;
    // The mask is cleared here, so a caller that wants one sets it after StartBatch, as
    // DrawQuadOutlined does.
    m_mask = nullptr;
    m_maskTransition = false;
}

// The texture side of a quad's four vertices: the corners' coordinates and the region of one
// tile, whose extent's sign says clamp (one tile, negative) or wrap.
struct GUIManager::QuadTexels {
    float u0, v0, u1, v1;
    float minU, minV, extentU, extentV;
};

namespace {

// The four corners of a quad in the batch: left-top, right-top, right-bottom, left-bottom, with
// y already turned up.
struct QuadEdges {
    std::int16_t left, right, top, bottom;
};

QuadEdges EdgesOf(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t targetHeight)
{
    // Incoming y runs downwards and stored y upwards: with a target height of 720, y0 = 10 and y1
    // = 30 become 710 and 690. The results have to fit in 16 signed bits.
    return {static_cast<std::int16_t>(x0), static_cast<std::int16_t>(x1), static_cast<std::int16_t>(targetHeight - y0),
            static_cast<std::int16_t>(targetHeight - y1)};
}

#ifdef __SSE2__
// Each vertex is two 16-byte halves: position, colour and corner coordinates, then the tile
// region, which all four corners share. spans holds u0 v0 u1 v1; region minU minV extentU extentV.
static_assert(offsetof(GuiVertex, u) == 8 && offsetof(GuiVertex, atlasMinU) == 16);

// Writes 128 bytes, four vertices of 32 bytes each. The stores are unaligned ones, so out needs no
// 16-byte alignment.
void StoreQuad(GuiVertex* out, QuadEdges edges, std::uint32_t colour, __m128 spans, __m128 region)
{
    // The first 8 bytes of each corner: x and y, then the colour.
    const std::uint64_t x0 = static_cast<std::uint16_t>(edges.left);
    // Passing through uint16_t keeps a negative edge within its 16 bits: -1 becomes 0xFFFF.
    // Widening the signed value directly would set the bits above and overwrite y and colour.
    const std::uint64_t x1 = static_cast<std::uint16_t>(edges.right);
    const std::uint64_t y0 = static_cast<std::uint32_t>(static_cast<std::uint16_t>(edges.top)) << 16;
    const std::uint64_t y1 = static_cast<std::uint32_t>(static_cast<std::uint16_t>(edges.bottom)) << 16;
    // The colour takes bits 32 to 63, so on little-endian x86 the bytes land as x, y, colour, in
    // the order of the struct.
    const std::uint64_t tinted = static_cast<std::uint64_t>(colour) << 32;
    const auto head = [&](std::uint64_t x, std::uint64_t y) {
        return _mm_castsi128_ps(_mm_cvtsi64_si128(static_cast<long long>(x | y | tinted)));
    };
    const __m128 frontTexels = _mm_shuffle_ps(spans, spans, _MM_SHUFFLE(1, 2, 1, 0));  // u0 v0 u1 v0
    const __m128 backTexels = _mm_shuffle_ps(spans, spans, _MM_SHUFFLE(3, 0, 3, 2));   // u1 v1 u0 v1
    float* floats = reinterpret_cast<float*>(out);
    // movelh joins the two low lanes of head and texels, here u0 v0.
    _mm_storeu_ps(floats + 0, _mm_movelh_ps(head(x0, y0), frontTexels));
    _mm_storeu_ps(floats + 4, region);
    // This shuffle keeps the low lanes of head and takes the high lanes of the texels, u1 v0, so
    // one texel register serves two corners.
    _mm_storeu_ps(floats + 8, _mm_shuffle_ps(head(x1, y0), frontTexels, _MM_SHUFFLE(3, 2, 1, 0)));
    _mm_storeu_ps(floats + 12, region);
    _mm_storeu_ps(floats + 16, _mm_movelh_ps(head(x1, y1), backTexels));
    _mm_storeu_ps(floats + 20, region);
    _mm_storeu_ps(floats + 24, _mm_shuffle_ps(head(x0, y1), backTexels, _MM_SHUFFLE(3, 2, 1, 0)));
    _mm_storeu_ps(floats + 28, region);
}

// The region of a quad drawn once (one tile each way), as TiledTexels gives it: the lower
// coordinate of each span and the span's size, negated to say clamp.
__m128 SingleTileRegion(__m128 spans)
{
    // Gives u1 v1 in the low lanes. The high lanes hold nothing useful from here on, and the final
    // movelh reads just the low halves.
    const __m128 far = _mm_movehl_ps(spans, spans);
    const __m128 span = _mm_sub_ps(far, spans);
    // The far end is the lower exactly when the span is negative; min gives the near end on ties
    // and NaN, as the scalar form does.
    const __m128 lower = _mm_min_ps(far, spans);
    const __m128 reversed = _mm_cmplt_ps(span, _mm_setzero_ps());
    // -|span|, written as the scalar form computes it: a negative span is kept, any other negated.
    const __m128 extent = _mm_xor_ps(span, _mm_andnot_ps(reversed, _mm_set1_ps(-0.0f)));
    // For u from 0.25 to 0.75 this gives minimum 0.25 and extent -0.5. The mirrored span from 0.75
    // to 0.25 gives the same pair; the mirroring itself lives in the corner coordinates.
    return _mm_movelh_ps(lower, extent);
}
#endif

}  // namespace

// For s from 0.2 to 0.4 and three tiles, u1 becomes 0.4 + 2 * 0.2 = 0.8, with minimum 0.2 and
// extent 0.2, so the region wraps. With one tile u1 stays 0.4 and the extent is -0.2, so it
// clamps. The tile counts must be at least 1: 0 - 1 would wrap round to a huge unsigned number.
GUIManager::QuadTexels GUIManager::TiledTexels(float s0, float t0, float s1, float t1, std::uint32_t tilesU,
                                               std::uint32_t tilesV)
{
    const float spanS = s1 - s0;
    const float spanT = t1 - t0;
    QuadTexels texels;
    texels.u0 = s0;
    texels.v0 = t0;
    // The far coordinates repeat the region tilesU x tilesV times.
    texels.u1 = tilesU == 1 ? s1 : s1 + static_cast<float>(tilesU - 1) * spanS;
    texels.v1 = tilesV == 1 ? t1 : t1 + static_cast<float>(tilesV - 1) * spanT;
    texels.minU = s0;
    texels.minV = t0;
    texels.extentU = spanS;
    texels.extentV = spanT;
    // A mirrored span is turned round, so that the minimum is the lower end and the sign of the
    // extent is free to say clamp or wrap.
    if (texels.extentU < 0.0f) {
        texels.extentU = -texels.extentU;
        texels.minU = s1;
    }
    if (texels.extentV < 0.0f) {
        texels.extentV = -texels.extentV;
        texels.minV = t1;
    }
    if (tilesU == 1)
        texels.extentU = -texels.extentU;
    if (tilesV == 1)
        texels.extentV = -texels.extentV;
    return texels;
}

void GUIManager::DrawQuad(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t colour,
                          float s0, float t0, float s1, float t1, render::Texture_OGL* diffuse,
                          render::Texture_OGL* mask, bool maskTransition, std::int32_t blendMode, std::uint32_t tilesU,
                          std::uint32_t tilesV)
{
    // The common case (the open batch takes it, one tile, no clip) stays lean; the rest is outlined.
    const std::int32_t mode = SubstituteMode(blendMode, colour);
    // An untextured quad fits a batch with whatever texture is bound, but mask, mask transition
    // and blend mode have to match exactly.
    const bool joins = m_primitiveCount < m_primitiveCapacity && m_batchKind == kQuads &&
                       (!diffuse || diffuse == m_diffuse) && mask == m_mask && maskTransition == m_maskTransition &&
                       mode == m_blendMode;
    if (!joins || tilesU > 1 || tilesV > 1 || m_owner.GetClipRect().IsSet()) [[unlikely]] {
        // The mode goes on as it was requested, because the outlined path does its own
        // substitution.
        DrawQuadOutlined(x0, y0, x1, y1, colour, s0, t0, s1, t1, diffuse, mask, maskTransition, blendMode, tilesU,
                         tilesV);
        return;
    }
#ifdef __SSE2__
    if (!HasQuadRoom())
        return;  // no resources
    GuiVertex* out = TakeQuad();
    const __m128 spans = _mm_setr_ps(s0, t0, s1, t1);
    // An untextured quad gets kUntextured in its corner coordinates, since the batch may still
    // have a texture bound. The region is computed from the spans all the same.
    StoreQuad(out, EdgesOf(x0, y0, x1, y1, m_targetHeight), colour, diffuse ? spans : _mm_set1_ps(kUntextured),
              SingleTileRegion(spans));
#else
    QuadTexels texels = TiledTexels(s0, t0, s1, t1, 1, 1);
    if (!diffuse)
        texels.u0 = texels.v0 = texels.u1 = texels.v1 = kUntextured;
    WriteQuad(x0, y0, x1, y1, colour, texels);
#endif
}

void GUIManager::DrawQuadOutlined(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                                  std::uint32_t colour, float s0, float t0, float s1, float t1,
                                  render::Texture_OGL* diffuse, render::Texture_OGL* mask, bool maskTransition,
                                  std::int32_t blendMode, std::uint32_t tilesU, std::uint32_t tilesV)
{
    const ClipEdges clip = Clip();
    // Quads entirely outside the clip leave before the batch is touched, so they cause no flush.
    // Merely touching the clip edge is not outside: x1 equal to clip.left goes on.
    if (clip.active && (x0 > clip.right || x1 < clip.left || y0 > clip.bottom || y1 < clip.top))
        return;

    std::int32_t mode = blendMode;
    // A full batch has to be replaced anyway, so the requested mode is then kept and not bent to
    // that of the batch about to close.
    const bool room = m_primitiveCount < m_primitiveCapacity;
    if (room)
        mode = SubstituteMode(mode, colour);
    const bool joins = room && m_batchKind == kQuads && (!diffuse || diffuse == m_diffuse) && mask == m_mask &&
                       maskTransition == m_maskTransition && mode == m_blendMode;
    if (!joins) {
        // Flushes and clears the mask fields, so the two assignments below have to follow it.
        StartBatch(kQuads, diffuse, mode, kQuadVertexCapacity / 4);
        m_mask = mask;
        m_maskTransition = maskTransition;
    }

    // A count of 0 means one tile, as on the short path of DrawQuad.
    tilesU = std::max<std::uint32_t>(tilesU, 1);
    tilesV = std::max<std::uint32_t>(tilesV, 1);
    QuadTexels texels = TiledTexels(s0, t0, s1, t1, tilesU, tilesV);
    if (clip.active) {
        // Texture coordinates move with the clipped edges, measured on the unclipped tiled spans.
        const float farS = texels.u1;
        // Both far ends are copied beforehand, because clipping moves u1 and v1 while the
        // proportions must still be measured on the full span.
        const float farT = texels.v1;
        // Clipping works on y running downwards, before WriteQuad turns it. The tile region is
        // left alone, so a wrapped pattern stays in place when its edges are cut.
        ClipSpan(x0, x1, texels.u0, texels.u1, s0, farS, clip.left, clip.right);
        ClipSpan(y0, y1, texels.v0, texels.v1, t0, farT, clip.top, clip.bottom);
    }
    if (!diffuse)
        texels.u0 = texels.v0 = texels.u1 = texels.v1 = kUntextured;
    WriteQuad(x0, y0, x1, y1, colour, texels);
}

// Has no bounds check of its own: the caller must have seen HasQuadRoom succeed and must fill the
// four vertices it gets.
GuiVertex* GUIManager::TakeQuad()
{
    // Written in place: the batch array is the only copy the vertices need.
    GuiVertex* out = m_quadVertices.data() + m_quadVertexCount;
    // Vertex and primitive counts have to advance together, since Flush works out the upload size
    // from the primitive count.
    m_quadVertexCount += 4;
    ++m_primitiveCount;
    return out;
}

void GUIManager::WriteQuad(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                           std::uint32_t colour, const QuadTexels& texels)
{
    if (!HasQuadRoom())
        return;  // no resources
    GuiVertex* out = TakeQuad();
#ifdef __SSE2__
    StoreQuad(out, EdgesOf(x0, y0, x1, y1, m_targetHeight), colour,
              _mm_setr_ps(texels.u0, texels.v0, texels.u1, texels.v1),
              _mm_setr_ps(texels.minU, texels.minV, texels.extentU, texels.extentV));
#else
    const QuadEdges edges = EdgesOf(x0, y0, x1, y1, m_targetHeight);
    const float minU = texels.minU, minV = texels.minV, extentU = texels.extentU, extentV = texels.extentV;
    // The index pattern relies on this corner order: left-top, right-top, right-bottom,
    // left-bottom.
    out[0] = GuiVertex{edges.left, edges.top, colour, texels.u0, texels.v0, minU, minV, extentU, extentV};
    out[1] = GuiVertex{edges.right, edges.top, colour, texels.u1, texels.v0, minU, minV, extentU, extentV};
    out[2] = GuiVertex{edges.right, edges.bottom, colour, texels.u1, texels.v1, minU, minV, extentU, extentV};
    out[3] = GuiVertex{edges.left, edges.bottom, colour, texels.u0, texels.v1, minU, minV, extentU, extentV};
#endif
}

// Takes finished vertices as they are: no clipping, no turning of y and no check of the batch
// state. The caller must already have a fitting kQuads batch open; without room the quad is
// dropped silently.
void GUIManager::AppendQuad(const GuiVertex (&vertices)[4])
{
    if (HasQuadRoom())
        std::memcpy(TakeQuad(), vertices, sizeof vertices);
}

void GUIManager::AppendFloatQuad(const GuiFloatVertex (&vertices)[4])
{
    // The array is empty until CreateResources has run, so this test covers both missing resources
    // and a full batch.
    if (m_floatQuadVertexCount + 4 > m_floatQuadVertices.size())
        return;
    std::memcpy(&m_floatQuadVertices[m_floatQuadVertexCount], vertices, sizeof vertices);
    m_floatQuadVertexCount += 4;
    ++m_primitiveCount;
}

void GUIManager::FillRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                          std::uint32_t colour, std::int32_t blendMode)
{
    // An opaque fill of the whole target needs no quad; a clear does the job. It runs at once, so
    // nothing may be waiting: a pending batch would be drawn after the clear and end up on top of
    // it.
    if (m_primitiveCount == 0 && x == 0 && y == 0 && width == static_cast<std::int32_t>(m_targetPixelWidth) &&
        height == static_cast<std::int32_t>(m_targetPixelHeight) && (colour & 0xFF) == 0xFF) {
        if (render::RenderContext* context = Context()) {
            render::ClearColourValue clear;
            // Colour channels run from the high byte to the low: 0x336699FF clears to 0.2, 0.4,
            // 0.6, 1.0.
            clear.rgba[0] = static_cast<float>(colour >> 24) / 255.0f;
            clear.rgba[1] = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
            clear.rgba[2] = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
            clear.rgba[3] = static_cast<float>(colour & 0xFF) / 255.0f;
            render::RenderTarget_OGL* target = nullptr;
            // The target stays null without a stacked output state; TargetPixelSize treats a null
            // target as the back buffer too.
            if (!m_drawStates.empty() && m_drawStates.back().m_outputState)
                target = m_drawStates.back().m_outputState->m_renderTarget;
            context->Clear(target, &clear, 1, 1.0f, 0, render::kColourBit);
        }
        return;
    }
    // The texture coordinates are placeholders, because DrawQuad replaces the corners' values when
    // there is no texture.
    DrawQuad(x, y, x + width, y + height, colour, 0.0f, 0.0f, 1.0f, 1.0f, nullptr, nullptr, false, blendMode, 1, 1);
}

void GUIManager::DrawImage(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                           std::uint32_t colour, float s0, float t0, float s1, float t1, render::Texture_OGL* texture,
                           std::int32_t blendMode)
{
    DrawQuad(x, y, x + width, y + height, colour, s0, t0, s1, t1, texture, nullptr, false, blendMode, 1, 1);
}

namespace {

// The GL texture of a ready sprite's page and its slot; null when either is missing.
const SpriteSlot* ReadySpriteSlot(const SpriteRef& sprite, render::Texture_OGL*& texture)
{
    texture = nullptr;
    // A sprite that is missing, not ready or whose slot index lies past the page's slots gives
    // null, and the callers then draw nothing.
    if (!sprite || !sprite->IsReady() || sprite->m_slot >= sprite->m_page->GetSlotCount())
        return nullptr;
    // If the page's texture is of another type, texture stays null while the slot is still
    // returned, so the quad is drawn untextured.
    if (const auto* pageTexture = dynamic_cast<const SpritePageTexture_OGL*>(sprite->m_page->GetTexture().Get()))
        texture = pageTexture->GetTexture().Get();
    return &sprite->m_page->GetSlot(sprite->m_slot);
}

}  // namespace

void GUIManager::DrawSprite(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                            std::uint32_t colour, const SpriteRef& sprite, std::int32_t blendMode)
{
    render::Texture_OGL* texture = nullptr;
    const SpriteSlot* slot = ReadySpriteSlot(sprite, texture);
    if (!slot)
        return;
    // The slot stores an origin and a size, so the far corner is their sum.
    DrawQuad(x, y, x + width, y + height, colour, slot->m_u, slot->m_v, slot->m_u + slot->m_du,
             slot->m_v + slot->m_dv, texture, nullptr, false, blendMode, 1, 1);
}

void GUIManager::DrawSpriteWithClip(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                    std::uint32_t colour, const SpriteRef& sprite)
{
    render::Texture_OGL* texture = nullptr;
    const SpriteSlot* slot = ReadySpriteSlot(sprite, texture);
    if (!slot)
        return;
    // Saved by value, because the owner's clip rectangle is changed next. Code added before
    // RestoreClipRect must not return early, or the narrowed clip would stay in force.
    const ClipRect saved = m_owner.GetClipRect();
    m_owner.IntersectClipRect(x, y, width, height, false);
    // The margins in their stored order (left, top, right, bottom) serve as the left, right,
    // bottom and top spacings.
    DrawTiled(x, y, x + width, y + height, colour, slot->m_u, slot->m_v, slot->m_u + slot->m_du,
              slot->m_v + slot->m_dv, texture, slot->m_margins.m_left, slot->m_margins.m_top,
              slot->m_margins.m_right, slot->m_margins.m_bottom, 0, 0);
    m_owner.RestoreClipRect(saved);
}

bool GUIManager::UploadConstants()
{
    std::memcpy(m_constantsBlock.projection, m_projection.m, sizeof m_constantsBlock.projection);
    // The flags depend on the feature mask, so this has to run after Flush has updated the mask
    // for the batch. Textures with a single level leave their flag at 0.
    m_constantsBlock.diffuseMapEnableMips =
        m_featureMask.Test(kFeatureDiffuseMap) && m_diffuse && m_diffuse->GetDesc().mipLevels > 1 ? 1 : 0;
    m_constantsBlock.maskMapEnableMips =
        m_featureMask.Test(kFeatureGuiMask) && m_mask && m_mask->GetDesc().mipLevels > 1 ? 1 : 0;
    // The padding is among the uploaded bytes; a fixed value keeps equal constants equal byte for
    // byte, so the cache can recognise them.
    m_constantsBlock.padding[0] = m_constantsBlock.padding[1] = 0;
    const render::RenderDevice* device = render::RenderDevice::Get();
    // Without uniform buffers the filled block simply stays in memory, and SetShaderConstants
    // copies its values into separate uniforms.
    if (!device || !device->deviceCaps.m_GLUniformBufferObject)
        return true;
    if (m_constants.Upload(kConstantsSize, &m_constantsBlock))
        return true;
    // The cache keeps the entry of a failed upload; dropped here, the next flush tries again
    // instead of binding an empty buffer for as long as the constants stay the same.
    m_constants.m_entries.erase(m_constants.m_lastHash);
    m_constants.m_lastEntry = nullptr;
    m_constants.m_lastHash = 0;
    return false;
}

void GUIManager::SetShaderConstants(render::DrawState& state, GuiProgram& program, bool lines,
                                    const render::SamplerState* sampler)
{
    // The effect registry's features set no uniforms of their own here until it exists.
    render::PipelineState* pipeline = state.GetPipelineState();
    const render::RenderDevice* device = render::RenderDevice::Get();
    const bool uniformBuffers = device && device->deviceCaps.m_GLUniformBufferObject;
    if (uniformBuffers) {
        if (m_constants.m_lastEntry) {
            // The same constants buffer goes into slot 0 of each binding group of the pipeline.
            for (render::BindingGroup& group : pipeline->m_bindingGroups)
                group.uniformBuffers.Set(0, &m_constants.m_lastEntry->buffer);
        }
    } else if (render::ShaderProgram_OGL* gl = program.glProgram) {
        // GL reports -1 for a name that is not an active uniform, so a program may leave out what
        // it does not use.
        if (const std::int32_t location = gl->GetUniformLocation(kProjectionName); location >= 0)
            gl->SetUniformMatrix4Array(location, 1, m_constantsBlock.projection, 0);
        if (!lines) {
            if (const std::int32_t location = gl->GetUniformLocation(kDiffuseMipsName); location >= 0)
                gl->SetUniformInt(location, m_constantsBlock.diffuseMapEnableMips);
            if (const std::int32_t location = gl->GetUniformLocation(kMaskMipsName); location >= 0)
                gl->SetUniformInt(location, m_constantsBlock.maskMapEnableMips);
        }
    }
    // The line layout has no texture coordinates, so line batches bind no textures.
    if (lines)
        return;
    if (m_featureMask.Test(kFeatureDiffuseMap) && m_diffuse) {
        // The location is looked up in the GL program if there is one, and otherwise taken from
        // the value stored in the GuiProgram.
        const std::int32_t location =
            program.glProgram ? program.glProgram->GetUniformLocation(kDiffuseMapName) : program.diffuseMapLocation;
        pipeline->SetTexture(kDiffuseUnit, m_diffuse, location, sampler);
    }
    if (m_featureMask.Test(kFeatureGuiMask) && m_mask) {
        const std::int32_t location =
            program.glProgram ? program.glProgram->GetUniformLocation(kMaskMapName) : program.maskMapLocation;
        pipeline->SetTexture(kMaskUnit, m_mask, location, sampler);
    }
}

void GUIManager::Flush(const render::SamplerState* sampler)
{
    // An empty batch changes nothing, so a clear waiting on the top output state stays waiting for
    // the first real batch.
    if (m_primitiveCount == 0)
        return;
    // In target mode 1 the screen size may have changed since the quads were queued, so the
    // projection is brought up to date before it is uploaded.
    RefreshTargetSize(false);

    const bool lines = m_batchKind == kLines;
    // m_diffuse may be left over from an earlier quad batch, hence the separate test for lines.
    // The other branch clears the texture features, so an old mask cannot select a masked program.
    if (m_diffuse && !lines) {
        m_featureMask.Set(kFeatureDiffuseMap);
        if (m_mask) {
            m_featureMask.Set(kFeatureGuiMask);
            if (m_maskTransition)
                m_featureMask.Set(kFeatureGuiMaskTransition);
            else
                m_featureMask.Clear(kFeatureGuiMaskTransition);
        } else {
            m_featureMask.Clear(kFeatureGuiMask);
            m_featureMask.Clear(kFeatureGuiMaskTransition);
        }
        if (IsSrgbFormat(m_diffuse->GetDesc().format))
            m_featureMask.Set(kFeatureSrgbAtlas);
        else
            m_featureMask.Clear(kFeatureSrgbAtlas);
    } else {
        for (std::uint32_t bit : {kFeatureDiffuseMap, kFeatureGuiMask, kFeatureGuiMaskTransition, kFeatureSrgbAtlas})
            m_featureMask.Clear(bit);
    }
    if (m_blendMode == 2)
        m_featureMask.Set(kFeaturePremultiplyAlpha);
    else
        m_featureMask.Clear(kFeaturePremultiplyAlpha);

    render::RenderContext* context = Context();
    // Kinds handled by the switch below must lie between kFloatQuads and kLines, or their batches
    // are dropped here.
    if (context && m_batchKind >= kFloatQuads && m_batchKind <= kLines) {
        render::DrawState state = m_drawStates.empty() ? render::DrawState() : render::DrawState(m_drawStates.back());
        // The copied state may still point at the stacked state's pipeline. Blend, program and
        // textures are set per batch, so it gets a pipeline of its own before they are written.
        MakeOwnedGuiCopy(state.m_pipelineState, state.m_ownsPipelineState, &render::DrawState::GetPipelineState,
                         state);
        render::PipelineState* pipeline = state.GetPipelineState();
        if (render::RenderStateLibrary* library = render::RenderStateLibrary::Get()) {
            // Mode 2 picks preset 5; modes outside 0 to 2 are clamped to the nearest end. Without
            // a library the pipeline keeps the states it was copied with.
            pipeline->m_blend = &library->m_blendStates[kBlendPresets[std::clamp(m_blendMode, 0, 2)]];
            pipeline->m_depthStencil = &library->m_depthStencilStates[kDepthStencilPreset];
            pipeline->m_raster = &library->m_rasterStates[kRasterPreset];
        }
        const bool constantsUploaded = UploadConstants();

        bool uploaded = false;
        render::VertexInputState* input = nullptr;
        kor::shared_ptr<GuiProgram>* program = nullptr;
        const kor::shared_ptr<render::VertexLayout>* layout = nullptr;
        render::BufferInterface_OGL* vertexBuffer = nullptr;
        std::int32_t count = 0;
        switch (m_batchKind) {
        case kQuads:
        case kFloatQuads: {
            GUIBatch& batch = Batch(m_batchKind);
            const bool floats = m_batchKind == kFloatQuads;
            // Sends the filled part of the array and not its capacity. Ten integer quads make 10 *
            // 4 * 32 = 1280 bytes and are drawn with 60 indices.
            const std::uint32_t bytes = m_primitiveCount * 4 * (floats ? sizeof(GuiFloatVertex) : sizeof(GuiVertex));
            uploaded = batch.queue.Upload(bytes, floats ? static_cast<const void*>(m_floatQuadVertices.data())
                                                        : static_cast<const void*>(m_quadVertices.data()));
            // Newest is the entry that Upload has just appended. It exists even after a failed
            // upload, and the check of uploaded below keeps that one from being drawn.
            vertexBuffer = &batch.queue.Newest();
            input = &batch.input;
            program = &batch.program;
            layout = &batch.layout;
            count = static_cast<std::int32_t>(m_primitiveCount * 6);
            break;
        }
        case kLines:
            uploaded = m_lines.queue.Upload(m_primitiveCount * 2 * sizeof(GuiLineVertex), m_lineVertices.data());
            vertexBuffer = &m_lines.queue.Newest();
            input = &m_lines.input;
            program = &m_lines.program;
            layout = &m_lines.layout;
            count = static_cast<std::int32_t>(m_primitiveCount * 2);
            break;
        case kTriangles: {
            GUITriangleBatch& batch = m_triangles;
            // Triangle sizes come from the vectors themselves and not from m_primitiveCount, since
            // vertices and indices are independent in number here.
            const bool indicesOk = batch.indexQueue.Upload(
                static_cast<std::uint32_t>(batch.indices.size() * sizeof(std::uint16_t)), batch.indices.data());
            const bool verticesOk = batch.vertexQueue.Upload(
                static_cast<std::uint32_t>(batch.vertices.size() * sizeof(GuiVertex)), batch.vertices.data());
            uploaded = indicesOk && verticesOk;
            render::IndexBuffer& indices = batch.indexQueue.Newest();
            batch.input.m_indexBuffer = &indices;
            // Quads keep one static index buffer, but triangles get one per flush. The vertex
            // array remembers the buffer it was built with, so it is dropped when the GL name
            // differs; a reused buffer with the same name keeps it.
            if (indices.GetGLName() != batch.input.m_indexBufferName)
                batch.input.ReleaseVertexArray();
            vertexBuffer = &batch.vertexQueue.Newest();
            input = &batch.input;
            program = &batch.program;
            layout = &batch.layout;
            count = static_cast<std::int32_t>(batch.indices.size());
            break;
        }
        default:
            break;
        }

        if (!uploaded || !constantsUploaded) {
            // Drawing an empty buffer would read nothing sensible: the batch is dropped.
            ++m_skippedDraws;
        } else {
            render::BufferInterface_OGL* streams[] = {vertexBuffer};
            input->SetVertexBuffers(*layout, 1, streams);
            // A vertex input owned by the copy goes back to its pool before the pointer is
            // overwritten, as nothing would refer to it afterwards.
            if (state.m_ownsVertexInputState && state.m_vertexInputState)
                render::GetVertexInputStatePool().Free(state.m_vertexInputState);
            state.m_vertexInputState = input;
            // The input belongs to the batch. Marked as owned, it would be treated as the
            // temporary state's own and freed with it.
            state.m_ownsVertexInputState = false;

            kor::shared_ptr<GuiProgram>& held = *program;
            // The batch holds on to its last program, so consecutive flushes with an equal mask
            // skip the lookup. If no program comes back, the batch is not drawn.
            if (!held || !(held->featureMask == m_featureMask))
                held = m_programs.GetProgram(lines ? kLineProgramType : kGuiProgramType, m_featureMask, *layout);
            if (held && held->drawProgram) {
                pipeline->m_program = held->drawProgram;
                SetShaderConstants(state, *held, lines, sampler);
                m_programs.ApplyEffects(state, *context, *held);
                if (lines) {
                    context->DrawArrays(state, kGLLines, count);
                } else {
                    context->ApplyDrawState(state);
                    context->DrawIndexed(kGLTriangles, count, 0, kUnsignedShort);
                }
                ++m_drawCallsThisFrame;
            }
        }
    }

    // A clear asked for on a pushed output happens once, with its first batch.
    if (!m_drawStates.empty() && m_drawStates.back().m_outputState)
        m_drawStates.back().m_outputState->m_clearFlags = 0;
    // Comes last because the uploads above read straight from the arrays and counts that this
    // resets.
    ResetBatches();
}

void GUIManager::PushDrawState(const render::DrawState& state)
{
    // Waiting primitives belong to the state that was on top when they were queued, so they are
    // drawn before it is covered.
    Flush(nullptr);
    // Growing moves the stacked states, so state must not refer to an element of m_drawStates.
    if (m_drawStates.size() == m_drawStates.capacity())
        m_drawStates.reserve(m_drawStates.empty() ? 1 : m_drawStates.size() * 2);
    m_drawStates.emplace_back(state);
    // The stacked copy owns its output object, so the one-shot clear can be cleared on it alone.
    render::DrawState& top = m_drawStates.back();
    MakeOwnedGuiCopy(top.m_outputState, top.m_ownsOutputState, &render::DrawState::GetOutputState, top);
    UpdateTargetMetrics();
}

void GUIManager::PopDrawState()
{
    // Drawn while the state to be popped is still on top. Popping an empty stack is tolerated.
    Flush(nullptr);
    if (!m_drawStates.empty())
        m_drawStates.pop_back();
    // Otherwise SubstituteMode could carry the blend mode used under the popped state over to the
    // next opaque quad.
    m_blendMode = 0;
    UpdateTargetMetrics();
}

void GUIManager::SetReferenceViewport(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    // Just stores the values. The projection picks them up when RefreshTargetSize next rebuilds
    // it, and the scale factors at the next UpdateTargetMetrics. A width or height of 0 or less
    // switches the viewport off.
    m_referenceViewport[0] = x;
    m_referenceViewport[1] = y;
    m_referenceViewport[2] = width;
    m_referenceViewport[3] = height;
}

void GUIManager::SetTarget(std::int32_t mode, std::int32_t width, std::int32_t height)
{
    // Mode 2 alone uses the size passed in; the others replace it with the screen size in UI
    // units.
    if (mode != 2) {
        width = ScreenWidthInUiUnits(m_owner.GetScaler());
        height = ScreenHeightInUiUnits(m_owner.GetScaler());
    }
    if (width != m_targetWidth || height != m_targetHeight || mode != m_targetMode) {
        m_targetMode = mode;
        m_targetWidth = width;
        m_targetHeight = height;
        RefreshTargetSize(true);
    }
}

void GUIManager::RefreshTargetSize(bool force)
{
    bool changed = false;
    // Mode 1 keeps following the screen, so the size is read again on each call and a difference
    // counts as a change.
    if (m_targetMode == 1) {
        const std::int32_t width = ScreenWidthInUiUnits(m_owner.GetScaler());
        const std::int32_t height = ScreenHeightInUiUnits(m_owner.GetScaler());
        changed = width != m_targetWidth || height != m_targetHeight;
        m_targetWidth = width;
        m_targetHeight = height;
    }
    if (force || changed) {
        const std::int32_t width = m_targetWidth;
        const std::int32_t height = m_targetHeight;
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t w = width;
        std::int32_t h = height;
        // A viewport counts only with a positive width and height (and a target that has both).
        const bool viewport = m_referenceViewport[2] > 0 && m_referenceViewport[3] > 0;
        if (viewport && m_targetMode == 1 && width > 0 && height > 0) {
            x = m_referenceViewport[0];
            y = m_referenceViewport[1];
            w = m_referenceViewport[2];
            h = m_referenceViewport[3];
            const float targetAspect = static_cast<float>(width) / static_cast<float>(height);
            const float viewAspect = static_cast<float>(w) / static_cast<float>(h);
            // The viewport is widened along one axis until its aspect matches the target's, and
            // stays centred. For a 1920 x 1080 target and a viewport of 800 x 600 at 0, 0, w
            // becomes 1066 (600 * 1.7778, cut off) and x becomes -(266 / 2) = -133.
            if (targetAspect > viewAspect) {
                const std::int32_t widened = TruncateInt(static_cast<float>(h) * targetAspect);
                x -= (widened - w) / 2;
                w = widened;
            } else {
                const std::int32_t widened = TruncateInt(static_cast<float>(w) / targetAspect);
                y -= (widened - h) / 2;
                h = widened;
            }
        }
        // In that example x is negative, so the flag is set: the visible area reaches beyond the
        // target's own coordinates.
        m_viewportOutOfBounds = x < 0 || y < 0 || x + w > width || y + h > height;
        // Bottom and top are converted to y running upwards, to agree with EdgesOf. With height
        // 720, y = 100 and h = 500 the visible range is 120 to 620.
        math::Matrix4::Orthographic(m_projection, static_cast<float>(x), static_cast<float>(x + w),
                                    static_cast<float>(height - h - y), static_cast<float>(height - y), 0.1f, 5000.0f,
                                    false);
    }
    UpdateTargetMetrics();
}

void GUIManager::UpdateTargetMetrics()
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    TargetPixelSize(m_drawStates.empty() ? nullptr : &m_drawStates.back(), width, height);
    // At least 1, so the divisions below cannot be by zero.
    m_targetPixelWidth = static_cast<std::uint32_t>(std::max(width, 1));
    m_targetPixelHeight = static_cast<std::uint32_t>(std::max(height, 1));
    const float pw = static_cast<float>(m_targetPixelWidth);
    const float ph = static_cast<float>(m_targetPixelHeight);
    const float screenWidth = static_cast<float>(ScreenWidthInUiUnits(m_owner.GetScaler()));
    const float screenHeight = static_cast<float>(ScreenHeightInUiUnits(m_owner.GetScaler()));
    // UI units per pixel, the larger of the two axes. A screen of 1280 x 720 units on a 2560 x
    // 1440 target gives 0.5, hence 2 pixels per unit.
    float f = std::max(screenHeight / ph, screenWidth / pw);
    // Written as a negated comparison so that NaN is caught along with 0 and negative values.
    if (!(f > 0.0f))
        f = 1.0f;  // no screen yet: keep the factors finite
    float g = 1.0f;
    if (m_referenceViewport[2] > 0 && m_referenceViewport[3] > 0) {
        // How often the viewport fits into the target, measured in UI units, by the tighter axis.
        // For 1280 x 720 units and a 640 x 480 viewport that is min(1.5, 2) = 1.5, which with f =
        // 0.5 makes 3 pixels per viewport unit.
        g = std::min(static_cast<float>(NearestInt(ph * f)) / static_cast<float>(m_referenceViewport[3]),
                     static_cast<float>(NearestInt(pw * f)) / static_cast<float>(m_referenceViewport[2]));
    }
    m_pixelsPerUnit = 1.0f / f;
    m_pixelsPerViewportUnit = g / f;
}

void GUIManager::ScaleForTarget(float& x, float& y) const
{
    // Without a viewport the point is just scaled; there is no origin to subtract and no centring.
    if (!(m_referenceViewport[2] > 0 && m_referenceViewport[3] > 0)) {
        x *= m_pixelsPerUnit;
        y *= m_pixelsPerUnit;
        return;
    }
    x = (x - static_cast<float>(m_referenceViewport[0])) * m_pixelsPerViewportUnit;
    y = (y - static_cast<float>(m_referenceViewport[1])) * m_pixelsPerViewportUnit;
    const float pw = static_cast<float>(m_targetPixelWidth);
    const float ph = static_cast<float>(m_targetPixelHeight);
    const float aspect = static_cast<float>(m_referenceViewport[2]) / static_cast<float>(m_referenceViewport[3]);
    // Finds the largest rectangle of the viewport's aspect inside the target and centres it. On
    // 2560 x 1440 pixels a 640 x 480 viewport at 0, 0 fills 1920 x 1440, leaving 320 pixels on
    // each side, so the point (640, 480) ends at (640 * 3 + 320, 480 * 3) = (2240, 1440).
    float fitWidth = ph * aspect;
    float fitHeight = ph;
    if (fitWidth > pw) {
        fitWidth = pw;
        fitHeight = pw / aspect;
    }
    x += (pw - fitWidth) / 2.0f;
    y += (ph - fitHeight) / 2.0f;
}

}  // namespace kor::graphics
