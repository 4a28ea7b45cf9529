/*
 * Keeps the state of tagged world objects: optional one-byte overrides, the values derived from
 * them, and timed fades. Storing an override can also refresh the visibility and effective value
 * that depend on it. The fade methods record a start, a target and a tick range without advancing
 * the current value here.
 */
#include "game/forgeline5/world/TaggedObjects.h"

namespace kor::game {

namespace {

// Marks an override as present, so that an explicit zero (stored as 0x100) differs from no
// override (stored as 0).
constexpr std::uint16_t kSetFlag = 0x100;

}  // namespace

TaggedWorldObject::TaggedWorldObject(std::uint16_t tag, Definition definition, float baseValue)
    : m_tag(tag), m_definition(definition), m_baseValue(baseValue)
{
    RecomputeEffectiveValue();
}

bool TaggedWorldObject::IsEnabled() const
{
    const std::uint16_t word = m_overrides[kEnable];
    return (word & kSetFlag) ? (word & 0xFF) != 0 : m_definition.enabledByDefault;
}

void TaggedWorldObject::SetOverride(Override which, std::optional<std::uint8_t> value, bool recompute)
{
    m_overrides[which] = value ? static_cast<std::uint16_t>(kSetFlag | *value) : 0;
    // Without a recompute the new word is stored but the derived fields keep their old values
    // until a later recompute.
    if (!recompute)
        return;
    if (which == kVisibility)
        RecomputeVisibility();
    RecomputeEffectiveValue();
}

void TaggedWorldObject::RecomputeVisibility()
{
    const std::uint16_t word = m_overrides[kVisibility];
    m_visibility = (word & kSetFlag) && (word & 0xFF) == 0 ? kHidden : kShown;
}

void TaggedWorldObject::RecomputeEffectiveValue()
{
    if (m_definition.referenceValue == 0.0f)
        return;
    m_effectiveValue = !m_disabled && IsEnabled() ? m_baseValue : 0.0f;
}

void TaggedWorldObject::SetScale(std::optional<float> scale) { m_scale = scale; }

void TaggedWorldObject::FadeValue(std::int32_t target, std::int32_t now, std::int32_t ticks)
{
    // Starting from the current value lets a new fade interrupt a running one without a jump.
    m_valueFade.start = m_valueFade.current;
    // A target of -1 selects the default value, so -1 itself cannot be faded to.
    m_valueFade.target = target == -1 ? m_valueFade.defaultValue : target;
    m_valueFade.startTick = now;
    m_valueFade.endTick = now + ticks;
    m_valueFade.startTickAgain = now;
}

void TaggedWorldObject::FadeFloat(float target, std::int32_t now, std::int32_t ticks)
{
    m_floatFade.start = m_floatFade.current;
    m_floatFade.target = target;
    m_floatFade.startTick = now;
    m_floatFade.endTick = now + ticks;
    m_floatFade.startTickAgain = now;
}

std::vector<shared_ptr<TaggedWorldObject>> TaggedObjectMap::FindByTag(std::uint16_t tag) const
{
    std::vector<shared_ptr<TaggedWorldObject>> found;
    for (const auto& [key, object] : m_objects)
        if (object && object->GetTag() == tag)
            found.push_back(object);
    return found;
}

}  // namespace kor::game
