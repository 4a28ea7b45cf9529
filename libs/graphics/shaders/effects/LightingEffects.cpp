/*
 * Computes the constants of sunlight and distance fog from timed values and applies them to
 * programs, and also binds the ambient occlusion texture and a packed table of point-light values.
 * Sunlight and fog follow one path: Update reads the timed values at a common clock, fills the
 * block and uploads it, and ApplyToProgram binds that block or sets plain uniforms from the same
 * data. With transitions off, the clock is replaced by the largest time, so blends read as
 * finished. The light table is filled by SetLightValues, which packs two entries into each float.
 */
#include "graphics/shaders/effects/LightingEffects.h"

#include "graphics/shaders/ShaderProgram.h"
#include "hal/render/DeviceCaps.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/device/DeviceLookup.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kor::graphics {
namespace {

const render::HashedName kInvSunDirection{"uInvSunDirection"};
const render::HashedName kAmbientColour{"uAmbientColour"};
const render::HashedName kSunColour{"uSunColour"};
const render::HashedName kFogColour{"uFogColour"};
const render::HashedName kFogParams{"uFogParams"};
const render::HashedName kFogHeight{"uFogHeight"};
const render::HashedName kWorldOrigin{"uWorldOrigin"};
const render::HashedName kFogTransitionWidth{"uFogTransitionWidth"};
const render::HashedName kSSAOMap{"uSSAOMap"};
const render::HashedName kPointLightIndicesMap{"uPointLightIndicesMap"};
const render::HashedName kPointLightData{"uPointLightData"};
const render::HashedName kTint{"uTint"};
const render::HashedName kHighlightScale{"uHighlightScale"};

// The time transitions are read at: the frame clock, or past every end while they are off.
std::uint64_t LightingEffectTime(const EffectHost& host)
{
    return host.TransitionsOn() ? host.Milliseconds() : std::numeric_limits<std::uint64_t>::max();
}

math::Vector3 LightingVec3At(const math::TimedVec3& value, std::uint64_t now)
{
    math::Vector3 out;
    return math::Vec3LerpOverTime(out, value, now);
}

// The default fog colour until the first environment blend: a pale grey-blue.
constexpr float kDefaultFogColour[4] = {0.55f, 0.6f, 0.7f, 1.0f};

}  // namespace

const render::HashedName SunlightEffect::kBlockName{"Sunlight"};
const render::HashedName DistanceFogEffect::kBlockName{"DistanceFog"};
const render::HashedName PointLightIndicesEffect::kBlockName{"PointLightIndices"};

SunlightEffect::SunlightEffect(const EffectHost& host) : BlockEffect(kBlockName, 3, sizeof(SunlightBlock)), m_host(host)
{
}

bool SunlightEffect::Initialise()
{
    Setup();
    Update();
    // Start from the values themselves, not from a blend.
    for (math::TimedVec3* value : {&m_sun.direction, &m_sun.sunColour, &m_sun.ambientColour}) {
        // The value at time 0 becomes the end value with an end time of 0, so later reads find a
        // finished blend and return it unchanged. The direction is normalised on the way, which
        // the colours must not be.
        math::Vector3 now = LightingVec3At(*value, 0);
        if (value == &m_sun.direction)
            now = math::NormaliseOrZero(now);
        value->endValue = now;
        value->endTime = 0;
        Update();
    }
    return true;
}

math::Vector3 SunlightEffect::GetSunDirection() const
{
    // NormaliseOrZero restores unit length after a blend and leaves a zero direction at zero
    // instead of dividing by its length.
    return math::NormaliseOrZero(m_sun.GetDirection(LightingEffectTime(m_host)));
}

bool SunlightEffect::IsDirectionMoving() const
{
    const std::uint64_t now = LightingEffectTime(m_host);
    // The interval includes its start and excludes its end, so a blend from 1000 to 3000 counts as
    // moving at 1000 but not at 3000. With transitions off the time is the maximum, and the answer
    // is false.
    return m_sun.direction.startTime <= now && now < m_sun.direction.endTime;
}

void SunlightEffect::Update()
{
    const std::uint64_t now = LightingEffectTime(m_host);
    // The stored direction is negated for the shader, which takes the vector pointing back toward
    // the sun.
    const math::Vector3 d = math::NormaliseOrZero(-m_sun.GetDirection(now));
    const math::Vector3 ambient = LightingVec3At(m_sun.ambientColour, now);
    const math::Vector3 sun = LightingVec3At(m_sun.sunColour, now);
    m_block.invSunDirection = {d.x, d.y, d.z, 0.0f};
    m_block.ambientColour = {ambient.x, ambient.y, ambient.z, 1.0f};
    m_block.sunColour = {sun.x, sun.y, sun.z, 1.0f};
    m_holder.Upload(&m_block, sizeof m_block);
}

