/*
 * Packs spherical-harmonic lighting into seven vec4 rows and supplies them to shader programs. Two
 * holders share one block name and binding: one carries the current lighting, set through
 * SetCoefficients and uploaded again by Update, the other carries rows that belong to a single
 * draw. Both paths fall back to a plain uniform array when the block cannot be applied.
 */
#include "graphics/shaders/effects/IrradianceSH.h"

#include "graphics/shaders/ShaderProgram.h"

#include <utility>

namespace kor::graphics {
namespace {

const render::HashedName kIrradianceSHCoefs{"uIrradianceSHCoefs"};

}  // namespace

// In each channel, entry 0 is band 0, entries 1 to 3 are band 1 and entries 4 to 8 are band 2,
// which is how PackCoefficients applies its three scales.
const IrradianceSH::Channel IrradianceSH::kDefaultRed{1.330239f,  -0.445194f, 0.019381f, 0.093586f, -0.032142f,
                                                      -0.014313f, 0.098658f,  0.037542f, 0.279284f};
const IrradianceSH::Channel IrradianceSH::kDefaultGreen{1.965308f, -0.694370f, 0.007591f, 0.144451f, -0.050624f,
                                                        0.014077f, 0.195470f,  0.024768f, 0.520908f};
const IrradianceSH::Channel IrradianceSH::kDefaultBlue{2.565792f, -1.170273f, 0.052267f,  0.060212f, 0.068840f,
                                                       0.049855f, 0.244413f,  -0.013941f, 0.590714f};
const render::HashedName IrradianceSHEffect::kBlockName{"IrradianceSHCoefs"};

IrradianceSH::IrradianceSH() { PackCoefficients(*this, kDefaultRed, kDefaultGreen, kDefaultBlue, 1.0f, 1.0f, 1.0f); }

void IrradianceSH::PackCoefficients(IrradianceSH& out, const Channel& red, const Channel& green, const Channel& blue,
                                    float scale0, float scale1, float scale2)
{
    // c3 is three times c4, because the basis function of entry 6 has the form 3z² - 1: the z²
    // part goes to a quadratic row and the -1 part is taken off the constant term. c5 is half of
    // c2.
    constexpr float c0 = 0.2820765f, c1 = 0.3257139f, c2 = 0.27311942f, c3 = 0.23652834f, c4 = 0.07884278f,
                    c5 = 0.13655971f;
    const float a = scale0, b = scale1, c = scale2;
    const Channel* channels[3] = {&red, &green, &blue};
    for (std::size_t i = 0; i < 3; ++i) {
        const Channel& s = *channels[i];
        // The linear row holds x, y, z and the constant. For the default red at scale 1, w is
        // 0.2820765 * 1.330239 - 0.07884278 * 0.098658, about 0.367.
        out.coefficients[i] = {-c1 * b * s[3], -c1 * b * s[1], c1 * b * s[2], c0 * a * s[0] - c4 * c * s[6]};
        out.coefficients[3 + i] = {c2 * c * s[4], -c2 * c * s[5], c3 * c * s[6], -c2 * c * s[7]};
    }
    // Entry 8 of the three channels shares one row, so x, y and z here are red, green and blue and
    // not a direction.
    out.coefficients[6] = {c5 * c * red[8], c5 * c * green[8], c5 * c * blue[8], 1.0f};
}

IrradianceSH IrradianceSH::Neutral()
{
    IrradianceSH out;
    // The constructor has already packed the default sky, so every row is zeroed first, including
    // the 1 in the last row's w.
    out.coefficients.fill({0.0f, 0.0f, 0.0f, 0.0f});
    for (std::size_t i = 0; i < 3; ++i)
        out.coefficients[i] = {0.0f, 0.0f, 0.0f, 1.0f};
    return out;
}

IrradianceSHEffect::IrradianceSHEffect()
    : BlockEffect(kBlockName, kBinding, sizeof(IrradianceSH)), m_modelBlocks(kBlockName, kBinding)
{
}

bool IrradianceSHEffect::Setup()
{
    // The base records the block size first, as the holder needs it before the upload.
    BlockEffect::Setup();
    m_holder.Upload(&m_coefficients, sizeof m_coefficients);
    return true;
}

void IrradianceSHEffect::ApplyToProgram(render::DrawState& drawState, render::RenderContext&, ShaderProgram& program)
{
    if (m_holder.ApplyTo(drawState, program))
        return;
    program.gl.SetUniformVec4Array(program.gl.GetUniformLocation(kIrradianceSHCoefs),
                                   static_cast<std::int32_t>(IrradianceSH::kTerms), &m_coefficients.coefficients[0].x);
}

bool IrradianceSHEffect::ApplyModelLighting(render::DrawState& drawState, ShaderProgram& program,
                                            const std::array<math::Vector4, IrradianceSH::kTerms>& rows)
{
    // The test stands before the counter, so draws whose own lighting is suppressed are not
    // counted, and the caller learns that the program got nothing from here.
    if (m_ownLightingOff)
        return false;
    ++m_ownLightingDraws;
    // The rows go through the separate holder, so the buffer of the current lighting is untouched
    // and later draws still find it.
    if (m_modelBlocks.ApplyBlock(drawState, program, rows.data(), sizeof(IrradianceSH)))
        return true;
    program.gl.SetUniformVec4Array(program.gl.GetUniformLocation(kIrradianceSHCoefs),
                                   static_cast<std::int32_t>(IrradianceSH::kTerms), &rows[0].x);
    return true;
}

// Reading and resetting are one step: after five such draws the first call returns 5 and the next
// returns 0.
std::uint32_t IrradianceSHEffect::TakeOwnLightingDraws() { return std::exchange(m_ownLightingDraws, 0u); }

void IrradianceSHEffect::ReleaseBuffers()
{
    BlockEffect::ReleaseBuffers();
    m_modelBlocks.Release();
}

void IrradianceSHEffect::Age()
{
    BlockEffect::Age();
    m_modelBlocks.Age();
}

void IrradianceSHEffect::Update() { m_holder.Upload(&m_coefficients, sizeof m_coefficients); }

void IrradianceSHEffect::SetCoefficients(const IrradianceSH& coefficients)
{
    m_coefficients = coefficients;
    // Uploading at once lets draws later in the same frame use the new lighting without waiting
    // for Update.
    m_holder.Upload(&m_coefficients, sizeof m_coefficients);
}

}  // namespace kor::graphics
