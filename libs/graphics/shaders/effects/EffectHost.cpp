/*
 * Supplies effects with binding slots, clocks and uniform-block uploads. BindingSlotTable moves
 * slots from a free stack into a list sorted by id, and only Reset returns them. EffectBlock
 * uploads bytes to its holder, then puts the holder's current buffer into the draw.
 */
#include "graphics/shaders/effects/EffectHost.h"

#include "core/Time.h"

#include <algorithm>

namespace kor::graphics {

void BindingSlotTable::Reset(std::int32_t count)
{
    m_free.clear();
    m_pairs.clear();
    // Pushed highest first because Find takes from the back: a count of 3 from slot 0 stores {2,
    // 1, 0} and hands out 0 first.
    for (std::int32_t slot = count - 1; slot >= 0; --slot)
        m_free.push_back(m_first + slot);
    // The clamp keeps a negative count from becoming a huge unsigned size.
    m_pairs.reserve(static_cast<std::size_t>(std::max(count, 0)));
}

std::int32_t BindingSlotTable::Find(std::uint32_t id)
{
    // The position found serves both as the hit test and as the place to insert, which keeps the
    // list sorted for the next binary search.
    auto at = std::lower_bound(m_pairs.begin(), m_pairs.end(), id,
                               [](const std::pair<std::uint32_t, std::int32_t>& p, std::uint32_t v) { return p.first < v; });
    if (at != m_pairs.end() && at->first == id)
        return at->second;
    if (m_free.empty())
        return -1;
    const std::int32_t slot = m_free.back();
    m_free.pop_back();
    m_pairs.insert(at, {id, slot});
    return slot;
}

std::int32_t BindingSlotTable::Lookup(std::uint32_t id) const
{
    auto at = std::lower_bound(m_pairs.begin(), m_pairs.end(), id,
                               [](const std::pair<std::uint32_t, std::int32_t>& p, std::uint32_t v) { return p.first < v; });
    return at != m_pairs.end() && at->first == id ? at->second : -1;
}

float EffectHost::Seconds() const
{
    if (secondsSinceStart)
        return secondsSinceStart();
    // The fallback clock starts at the first call that reaches it and is shared by all hosts.
    // Subtracting as integers first keeps precision: 1500000000 ns becomes 1.5.
    static const std::uint64_t start = MonotonicNanoseconds();
    return static_cast<float>(static_cast<double>(MonotonicNanoseconds() - start) * 1e-9);
}

std::uint64_t EffectHost::Milliseconds() const { return milliseconds ? milliseconds() : GetMilliseconds(); }

bool EffectBlock::Upload(const void* data, std::uint32_t size)
{
    // Having no uniform buffers is not a failure, as the caller then uses plain uniforms.
    if (!Effect::DeviceHasUniformBuffers())
        return true;
    return m_holder.Upload(size, data);
}

bool EffectBlock::ApplyTo(render::DrawState& drawState, ShaderProgram& program) const
{
    if (!Effect::DeviceHasUniformBuffers())
        return false;
    Effect::BindBufferIntoDraw(drawState, program, m_name, m_binding, m_holder.GetCurrent());
    return true;
}

bool EffectBlock::ApplyBlock(render::DrawState& drawState, ShaderProgram& program, const void* data,
                             std::uint32_t size)
{
    if (!Effect::DeviceHasUniformBuffers())
        return false;
    // The upload must come first, because GetCurrent returns the buffer it leaves behind.
    m_holder.Upload(size, data);
    Effect::BindBufferIntoDraw(drawState, program, m_name, m_binding, m_holder.GetCurrent());
    return true;
}

}  // namespace kor::graphics
