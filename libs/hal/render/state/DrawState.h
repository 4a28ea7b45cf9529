#pragma once

#include "core/SharedPtr.h"
#include "hal/render/RenderStates.h"
#include "hal/render/state/FixedVector.h"
#include "hal/render/vertex/VertexArrayCache.h"
#include "hal/render/vertex/VertexLayout.h"

#include <cstdint>

// The small state objects that describe one draw: vertex input, pipeline (blend, depth-stencil,
// raster, program) and output (viewports, scissor, one-shot clears). They live in state pools so
// that copying a draw state for a recorded draw stays off the general heap.
namespace kor::render {

class BufferInterface_OGL;
class GLStateApplier;

// What the GL layer needs of a linked program: its GL name once built (0 while building or after
// a failed build), a way to finish a build that is still running, and the address that commands
// check with RenderContext::IsResourceUsable (null for a program that is never retired).
class DrawProgram {
public:
    virtual ~DrawProgram() = default;
    virtual void WaitUntilReady() {}
    virtual std::uint32_t GetGLName() const = 0;
    const void* GetRetireKey() const { return m_retireKey; }

protected:
    const void* m_retireKey = nullptr;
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

class VertexInputState {
public:
    static constexpr std::uint32_t kMaxVertexBuffers = 8;

    std::uint32_t m_flags = 0;
    // Vertex buffers and layout.
    kor::shared_ptr<VertexLayout> m_layout;
    // One per stream; null entries allowed; not owned.
    FixedVector<BufferInterface_OGL*, 8> m_vertexBuffers;
    // Not owned; null: non-indexed draws only.
    BufferInterface_OGL* m_indexBuffer = nullptr;
    // The cached GL vertex array, empty until first use.
    kor::shared_ptr<VertexArray> m_vertexArray;
    // GL name of the element buffer as last seen (0: none).
    std::uint32_t m_indexBufferName = 0;
    // GL names of the vertex streams 0-7 as last seen (0: none).
    std::uint32_t m_vertexBufferNames[8] = {};
    // GPU object ids of the same buffers as last seen: names are recycled, ids never.
    std::uint64_t m_indexBufferId = 0;
    std::uint64_t m_vertexBufferIds[8] = {};

    void Reset() { *this = VertexInputState(); }
    // Replaces layout and buffers (at most eight; more are left out); a different layout drops
    // the cached vertex array.
    void SetVertexBuffers(const kor::shared_ptr<VertexLayout>& layout, std::uint32_t count,
                          BufferInterface_OGL* const* buffers);
    // Reads the buffers' current names and ids; a change drops the cached vertex array.
    void RefreshBufferNames();
    void ReleaseVertexArray() { m_vertexArray.Reset(); }
    // Refreshes the state against the vertex-array cache (any thread that records or runs it).
    void LookupVertexArray();
    // GL thread: binds the state's vertex array through gl, making and filling it when needed.
    void BindVertexArray(GLStateApplier& gl);
    // The cache key of the state as it stands.
    VertexArrayKey BuildKey() const;
};

// Buffers: one uniform or storage buffer bound to a slot (null unbinds the slot). Not owned.
struct UniformBufferBinding {
    std::uint32_t slot = 0;
    const BufferInterface_OGL* buffer = nullptr;
};

// A list of buffer bindings by slot.
template <std::size_t N>
class BufferBindingList : public FixedVector<UniformBufferBinding, N> {
public:
    // Replaces the buffer of the first entry with the slot, else appends.
    void Set(std::uint32_t slot, const BufferInterface_OGL* buffer)
    {
        for (UniformBufferBinding& binding : *this) {
            if (binding.slot == slot) {
                binding.buffer = buffer;
                return;
            }
        }
        this->push_back(UniformBufferBinding{slot, buffer});
    }
};

// Resources a program reads, applied group 0 first, then group 1.
struct BindingGroup {
    // User-provided so that a const default state can exist.
    BindingGroup() {}

    BufferBindingList<14> uniformBuffers;
    BufferBindingList<1> storageBuffers;
    FixedVector<TextureBinding, 12> textures;
    FixedVector<ImageBinding, 1> images;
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

    // Resources of the draw: both groups are applied, group 0 first; texture bindings are read from
    // group 1 only.
    BindingGroup m_bindingGroups[2];

    // Textures and targets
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
    // Buffers.
    FixedVector<UniformBufferBinding, 8> m_uniformBuffers;
    // Appends {slot 0, buffer}.
    void AddUniformBuffer(const BufferInterface_OGL* buffer) { m_uniformBuffers.push_back({0, buffer}); }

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