void SunlightEffect::ApplyToProgram(render::DrawState& drawState, render::RenderContext&, ShaderProgram& program)
{
    if (m_holder.ApplyTo(drawState, program))
        return;
    // The plain uniforms are vec3, so the fourth component of each block member is left out on
    // this path.
    SetVec3(program, kInvSunDirection, &m_block.invSunDirection.x);
    SetVec3(program, kAmbientColour, &m_block.ambientColour.x);
    SetVec3(program, kSunColour, &m_block.sunColour.x);
}

DistanceFogEffect::DistanceFogEffect(const EffectHost& host, std::function<bool()> borderOn)
    : BlockEffect(kBlockName, 6, sizeof(DistanceFogBlock)), m_host(host), m_borderOn(std::move(borderOn))
{
    // Setting just the end values gives the fog a usable colour before any environment has
    // supplied one.
    for (std::size_t i = 0; i < 4; ++i)
        m_colour[i].endValue = kDefaultFogColour[i];
}

std::uint64_t DistanceFogEffect::Now() const { return LightingEffectTime(m_host); }

bool DistanceFogEffect::Initialise()
{
    Setup();
    // The block goes up as constructed, without reading the timed values; those enter it with the
    // first Update.
    m_holder.Upload(&m_block, sizeof m_block);
    m_holder.Upload(&m_block, sizeof m_block);
    return true;
}

void DistanceFogEffect::Update()
{
    const std::uint64_t t = Now();
    // The scale multiplies all four components, the fourth as well as the colour.
    m_block.fogColour = {math::LerpOverTime(m_colour[0], t) * m_colourScale,
                         math::LerpOverTime(m_colour[1], t) * m_colourScale,
                         math::LerpOverTime(m_colour[2], t) * m_colourScale,
                         math::LerpOverTime(m_colour[3], t) * m_colourScale};
    const float n = math::LerpOverTime(m_range.values[0], t);
    const float f = math::LerpOverTime(m_range.values[1], t);
    // The near and far values must differ, as x is the reciprocal of their distance. With n = 100,
    // f = 500, density 1 and exponent 2, x is 1 / 400 = 0.0025, y is 500 and z is (100 / 500)² =
    // 0.04.
    m_block.fogParams = {1.0f / (f - n), f,
                         math::LerpOverTime(m_density, t) * std::pow(n / f, math::LerpOverTime(m_exponent, t)),
                         math::LerpOverTime(m_parameterW, t)};
    // While the border is off, or no predicate was given, the border members keep their last
    // values; the upload below still sends the whole block.
    if (m_borderOn && m_borderOn()) {
        for (std::size_t i = 0; i < 2; ++i) {
            m_block.worldOrigin[i] = math::LerpOverTime(m_origin.values[i], t);
            m_block.fogHeight[i] = math::LerpOverTime(m_height.values[i], t);
        }
        m_block.transitionWidth = math::LerpOverTime(m_transitionWidth, t);
    }
    m_holder.Upload(&m_block, sizeof m_block);
}

void DistanceFogEffect::ApplyToProgram(render::DrawState& drawState, render::RenderContext&, ShaderProgram& program)
{
    if (m_holder.ApplyTo(drawState, program))
        return;
    SetVec4(program, kFogColour, &m_block.fogColour.x);
    SetVec4(program, kFogParams, &m_block.fogParams.x);
    // The predicate is asked again here, so the border uniforms are set only while the feature is
    // on.
    if (m_borderOn && m_borderOn()) {
        SetFloat(program, kFogTransitionWidth, m_block.transitionWidth);
        SetVec2(program, kFogHeight, m_block.fogHeight);
        SetVec2(program, kWorldOrigin, m_block.worldOrigin);
    }
}

bool SSAOEffect::CanEnable()
{
    const render::DeviceCaps* caps = render::Caps();
    // All three capabilities are required, and a device without caps counts as lacking them.
    return caps && caps->m_GLTextureFloat && caps->m_GLTextureHalfFloat && caps->m_GLUniformBufferObject;
}

bool SSAOEffect::Initialise()
{
    m_unit = m_host.textureUnits ? m_host.textureUnits->Find(kUnitKey) : -1;
    return m_unit >= 0;
}

