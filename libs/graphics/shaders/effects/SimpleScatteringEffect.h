#pragma once

#include "core/math/TimedValue.h"
#include "graphics/shaders/effects/EffectHost.h"

#include <array>

namespace kor::graphics {

// The "SimpleScattering" block, std140 (64 bytes): three colours each padded to 16 bytes, then
// the parameters.
struct SimpleScatteringBlock {
    math::Vector3 uOutscatteringAmount{0.3f, 0.3f, 0.3f};
    float padding0 = 0.0f;
    math::Vector3 uInscatteringAmount{0.3f, 0.3f, 0.5f};
    float padding1 = 0.0f;
    math::Vector3 uScatteringTintColour{0.6f, 0.6f, 0.6f};
    float padding2 = 0.0f;
    math::Vector4 uScatteringParameters{0.00001f, 17500.0f, 8.0f, 1.5f};
};
static_assert(sizeof(SimpleScatteringBlock) == 64);

// An environment's scattering: the three colours and four parameters.
struct ScatteringSettings {
    math::Vector3 outscattering{0.3f, 0.3f, 0.3f};
    math::Vector3 inscattering{0.3f, 0.3f, 0.5f};
    math::Vector3 tint{0.6f, 0.6f, 0.6f};
    std::array<float, 4> parameters{0.00001f, 17500.0f, 8.0f, 1.5f};
};

// Analytic out- and in-scattering in the vertex stage. An environment change retargets the values
// over a transition; Update moves the block along once per frame and uploads it.
class SimpleScatteringEffect final : public BlockEffect {
public:
    static const render::HashedName kBlockName;

    explicit SimpleScatteringEffect(const EffectHost& host);

    bool Initialise() override;
    bool Setup() override;
    void ApplyToProgram(render::DrawState& drawState, render::RenderContext& context, ShaderProgram& program) override;
    // The transitions' values at the frame clock into the block, uploaded.
    void Update() override;

    // Moves every value towards settings over duration milliseconds from now; a duration of 0 or
    // less sets the parameters at once.
    void SetTarget(const ScatteringSettings& settings, std::int64_t duration, std::uint64_t now);

    SimpleScatteringBlock m_block;
    math::TimedVec3 m_outscattering;
    math::TimedVec3 m_inscattering;
    math::TimedVec3 m_tint;
    std::array<math::TimedFloat, 4> m_parameters;
    std::array<math::TimedFloat, 3> m_further;

private:
    const EffectHost& m_host;
};

}  // namespace kor::graphics
