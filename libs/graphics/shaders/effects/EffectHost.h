#pragma once

#include "graphics/shaders/effects/Effect.h"
#include "hal/render/buffers/ContentHashCache.h"
#include "hal/render/shaders/HashedName.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace kor::render {
class RenderTargetPool;
}

namespace kor::graphics {

class ReferenceTextureSource;
class BuiltInTextureSource;

// Binding slots (texture units, uniform-buffer bindings) handed out by id: an id keeps the slot it
// was given first, free slots come out lowest first, and -1 answers once every slot is taken (a
// caller treats it as failure, never as a slot). Main thread.
class BindingSlotTable {
public:
    // Slots first to first + count - 1.
    explicit BindingSlotTable(std::int32_t count = 16, std::int32_t first = 0) : m_first(first) { Reset(count); }

    // Every slot free again, no id known.
    void Reset(std::int32_t count);
    // The slot of id, taking the next free one for a new id; -1 (nothing recorded) when none is free.
    std::int32_t Find(std::uint32_t id);
    // The slot of a known id, else -1; takes nothing.
    std::int32_t Lookup(std::uint32_t id) const;
    std::size_t GetUsedCount() const { return m_pairs.size(); }

private:
    std::int32_t m_first;
    std::vector<std::int32_t> m_free;                          // next free slot last
    std::vector<std::pair<std::uint32_t, std::int32_t>> m_pairs;  // sorted by id
};

// What the feature effects use of the renderer that owns them. Members not owned; a null member
// leaves the effects that need it unable to switch on.
struct EffectHost {
    // Texture-unit keys of the effects that sample a texture.
    static constexpr std::int32_t kViewportMapUnitKey = 4;
    static constexpr std::int32_t kCausticsUnitKey = 9;

    BindingSlotTable* textureUnits = nullptr;
    render::RenderTargetPool* targets = nullptr;
    ReferenceTextureSource* textures = nullptr;
    BuiltInTextureSource* builtIns = nullptr;
    // Seconds since the application started; empty: the process's monotonic clock.
    std::function<float()> secondsSinceStart;
    // The frame clock in milliseconds; empty: kor::GetMilliseconds.
    std::function<std::uint64_t()> milliseconds;
    // Whether timed values move (the TRANSITIONS feature); empty: they do.
    std::function<bool()> transitionsOn;
    // Whether a feature is on in the registry (FOG_BORDER, SUPPRESS_LIGHT_FLICKER); empty: off.
    std::function<bool(std::uint32_t)> featureOn;

    float Seconds() const;
    std::uint64_t Milliseconds() const;
    bool TransitionsOn() const { return !transitionsOn || transitionsOn(); }
    bool FeatureOn(std::uint32_t feature) const { return featureOn && featureOn(feature); }
};

// One uniform block of an effect: its name (hashed once per process), binding point, size and
// content-hash holder. Upload leaves the buffer that ApplyTo binds.
class EffectBlock {
public:
    EffectBlock(const render::HashedName& name, std::uint32_t binding) : m_name(name), m_binding(binding) {}

    // Only with uniform buffers; false when the holder could not make a buffer.
    bool Upload(const void* data, std::uint32_t size);
    void Bind(ShaderProgram& program) const { Effect::BindBlockToProgram(program, m_name, m_binding); }
    // With uniform buffers: binds the holder's current buffer into the draw. False without them
    // (the caller sets plain uniforms then).
    bool ApplyTo(render::DrawState& drawState, ShaderProgram& program) const;
    // The same after uploading the block's current bytes.
    bool ApplyBlock(render::DrawState& drawState, ShaderProgram& program, const void* data, std::uint32_t size);
    void Age() { m_holder.Age(); }
    void Release() { m_holder.ReleaseDeferred(); }

    const render::HashedName& GetName() const { return m_name; }
    std::uint32_t GetBinding() const { return m_binding; }
    std::uint32_t m_size = 0;  // written by the owner's Setup
    ContentHashCache m_holder;

private:
    const render::HashedName& m_name;
    std::uint32_t m_binding;
};

// An effect with one uniform block: binds it into new programs, ages it once per frame and
// releases it with the effect's buffers.
class BlockEffect : public Effect {
public:
    // size: the block's bytes, which Setup records.
    BlockEffect(const render::HashedName& name, std::uint32_t binding, std::uint32_t size)
        : m_holder(name, binding), m_blockSize(size)
    {
    }

    bool Setup() override
    {
        m_holder.m_size = m_blockSize;
        return true;
    }
    void BindUniformBlock(ShaderProgram& program) override { m_holder.Bind(program); }
    void ReleaseBuffers() override { m_holder.Release(); }
    void Age() override { m_holder.Age(); }

    EffectBlock m_holder;

private:
    std::uint32_t m_blockSize;
};

}  // namespace kor::graphics
