#pragma once

#include "core/math/Vector.h"
#include "graphics/shaders/effects/EffectHost.h"

#include <array>
#include <cstdint>

namespace kor::graphics {

// Second-order spherical-harmonic lighting as the "IrradianceSHCoefs" block takes it (std140, 112
// bytes): linear red, green and blue, quadratic red, green and blue, and the shared quadratic RGB
// vector.
struct IrradianceSH {
    using Channel = std::array<float, 9>;
    static constexpr std::size_t kTerms = 7;

    // The default lighting (a pale sky from above), all bands at scale 1.
    IrradianceSH();

    // Packs three channels of nine coefficients; scale0, scale1 and scale2 scale bands 0, 1 and 2.
    static void PackCoefficients(IrradianceSH& out, const Channel& red, const Channel& green, const Channel& blue,
                                 float scale0, float scale1, float scale2);
    // Constant white ambient: the linear w terms 1, everything else 0.
    static IrradianceSH Neutral();

    static const Channel kDefaultRed;
    static const Channel kDefaultGreen;
    static const Channel kDefaultBlue;

    std::array<math::Vector4, kTerms> coefficients{};
};
static_assert(sizeof(IrradianceSH) == 112);

// The irradiance block for programs with IRRADIANCE_LIGHTING: the default lighting until a writer
// hands over a square's packed coefficients. Binding point 12.
class IrradianceSHEffect final : public BlockEffect {
public:
    static const render::HashedName kBlockName;
    static constexpr std::uint32_t kBinding = 12;

    IrradianceSHEffect();

    // Records the block size and uploads the current coefficients.
    bool Setup() override;
    // Binds the holder's current buffer (no upload), or sets the seven plain vec4 without uniform
    // buffers.
    void ApplyToProgram(render::DrawState& drawState, render::RenderContext& context, ShaderProgram& program) override;
    // Once per frame: the current coefficients uploaded again, so that the holder's buffer never
    // ages out between writers (the same bytes are a cache hit).
    void Update() override;
    // A writer's coefficients: copied and uploaded.
    void SetCoefficients(const IrradianceSH& coefficients);
    // One draw's own lighting in place of the current coefficients, which later draws keep: its
    // block comes from a cache of its own (the same rows reuse their buffer), or the seven plain
    // vec4 are set without uniform buffers. False while own lighting is off (nothing applied).
    bool ApplyModelLighting(render::DrawState& drawState, ShaderProgram& program,
                            const std::array<math::Vector4, IrradianceSH::kTerms>& rows);
    // The draws that took their own lighting since the last call (the program's report).
    std::uint32_t TakeOwnLightingDraws();
    // While set, draws' own lighting is left out and every draw takes the current coefficients (a
    // light-probe capture, which must not see the lighting of earlier captures).
    bool m_ownLightingOff = false;
    void ReleaseBuffers() override;
    void Age() override;

    IrradianceSH m_coefficients;

private:
    EffectBlock m_modelBlocks;
    std::uint32_t m_ownLightingDraws = 0;
};

}  // namespace kor::graphics
