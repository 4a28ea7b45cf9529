/*
 * Runs point lights placed in the world, plus small helpers for light keys, random delays and
 * scenery sounds. SetRecord loads a light's fixed values, and UpdateLight then advances fade,
 * colour, brightness, shadow and flicker once per tick. GetParams combines that state with the
 * scene node's position, and GetShaderParameters packs the result into vectors. The shadow caster
 * is borrowed from a pool through a raw pointer, so each path that lets go of it runs through
 * ReleaseShadowCaster. Update works on a separate millisecond clock and ends a light whose owner
 * has gone.
 */
#include "game/forgeline5/world/SceneryLights.h"
#include "graphics/lighting/shadows/PointLightShadowCasterPool.h"

#include "core/log/Logger.h"
#include "core/math/GlobalRandom.h"
#include "game/forgeline5/world/scene/SceneNode.h"

#include <algorithm>
#include <atomic>
#include <string>

namespace kor::game {

// Packs the square's x from bit 16 up, the low eight bits of z into bits 8 to 15 and the index
// into bits 0 to 7. Light 3 of square (50, 51) becomes 0x00323303. An index outside 0 to 255 would
// spill into the z bits, so it is refused and key is left unwritten.
bool MakeSquareLightKey(std::uint32_t& key, std::int32_t squareX, std::int32_t squareZ, std::int32_t index)
{
    if (index < 0 || index > 255) {
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            core::Logger::Get().Write("lights of square (" + std::to_string(squareX) + ", " + std::to_string(squareZ) +
                                          "): light " + std::to_string(index) + " is past the 256 a square keys",
                                      kLogWarning);
        return false;
    }
    key = static_cast<std::uint32_t>(squareX) << 16 | (static_cast<std::uint32_t>(squareZ) & 255u) << 8 |
          static_cast<std::uint32_t>(index);
    return true;
}

// The draw is made on the width of the range and then shifted by low: for 10 and 15 the generator
// is asked for a number below 5. The unsigned span means high must not be less than low.
std::int32_t NextSceneryRandom(std::int32_t low, std::int32_t high)
{
    const std::uint32_t span = static_cast<std::uint32_t>(high - low);
    return low + static_cast<std::int32_t>(math::GlobalRandom::NextBelow(span));
}

// Draws twice from the shared generator: first the delay of this sound, then the wait that the
// caller gets back for the next one. Tiles are scaled by 512, so first tile 3 with a count of 2
// covers 1536 to 2560.
std::int32_t PlayScenerySound(ScenerySoundTarget& target, std::int32_t a, std::int32_t b, std::int32_t c,
                              std::int32_t firstTile, std::int32_t tileCount, std::int32_t delayLow,
                              std::int32_t delayHigh, std::int32_t nextLow, std::int32_t nextHigh,
                              std::int32_t record, std::int32_t value)
{
    const std::int32_t delay = NextSceneryRandom(delayLow, delayHigh);
    target.PlayAreaSound(a, b, c, firstTile * 512, (firstTile + tileCount) * 512, record, value, delay);
    return NextSceneryRandom(nextLow, nextHigh);
}

PointLightEntity::PointLightEntity(graphics::SceneNode* node, PointLightDefinitions* definitions)
    : SceneObject(node, static_cast<std::int8_t>(EntityKind::PointLight), 0), m_definitions(definitions)
{
}

PointLightEntity::~PointLightEntity()
{
    ReleaseShadowCaster();
    DropOwners();
}

void PointLightEntity::SetRecord(shared_ptr<graphics::PointLight> record)
{
    // Everything derived from the previous record is reset before the null test, so a null record
    // leaves no old colour or flicker behind. Overrides and the current fade are kept.
    m_record = std::move(record);
    m_state = {};
    m_flicker = {};
    if (!m_record)
        return;
    m_state.radius = m_record->radius;
    m_state.recordValue = m_record->recordValue;
    // All four colours start equal, so a new record does not begin in the middle of a colour
    // change.
    m_state.baseColour = m_state.currentColour = m_state.targetColour = m_state.startColour = m_record->colour;
    m_shadowTarget = m_record->shadowStrength;
}

bool PointLightEntity::GetFlag(Override which) const
{
    // A negative override means none is set and the record decides; 0 forces the flag off and a
    // positive value forces it on, even without a record.
    if (m_overrides[which] >= 0)
        return m_overrides[which] != 0;
    if (!m_record)
        return false;
    switch (which) {
    case kOverrideLit: return m_record->lit != 0;
    case kOverrideCastsShadow: return m_record->castsShadow != 0;
    case kOverrideExtendsAbove: return m_record->extendsAbove != 0;
    case kOverrideExtendsBelow: return m_record->extendsBelow != 0;
    }
    return false;
}

void PointLightEntity::ReleaseShadowCaster()
{
    if (m_shadowCaster && m_shadowCaster->pool)
        m_shadowCaster->pool->Release(m_shadowCaster);
    // Cleared even when the caster has no pool, which makes a second call harmless.
    m_shadowCaster = nullptr;
}

void PointLightEntity::CopyShadowBlock()
{
    if (!m_shadowCaster)
        return;
    // The comparison needs the caster's old block, so it has to come before the copy below. A
    // changed depthFit forces a redraw.
    if (m_shadowCaster->block.depthFit != m_shadowBlock.depthFit)
        m_shadowCaster->ForceRedraw();
    m_shadowCaster->block = m_shadowBlock;
}

void PointLightEntity::UpdateLight(std::uint32_t tick, double dt, std::uint64_t nowMs, bool suppressFlicker)
{
    // Ticks must rise: a repeated or older tick changes nothing, so several calls in one tick
    // advance the fades once.
    if (tick <= m_lastTick || !m_record)
        return;
    // The floor keeps the fades moving when dt is zero or negative.
    const auto step = static_cast<float>(dt < 1e-6 ? 1e-6 : dt);
    if (m_overrides[kOverrideLit] == 0) {
        if (m_fade <= 0.0f) {
            m_lastTick = tick;
            return;
        }
        // Going out takes 0.35 seconds and coming in 1.125. A step of 0.07 removes a fifth of the
        // full fade.
        m_fade -= step / 0.35f;
        if (m_fade <= 0.0f) {
            // The light has just gone dark, so its caster goes back to the pool now; later ticks
            // leave early above.
            ReleaseShadowCaster();
            m_fade = 0.0f;
            m_lastTick = tick;
            return;
        }
    } else if (m_fade < 1.0f) {
        m_fade = std::min(m_fade + step / 1.125f, 1.0f);
    }
    m_state.UpdateColour(tick);
    m_state.UpdateBrightness(tick);
    UpdateShadowFade(dt);
    m_flicker.Update(m_record->animation, nowMs);
    // A light that is not lit keeps its last m_waveIntensity, so while it fades out m_fade scales
    // down a steady value. Brightness and flicker are updated above because the product uses both.
    if (GetFlag(kOverrideLit)) {
        const std::int32_t level =
            graphics::LightWaveformLevel(tick, m_record->animation, m_record->phaseOffset, suppressFlicker);
        m_waveIntensity = static_cast<float>(level) * (1.0f / 2048.0f) * m_record->intensity *
                          (m_flicker.dimming * m_state.currentBrightness);
    }
    m_lastTick = tick;
}

void PointLightEntity::UpdateShadowFade(double dt)
{
    if (!m_record || m_record->shadowStrength == 0.0f)
        return;
    const auto step = static_cast<float>(dt);
    if (!m_shadowSuppressed && GetFlag(kOverrideCastsShadow)) {
        // A candidate moves towards the target strength from either side. One that lost its
        // candidacy holds its shadow until the timer runs out, so a short loss does not make it
        // flicker.
        if (m_shadowCandidate) {
            if (m_shadowFade < m_shadowTarget)
                m_shadowFade = std::min(m_shadowFade + step / 1.125f, m_shadowTarget);
            else if (m_shadowFade > m_shadowTarget)
                m_shadowFade = std::max(m_shadowFade - step / 1.125f, m_shadowTarget);
            m_shadowLostTimer = 0.0f;
        } else {
            m_shadowLostTimer = std::min(m_shadowLostTimer + step, 0.35f);
        }
    } else {
        m_shadowLostTimer = std::min(m_shadowLostTimer + step, 0.35f);
        if (m_shadowCandidate)
            m_shadowFade = std::max(m_shadowFade - step / 0.35f, 0.0f);
    }
    // The exact comparison works because std::min clamps the timer to this same constant.
    if (m_shadowLostTimer == 0.35f)
        m_shadowFade = 0.0f;
    m_shadowBlock.visible = m_shadowFade > 0.0f ? 1 : 0;
    if (!m_shadowCaster)
        return;
    if (m_shadowBlock.visible) {
        // Scaling by m_fade makes the shadow weaken together with its light.
        m_shadowBlock.strength = m_shadowFade * m_fade;
        CopyShadowBlock();
    } else {
        ReleaseShadowCaster();
    }
}

void PointLightEntity::SetShadowCaster(graphics::PointLightShadowCaster* caster)
{
    // Setting the same caster again must not restart the shadow fade. A new one starts from zero
    // strength, and that state is copied to it before any update runs.
    if (caster == m_shadowCaster)
        return;
    ReleaseShadowCaster();
    if (!caster)
        return;
    m_shadowCaster = caster;
    m_shadowFade = 0.0f;
    m_shadowBlock.strength = 0.0f;
    m_shadowBlock.visible = 0;
    CopyShadowBlock();
    m_shadowLostTimer = 0.0f;
}

graphics::PointLightVolumetric PointLightEntity::GetVolumetricParams() const
{
    graphics::PointLightVolumetric out = m_record ? m_record->volumetric : graphics::PointLightVolumetric{};
    out.offset = {0.0f, 0.0f, 0.0f};
    if (m_volumetricMultiplier)
        out.intensity *= m_volumetricMultiplier(*this);
    return out;
}

void PointLightEntity::GetShaderParameters(std::array<math::Vector4, 6>& out) const
{
    const graphics::PointLightParams params = GetParams();
    const graphics::PointLightVolumetric& v = params.volumetric;
    out[0] = {params.position.x, params.position.y, params.position.z, params.radius};
    out[1] = {params.colour[0], params.colour[1], params.colour[2], params.intensity};
    // An index of -1 tells the shader that the light has no shadow caster.
    out[2] = {params.falloff, params.wrap, m_shadowCaster ? static_cast<float>(m_shadowCaster->index) : -1.0f,
              m_shadowFade};
    out[3] = {v.attenuationBias, v.offset[0], v.offset[1], v.offset[2]};
    out[4] = {v.intensity, v.ceiling, v.tintBlend, static_cast<float>(v.confineToRadius)};
    out[5] = {};
}

void PointLightEntity::SetScored(bool scored)
{
    ShadowLight::SetScored(scored);
    // Passes the new score state with the current cap state; SetBeyondCap does the reverse, so
    // both inputs are handed over whichever one changed.
    SetShadowCandidate(scored, IsBeyondCap());
}

void PointLightEntity::SetBeyondCap(bool beyondCap)
{
    ShadowLight::SetBeyondCap(beyondCap);
    SetShadowCandidate(IsScored(), beyondCap);
}

graphics::PointLightParams PointLightEntity::GetParams() const
{
    graphics::PointLightParams out;
    graphics::SceneNode* node = GetNode();
    const math::Vector3 base = node ? node->GetWorldPosition() : math::Vector3{};
    out.position = {base.x + m_flicker.displacement.x, base.y + m_flicker.displacement.y,
                    base.z + m_flicker.displacement.z};
    const std::uint32_t colour = m_state.currentColour;
    // The colour is unpacked as alpha, red, green, blue from the top byte down: 0xFF804000 gives
    // red 0.502, green 0.251, blue 0 and a fourth component of 1.
    out.colour = {static_cast<float>((colour >> 16) & 0xFFu) / 255.0f,
                  static_cast<float>((colour >> 8) & 0xFFu) / 255.0f, static_cast<float>(colour & 0xFFu) / 255.0f,
                  static_cast<float>(colour >> 24) / 255.0f};
    // An override wins over the record, and 3.5 serves a light that has neither.
    out.falloff = m_hasFalloffOverride ? m_falloffOverride : (m_record ? m_record->falloff : 3.5f);
    out.wrap = m_record ? m_record->wrap : 0.0f;
    out.intensity = m_waveIntensity * m_fade;
    out.radius = static_cast<float>(m_state.radius);
    out.shadowed = m_shadowFade > 0.0f ? 1 : 0;
    out.shadowCaster = m_shadowCaster;
    out.volumetric = GetVolumetricParams();
    out.volumetricVisible = m_volumetricEnabled && out.volumetric.intensity > 0.0f ? 1 : 0;
    return out;
}

void PointLightEntity::SetOwners(weak_ptr<Entity> first, weak_ptr<Entity> second)
{
    m_firstOwner = std::move(first);
    m_secondOwner = std::move(second);
}

void PointLightEntity::DropOwners()
{
    m_firstOwner.Reset();
    m_secondOwner.Reset();
}

void PointLightEntity::Update(std::uint64_t nowMs)
{
    if (m_lastUpdate >= nowMs)
        return;
    m_lastUpdate = nowMs;
    StepLight(nowMs);
    if (!m_parameters.followsOwner)
        return;
    // The second owner is tried only when the first no longer exists. A first owner that exists
    // but has left its world ends the light even if the second is still there.
    shared_ptr<Entity> owner = m_firstOwner.Lock();
    if (!owner)
        owner = m_secondOwner.Lock();
    // An owner that is gone, or that left its world (its square was unloaded), ends the light.
    if (!owner || !owner->GetOwnerWorld()) {
        m_finished = true;
        DropOwners();
    }
}

void PointLightEntity::LoadDefinition()
{
    if (!m_definitions || m_parameters.pendingDefinition == -1)
        return;
    const PointLightParameters* definition = m_definitions->Find(m_parameters.pendingDefinition);
    // An id that is not found stays pending, so a later call can try again. Once the values are
    // copied, -1 stops further lookups.
    if (!definition)
        return;
    m_parameters.colour = definition->colour;
    m_parameters.values = definition->values;
    m_parameters.value = definition->value;
    m_parameters.pendingDefinition = -1;
}

}  // namespace kor::game
