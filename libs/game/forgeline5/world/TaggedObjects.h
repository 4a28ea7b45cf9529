#pragma once

#include "core/SharedPtr.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace kor::game {

// A world object the server reaches by its 16-bit tag: four overridable states, a scale override and
// two values that fade over client ticks. What each state and value controls is the object's own.
// Main thread.
class TaggedWorldObject {
public:
    enum Override : std::size_t { kVisibility = 0, kEnable = 1, kC = 2, kD = 3 };
    static constexpr float kShown = 0.9999f;
    static constexpr float kHidden = 0.0001f;

    // What the object's definition gives it.
    struct Definition {
        bool enabledByDefault = true;
        // 0: the effective value is left alone.
        float referenceValue = 0.0f;
    };
    struct ValueFade {
        std::int32_t current = 0;
        std::int32_t defaultValue = 0;
        std::int32_t start = 0;
        std::int32_t target = 0;
        std::int32_t startTick = 0;
        std::int32_t endTick = 0;
        std::int32_t startTickAgain = 0;
    };
    struct FloatFade {
        float current = 0.0f;
        float start = 0.0f;
        float target = 0.0f;
        std::int32_t startTick = 0;
        std::int32_t endTick = 0;
        std::int32_t startTickAgain = 0;
    };

    TaggedWorldObject(std::uint16_t tag, Definition definition, float baseValue);

    // value: none clears the override (the definition decides), else sets it. recompute: the
    // visibility factor (for the visibility state) and the effective value follow.
    void SetOverride(Override which, std::optional<std::uint8_t> value, bool recompute);
    void SetScale(std::optional<float> scale);
    // A target of -1 fades to the default value.
    void FadeValue(std::int32_t target, std::int32_t now, std::int32_t ticks);
    void FadeFloat(float target, std::int32_t now, std::int32_t ticks);
    void SetDisabled(bool disabled) { m_disabled = disabled; }

    std::uint16_t GetTag() const { return m_tag; }
    // The override word: set flag in the high byte, value in the low byte.
    std::uint16_t GetOverride(Override which) const { return m_overrides[which]; }
    bool IsEnabled() const;
    float GetVisibility() const { return m_visibility; }
    float GetEffectiveValue() const { return m_effectiveValue; }
    const std::optional<float>& GetScale() const { return m_scale; }
    ValueFade& GetValueFade() { return m_valueFade; }
    const ValueFade& GetValueFade() const { return m_valueFade; }
    FloatFade& GetFloatFade() { return m_floatFade; }
    const FloatFade& GetFloatFade() const { return m_floatFade; }

private:
    void RecomputeVisibility();
    void RecomputeEffectiveValue();

    std::uint16_t m_tag;
    Definition m_definition;
    float m_baseValue;
    bool m_disabled = false;
    std::array<std::uint16_t, 4> m_overrides{};
    float m_visibility = kShown;
    float m_effectiveValue = 0.0f;
    std::optional<float> m_scale;
    ValueFade m_valueFade;
    FloatFade m_floatFade;
};

// A world's tagged objects by their key in the world's object map.
class TaggedObjectMap {
public:
    void Add(std::uint64_t key, shared_ptr<TaggedWorldObject> object) { m_objects[key] = std::move(object); }
    void Remove(std::uint64_t key) { m_objects.erase(key); }
    // Every object with the tag, in key order (none: empty).
    std::vector<shared_ptr<TaggedWorldObject>> FindByTag(std::uint16_t tag) const;
    std::size_t Size() const { return m_objects.size(); }

private:
    std::map<std::uint64_t, shared_ptr<TaggedWorldObject>> m_objects;
};

}  // namespace kor::game
