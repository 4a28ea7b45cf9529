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
};

// What a compute dispatch runs.
class ComputeState {
public:
    const DrawProgram* m_program = nullptr;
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
