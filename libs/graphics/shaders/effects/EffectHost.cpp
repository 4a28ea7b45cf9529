#include "graphics/shaders/effects/EffectHost.h"

#include "core/Time.h"

namespace kor::graphics {

std::int32_t BindingSlotTable::Take(std::int32_t key)
{
    const std::int32_t found = Find(key);
    if (found >= 0)
        return found;
    if (static_cast<std::int32_t>(m_taken.size()) >= m_count)
        return -1;
    const std::int32_t unit = m_first + static_cast<std::int32_t>(m_taken.size());
    m_taken.emplace_back(key, unit);
    return unit;
}

std::int32_t BindingSlotTable::Find(std::int32_t key) const
{
    for (const auto& [taken, unit] : m_taken) {
        if (taken == key)
            return unit;
    }
    return -1;
}

float EffectHost::Seconds() const
{
    if (secondsSinceStart)
        return secondsSinceStart();
    static const std::uint64_t start = MonotonicNanoseconds();
    return static_cast<float>(static_cast<double>(MonotonicNanoseconds() - start) * 1e-9);
}

std::uint64_t EffectHost::Milliseconds() const { return milliseconds ? milliseconds() : GetMilliseconds(); }

bool EffectBlock::Upload(const void* data, std::uint32_t size)
{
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
    m_holder.Upload(size, data);
    Effect::BindBufferIntoDraw(drawState, program, m_name, m_binding, m_holder.GetCurrent());
    return true;
}

}  // namespace kor::graphics
