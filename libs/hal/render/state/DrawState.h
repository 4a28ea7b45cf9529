#pragma once

#include "hal/render/RenderStates.h"
#include "hal/render/state/FixedVector.h"

#include <cstdint>

// The small state objects that describe one draw: vertex input, pipeline (blend, depth-stencil,
// raster, program) and output (viewports, scissor, one-shot clears). They live in state pools so
// that copying a draw state for a recorded draw stays off the general heap.
namespace kor::render {

// What the GL layer needs of a linked program: its GL name once built (0 while building or after
// a failed build) and a way to finish a build that is still running.
class DrawProgram {
public:
    virtual ~DrawProgram() = default;
    virtual void WaitUntilReady() {}
    virtual std::uint32_t GetGLName() const = 0;
};

struct Viewport {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    float minDepth = 0.0f;
    float maxDepth = 1.0f;

    bool operator==(const Viewport&) const = default;
};

struct ScissorRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    bool operator==(const ScissorRect&) const = default;
};

struct ClearColourValue {
    float rgba[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

inline constexpr std::uint32_t VertexInputFlag_NoVertexArrayCache = 1;

// Textures and targets
class Texture_OGL;
class RenderTarget_OGL;

// A texture read by a program: bound on GL unit unit + 1, the sampler uniform at location set to
// that unit. sampler null: the texture's own sampler state.
struct TextureBinding {
    Texture_OGL* texture = nullptr;  // not owned
    const SamplerState* sampler = nullptr;
    std::uint32_t unit = 0;
    std::int32_t location = -1;
    bool flag = false;  // carried for the callers, not read here
};

// A texture a program reads and writes as an image.
struct ImageBinding {
    Texture_OGL* texture = nullptr;  // not owned
    std::uint32_t unit = 0;
    std::int32_t location = -1;
    std::uint32_t reserved = 0;
    std::uint8_t reservedFlag = 0;
};

// The texture and image bindings of one binding group.
struct BindingGroup {
    // User-provided so that a const default state can exist.
    BindingGroup() {}

    FixedVector<TextureBinding, 12> textures;
    FixedVector<ImageBinding, 1> images;
};

class VertexInputState {
public:
    std::uint32_t m_flags = 0;
    // GL name of the element buffer (0: non-indexed draws only).
    std::uint32_t m_indexBufferName = 0;
    // GL names of the vertex streams 0-7 (0: none).
    std::uint32_t m_vertexBufferNames[8] = {};

    void Reset() { *this = VertexInputState(); }
};

class PipelineState {
public:
    PipelineState() = default;
    // Effective pointers that point at the source's own overrides point at the copy's.
    PipelineState(const PipelineState& other);
    PipelineState& operator=(const PipelineState& other);

    BlendState m_blendOverride;
    bool m_hasBlendOverride = false;
    DepthStencilState m_depthStencilOverride;
    bool m_hasDepthStencilOverride = false;
    RasterState m_rasterOverride;
    bool m_hasRasterOverride = false;
    // Null: entry 0 of the render state library (or the built-in defaults without a library).
    const BlendState* m_blend = nullptr;
    const DepthStencilState* m_depthStencil = nullptr;
    const RasterState* m_raster = nullptr;
    const DrawProgram* m_program = nullptr;

    void SetBlendOverride(const BlendState& blend);
    void SetDepthStencilOverride(const DepthStencilState& depthStencil);
    void SetRasterOverride(const RasterState& raster);
    void ResetStates();

    // Textures and targets
    // Both groups are applied, group 0 first; texture bindings are read from group 1 only.
    BindingGroup m_bindingGroups[2];
    // Group 1: overwrites the first entry with the same unit or the same location, else appends.
    void SetTexture(std::uint32_t unit, Texture_OGL* texture, std::int32_t location,
                    const SamplerState* sampler = nullptr, bool flag = false);
    // Group 1's images, matched the same way.
    void SetImage(std::uint32_t unit, Texture_OGL* texture, std::int32_t location);
};

class OutputState {
public:
    FixedVector<Viewport, 1> m_viewports;
    // The first rectangle, when present, enables the scissor test.
    FixedVector<ScissorRect, 1> m_scissorRects;
    std::uint32_t m_invalidateOnBind = 0;
    std::uint32_t m_invalidateOnUnbind = 0;
    FixedVector<ClearColourValue, 1> m_clearColours;
    float m_clearDepth = 1.0f;
    // GL buffer bits cleared before the draw: 0x4000 colour, 0x100 depth, 0x400 stencil.
    std::uint32_t m_clearFlags = 0;
    std::uint8_t m_clearStencil = 0;

    // Clears apply to one draw only.
    void ResetClears();

    // Textures and targets
    RenderTarget_OGL* m_renderTarget = nullptr;  // not owned; null: the back buffer
    // Sets the target; without viewports takes them from the scissor rectangles, else one per
    // colour attachment (or the depth attachment) at full size; sets the invalidate-on-bind bits.
    void SetRenderTarget(RenderTarget_OGL* target);
};

// What a compute dispatch runs.
class ComputeState {
public:
    const DrawProgram* m_program = nullptr;

    // Textures and targets
    FixedVector<TextureBinding, 8> m_textures;
    FixedVector<ImageBinding, 8> m_images;
    // Appends {texture, no sampler, unit 0, location}.
    void SetTexture(Texture_OGL* texture, std::int32_t location);
    // Appends {texture, unit, location = unit}.
    void SetImage(std::uint32_t unit, Texture_OGL* texture);
};

// The three state objects of one draw. An owned object came from the global pool of its type and
// returns there on Release; a non-owned pointer belongs to somebody else.
class DrawState {
public:
    DrawState() = default;
    // Owned objects are cloned into the global pools (a still-null owned object is first made in
    // the source); shared ones are shared.
    DrawState(DrawState& other);
    DrawState(const DrawState& other) : DrawState(const_cast<DrawState&>(other)) {}
    DrawState(DrawState&& other) noexcept;
    DrawState& operator=(DrawState&& other) noexcept;
    DrawState& operator=(const DrawState&) = delete;
    ~DrawState() { Release(); }

    // Frees owned objects into their pools and nulls their pointers; shared ones stay.
    void Release();

    // Make an owned default object first when the pointer is null.
    VertexInputState* GetVertexInputState();
    PipelineState* GetPipelineState();
    OutputState* GetOutputState();

    VertexInputState* m_vertexInputState = nullptr;
    PipelineState* m_pipelineState = nullptr;
    OutputState* m_outputState = nullptr;
    bool m_ownsVertexInputState = false;
    bool m_ownsPipelineState = false;
    bool m_ownsOutputState = false;
};

}  // namespace kor::render