void SSAOEffect::ApplyToProgram(render::DrawState& drawState, render::RenderContext&, ShaderProgram& program)
{
    // The target is held weakly, so it is locked for the length of the call. If it is gone or has
    // no colour texture, the program's binding is left alone.
    const shared_ptr<render::RenderTarget_OGL> target = m_target.Lock();
    if (!target || target->GetColourTextures().count == 0)
        return;
    BindTextureIntoDraw(drawState, program, kSSAOMap, m_unit, target->GetColourTextures()[0]);
}

void HighlightEffect::SetConstants(ShaderProgram& program, const math::Vector4& tint, float highlightScale)
{
    Effect::SetVec4(program, kTint, &tint.x);
    Effect::SetFloat(program, kHighlightScale, highlightScale);
}

PointLightIndicesEffect::PointLightIndicesEffect(const EffectHost* host) : m_holder(kBlockName, kBinding)
{
    if (render::RenderDevice* device = render::RenderDevice::Get()) {
        device->AddListener(this);
        // The flag records that a device was there to register with, so the destructor removes
        // only a registration that was made.
        registered = true;
    }
    m_unit = host && host->textureUnits ? host->textureUnits->Find(kUnitKey) : -1;
}

PointLightIndicesEffect::~PointLightIndicesEffect()
{
    m_holder.Release();
    m_texture.Reset();
    if (registered) {
        // The device is looked up again and not remembered, since it may have gone before this
        // object.
        if (render::RenderDevice* device = render::RenderDevice::Get())
            device->RemoveListener(this);
    }
}

void PointLightIndicesEffect::SetLightValues(std::span<const float> values)
{
    const auto n = static_cast<std::int32_t>(std::min<std::size_t>(values.size(), 1024));
    // The count includes the reserved entry 0 and only grows here, up to 256, so at most 255 light
    // values are stored and further ones are dropped.
    if (m_lightCount < n + 1) {
        m_lightCount = std::min(n + 1, 256);
        m_table[0] = 0.0f;
    }
    if (n != 0) {
        // Entry 1 is added to slot 0 and does not overwrite it, so the slot has to be cleared or
        // repeated calls would accumulate.
        m_table[0] = 0.0f;
        const std::int32_t last = std::min(n + 1, m_lightCount);
        for (std::int32_t i = 1; i < last; ++i) {
            // Values are scaled by 5 and capped at 511 so that each fits below the factor 512. The
            // inputs 10, 20 and 300 become entries 50, 100 and 511.
            const float v = std::min(values[static_cast<std::size_t>(i - 1)] * 5.0f, 511.0f);
            float& slot = m_table[static_cast<std::size_t>(i / 2)];
            // An even entry overwrites its slot and the odd one after it adds the upper part, so
            // ascending order matters. In that example slot 0 is 50 * 512 = 25600 and slot 1 is
            // 511 * 512 + 100 = 261732, which a float holds exactly.
            if (i & 1)
                slot = static_cast<float>(static_cast<std::int32_t>(v)) * 512.0f + slot;
            else
                slot = v;
        }
    }
    // One vec4 holds eight entries, so the size is rounded up to whole vec4s: 4 entries take 16
    // bytes and 256 take 512.
    m_holder.Upload(m_table.data(), static_cast<std::uint32_t>((m_lightCount + 7) / 8 * 16));
}

std::uint32_t PointLightIndicesEffect::GetEntry(std::int32_t i) const
{
    // Undoes the packing: 261732 gives 511 for entry 3 by division and 100 for entry 2 by
    // remainder. The conversion to an integer drops any fraction left in an even entry.
    const auto packed = static_cast<std::uint32_t>(m_table[static_cast<std::size_t>(i / 2)]);
    return (i & 1) ? packed / 512u : packed % 512u;
}

bool PointLightIndicesEffect::Setup()
{
    if (DeviceHasUniformBuffers())
        m_holder.m_size = 512;
    return true;
}

void PointLightIndicesEffect::ApplyToProgram(render::DrawState& drawState, render::RenderContext&,
                                             ShaderProgram& program)
{
    BindTextureIntoDraw(drawState, program, kPointLightIndicesMap, m_unit, m_texture.Get());
    if (m_holder.ApplyTo(drawState, program))
        return;
    // The table is sent as plain vec4s when the block was not applied, and an empty table sets
    // nothing.
    if (m_lightCount != 0)
        program.gl.SetUniformVec4Array(program.gl.GetUniformLocation(kPointLightData), GetPlainVec4Count(),
                                       m_table.data());
}

void PointLightIndicesEffect::ReleaseBuffers()
{
    m_texture.Reset();
    m_holder.Release();
}

}  // namespace kor::graphics
