/*
 * Implements how draw states copy, share and give back their three state objects. Each pointer in
 * a DrawState is paired with an ownership flag: owned objects come from the global pool of their
 * type and go back there, while the others are merely pointed at. The templates CopyOne,
 * ReleaseOne and GetOrMake keep pointer and flag in step for all three types. PipelineState needs
 * its own copy code because its effective pointers may point into the object itself.
 */
#include "hal/render/state/DrawState.h"

#include "hal/render/state/StatePool.h"

namespace kor::render {

// Built on the first call; C++ guarantees that concurrent first calls construct it only once.
GlobalStatePool<VertexInputState>& GetVertexInputStatePool()
{
    static GlobalStatePool<VertexInputState> pool;
    return pool;
}
GlobalStatePool<PipelineState>& GetPipelineStatePool()
{
    static GlobalStatePool<PipelineState> pool;
    return pool;
}
GlobalStatePool<OutputState>& GetOutputStatePool()
{
    static GlobalStatePool<OutputState> pool;
    return pool;
}

GlobalStatePool<ComputeState>& GetComputeStatePool()
{
    static GlobalStatePool<ComputeState> pool;
    return pool;
}

// The members take their default values first, then the assignment sets the effective pointers.
PipelineState::PipelineState(const PipelineState& other) { *this = other; }

PipelineState& PipelineState::operator=(const PipelineState& other)
{
    if (this == &other)
        return *this;
    m_blendOverride = other.m_blendOverride;
    m_hasBlendOverride = other.m_hasBlendOverride;
    m_depthStencilOverride = other.m_depthStencilOverride;
    m_hasDepthStencilOverride = other.m_hasDepthStencilOverride;
    m_rasterOverride = other.m_rasterOverride;
    m_hasRasterOverride = other.m_hasRasterOverride;
    // A plain member copy would leave this pointer aimed at the override inside other, which
    // dangles once other is freed or changes when other does. Without an override the pointer
    // leads outside the object and can be shared.
    m_blend = m_hasBlendOverride ? &m_blendOverride : other.m_blend;
    m_depthStencil = m_hasDepthStencilOverride ? &m_depthStencilOverride : other.m_depthStencil;
    m_raster = m_hasRasterOverride ? &m_rasterOverride : other.m_raster;
    m_program = other.m_program;
    // Buffers.
    m_bindingGroups[0] = other.m_bindingGroups[0];
    m_bindingGroups[1] = other.m_bindingGroups[1];
    return *this;
}

// The state is copied in, so the caller's object need not outlive the call.
void PipelineState::SetBlendOverride(const BlendState& blend)
{
    m_blendOverride = blend;
    m_hasBlendOverride = true;
    m_blend = &m_blendOverride;
}

void PipelineState::SetDepthStencilOverride(const DepthStencilState& depthStencil)
{
    m_depthStencilOverride = depthStencil;
    m_hasDepthStencilOverride = true;
    m_depthStencil = &m_depthStencilOverride;
}

void PipelineState::SetRasterOverride(const RasterState& raster)
{
    m_rasterOverride = raster;
    m_hasRasterOverride = true;
    m_raster = &m_rasterOverride;
}

// The override values stay in place but have no effect once their flags are false and the
// effective pointers are null.
void PipelineState::ResetStates()
{
    m_hasBlendOverride = m_hasDepthStencilOverride = m_hasRasterOverride = false;
    m_blend = nullptr;
    m_depthStencil = nullptr;
    m_raster = nullptr;
    m_program = nullptr;
    // Buffers.
    for (BindingGroup& group : m_bindingGroups) {
        group.uniformBuffers.clear();
        group.storageBuffers.clear();
    }
}

// With the flags at 0 no buffer is cleared before the next draw. The colour list keeps its storage
// for reuse.
void OutputState::ResetClears()
{
    m_clearColours.clear();
    m_clearDepth = 1.0f;
    m_clearFlags = 0;
    m_clearStencil = 0;
}

namespace {

// Overwrites destPtr without freeing what it held, so it suits only a destination that owns
// nothing yet, as in the copy constructor.
template <class T>
void CopyOne(T*& sourcePtr, bool sourceOwns, T*& destPtr, bool& destOwns, GlobalStatePool<T>& pool)
{
    if (sourceOwns) {
        // Marked as owned but not made yet: the object is created in the source, so that source
        // and copy each end up with their own.
        if (!sourcePtr)
            sourcePtr = pool.Allocate();
        destPtr = pool.Clone(*sourcePtr);
        destOwns = true;
    } else {
        // Both states now use one object. Its real owner must keep it alive for as long as either
        // needs it.
        destPtr = sourcePtr;
        destOwns = false;
    }
}

// Clearing pointer and flag together makes a second call do nothing, so the destructor may follow
// an explicit Release.
template <class T>
void ReleaseOne(T*& ptr, bool& owns, GlobalStatePool<T>& pool)
{
    if (!owns)
        return;
    if (ptr)
        pool.Free(ptr);
    ptr = nullptr;
    owns = false;
}

// A shared object is returned as it is, so writes through the result are seen by everyone who uses
// it.
template <class T>
T* GetOrMake(T*& ptr, bool& owns, GlobalStatePool<T>& pool)
{
    if (!ptr) {
        ptr = pool.Allocate();
        owns = true;
    }
    return ptr;
}

}  // namespace

DrawState::DrawState(DrawState& other)
{
    CopyOne(other.m_vertexInputState, other.m_ownsVertexInputState, m_vertexInputState, m_ownsVertexInputState,
            GetVertexInputStatePool());
    CopyOne(other.m_pipelineState, other.m_ownsPipelineState, m_pipelineState, m_ownsPipelineState,
            GetPipelineStatePool());
    CopyOne(other.m_outputState, other.m_ownsOutputState, m_outputState, m_ownsOutputState, GetOutputStatePool());
}

DrawState::DrawState(DrawState&& other) noexcept
    : m_vertexInputState(other.m_vertexInputState), m_pipelineState(other.m_pipelineState),
      m_outputState(other.m_outputState), m_ownsVertexInputState(other.m_ownsVertexInputState),
      m_ownsPipelineState(other.m_ownsPipelineState), m_ownsOutputState(other.m_ownsOutputState)
{
    // The source keeps its pointers but no longer owns the objects; otherwise both destructors
    // would free them into the pools. Those pointers hold only as long as the new owner keeps the
    // objects.
    other.m_ownsVertexInputState = other.m_ownsPipelineState = other.m_ownsOutputState = false;
}

DrawState& DrawState::operator=(DrawState&& other) noexcept
{
    // Without this check, Release would free the very objects about to be taken over.
    if (this == &other)
        return *this;
    // Owned objects must go back to their pools before the pointers are overwritten, or they would
    // be lost.
    Release();
    m_vertexInputState = other.m_vertexInputState;
    m_pipelineState = other.m_pipelineState;
    m_outputState = other.m_outputState;
    m_ownsVertexInputState = other.m_ownsVertexInputState;
    m_ownsPipelineState = other.m_ownsPipelineState;
    m_ownsOutputState = other.m_ownsOutputState;
    other.m_ownsVertexInputState = other.m_ownsPipelineState = other.m_ownsOutputState = false;
    return *this;
}

void DrawState::Release()
{
    ReleaseOne(m_vertexInputState, m_ownsVertexInputState, GetVertexInputStatePool());
    ReleaseOne(m_pipelineState, m_ownsPipelineState, GetPipelineStatePool());
    ReleaseOne(m_outputState, m_ownsOutputState, GetOutputStatePool());
}

VertexInputState* DrawState::GetVertexInputState()
{
    return GetOrMake(m_vertexInputState, m_ownsVertexInputState, GetVertexInputStatePool());
}
PipelineState* DrawState::GetPipelineState()
{
    return GetOrMake(m_pipelineState, m_ownsPipelineState, GetPipelineStatePool());
}
OutputState* DrawState::GetOutputState()
{
    return GetOrMake(m_outputState, m_ownsOutputState, GetOutputStatePool());
}

}  // namespace kor::render
