/*
 * Keeps the scattering colours and parameters as timed values and feeds them to programs, either
 * as a uniform block or as plain uniforms. SetTarget starts a transition from the values in effect
 * at that moment, Update evaluates the transitions into the block and uploads it, and
 * ApplyToProgram hands the result to a program. A new target therefore shows only after the next
 * Update. SetTarget's time must come from the same millisecond clock that Update reads, or the
 * transitions start and end at the wrong moment.
 */
#include "graphics/shaders/effects/SimpleScatteringEffect.h"

#include "graphics/shaders/ShaderProgram.h"

namespace kor::graphics {
namespace {

const render::HashedName kScatterOut{"uOutscatteringAmount"};
const render::HashedName kScatterIn{"uInscatteringAmount"};
const render::HashedName kScatterTint{"uScatteringTintColour"};
const render::HashedName kScatterParameters{"uScatteringParameters"};

// Start and end hold the same value, so the result does not depend on the clock until a target is
// set.
math::TimedVec3 SteadyScattering(const math::Vector3& value) { return {0, value, 0, value}; }
math::TimedFloat SteadyScattering(float value) { return {0, value, 0, value}; }

// A colour transition from its value at now towards target.
void RetargetScattering(math::TimedVec3& value, const math::Vector3& target, std::int64_t duration, std::uint64_t now)
{
    // The current value is read before the transition is overwritten, so a change that interrupts
    // a running one continues from the colour on screen instead of jumping.
    math::Vector3 current;
    math::Vec3LerpOverTime(current, value, now);
    // A negative duration would wrap to a huge unsigned length, so it counts as 0 and the
    // transition ends at now.
    const std::uint64_t length = duration > 0 ? static_cast<std::uint64_t>(duration) : 0;
    value = {now, current, now + length, target};
}

}  // namespace

const render::HashedName SimpleScatteringEffect::kBlockName{"SimpleScattering"};

// The timed values start from the block's defaults, which works because m_block is declared before
// them and so is initialised first.
SimpleScatteringEffect::SimpleScatteringEffect(const EffectHost& host)
    : BlockEffect(kBlockName, 2, sizeof(SimpleScatteringBlock)),
      m_outscattering(SteadyScattering(m_block.uOutscatteringAmount)),
      m_inscattering(SteadyScattering(m_block.uInscatteringAmount)),
      m_tint(SteadyScattering(m_block.uScatteringTintColour)),
      m_parameters{SteadyScattering(m_block.uScatteringParameters.x), SteadyScattering(m_block.uScatteringParameters.y),
                   SteadyScattering(m_block.uScatteringParameters.z), SteadyScattering(m_block.uScatteringParameters.w)},
      m_host(host)
{
}

bool SimpleScatteringEffect::Initialise()
{
    const bool ready = Setup();
    m_further.fill(SteadyScattering(1.0f));
    m_holder.Upload(&m_block, sizeof m_block);
    return ready;
}

bool SimpleScatteringEffect::Setup()
{
    BlockEffect::Setup();
    // The block is uploaded again after each setup, so the holder has the present values without
    // waiting for an Update.
    m_holder.Upload(&m_block, sizeof m_block);
    return true;
}

void SimpleScatteringEffect::SetTarget(const ScatteringSettings& settings, std::int64_t duration, std::uint64_t now)
{
    RetargetScattering(m_outscattering, settings.outscattering, duration, now);
    RetargetScattering(m_inscattering, settings.inscattering, duration, now);
    RetargetScattering(m_tint, settings.tint, duration, now);
    for (std::size_t i = 0; i < m_parameters.size(); ++i) {
        math::TimedFloat& value = m_parameters[i];
        if (duration <= 0) {
            // An end time of 0 lies at or before any clock value, so the parameter reads as its
            // end value at once and the start fields can stay as they are.
            value.endTime = 0;
            value.endValue = settings.parameters[i];
            continue;
        }
        value = {now, math::LerpOverTime(value, now), now + static_cast<std::uint64_t>(duration),
                 settings.parameters[i]};
    }
}

void SimpleScatteringEffect::Update()
{
    // Without the transitions feature every timed value reads as its end.
    const std::uint64_t now = m_host.TransitionsOn() ? m_host.Milliseconds() : UINT64_MAX;
    math::Vec3LerpOverTime(m_block.uOutscatteringAmount, m_outscattering, now);
    math::Vec3LerpOverTime(m_block.uInscatteringAmount, m_inscattering, now);
    math::Vec3LerpOverTime(m_block.uScatteringTintColour, m_tint, now);
    // The four parameters are written through a pointer to x, which relies on x, y, z and w lying
    // next to each other in that order.
    float* parameters = &m_block.uScatteringParameters.x;
    for (std::size_t i = 0; i < m_parameters.size(); ++i)
        parameters[i] = math::LerpOverTime(m_parameters[i], now);
    m_holder.Upload(&m_block, sizeof m_block);
}

void SimpleScatteringEffect::ApplyToProgram(render::DrawState& drawState, render::RenderContext&,
                                            ShaderProgram& program)
{
    // The plain uniforms are set only when the holder reports that it did not supply the block.
    if (m_holder.ApplyTo(drawState, program))
        return;
    SetVec3(program, kScatterOut, &m_block.uOutscatteringAmount.x);
    SetVec3(program, kScatterIn, &m_block.uInscatteringAmount.x);
    SetVec3(program, kScatterTint, &m_block.uScatteringTintColour.x);
    SetVec4(program, kScatterParameters, &m_block.uScatteringParameters.x);
}

}  // namespace kor::graphics
