#pragma once

#include "game/forgeline5/entities/HighlightCategories.h"

#include <cstdint>

namespace kor::game {

// Highlight categories with a fixed meaning: the important one and the one chosen by the rules.
inline constexpr std::int32_t kImportantHighlightCategory = 7;
inline constexpr std::int32_t kComputedHighlightCategory = 9;

// The world's highlight context as entities read it.
struct HighlightContext {
    // Nothing is highlighted unless all three are set.
    std::uint8_t enable[3] = {0, 0, 0};
    // Freezes running pulses.
    std::uint8_t hold = 0;
    // The client tick at which a target was last chosen, and its key.
    std::uint32_t targetTick = 0;
    std::uint32_t targetKey = 0;
    float extraOutlineWidth = 0.0f;
    // Distance-driven requests are taken while this is 1.
    std::int32_t requestSwitch = 0;
    float farLimitSquared = 0.0f;
    float nearDistance = 0.0f;
    float nearLimitSquared = 0.0f;

    bool IsEnabled() const { return enable[0] && enable[1] && enable[2]; }
};

// Process-wide highlight settings: the alphas of outlines and silhouettes, and the debug switch
// that makes definitions' quiet flags ineffective. Main thread.
struct HighlightSettings {
    static constexpr float kOutlineAlpha = 0.85f;
    static constexpr float kSilhouetteAlpha = 0.5f;
    float outlineAlpha = kOutlineAlpha;
    float silhouetteAlpha = kSilhouetteAlpha;
    bool quietOverride = false;

    static HighlightSettings& Live();
};

// The category record entities use: the live record of a category 0..7, category 0's for any
// other (negatives too).
const HighlightCategories::Category& GetLiveCategory(std::int32_t category);
// The default record of a category 0..7, category 0's for any other.
const HighlightCategories::Category& GetDefaultCategory(std::int32_t category);

// One entity's highlight fade: idle (phase -2) it follows requests; a started highlight fades in
// over 0.1 s, holds 0.1 s and pulses out over 0.25 s.
struct HighlightState {
    static constexpr float kIdle = -2.0f;

    float distance = 0.0f;  // squared distance of the last request (distance-driven mode)
    float intensity = 0.0f;
    std::uint32_t key = 0;
    float phase = kIdle;

    bool IsIdle() const { return phase == kIdle; }
    // A started highlight fades in from the present intensity.
    void Start(std::uint32_t requestKey)
    {
        key = requestKey;
        phase = intensity - 1.0f;
    }
    // Matched: the key is this tick's, or the context chose this key as its target this tick.
    bool IsMatched(const HighlightContext& context, std::uint32_t tick) const
    {
        return key == tick || (context.targetTick == tick && context.targetKey == key);
    }
    void Update(const HighlightContext& context, float seconds, std::uint32_t tick);
};

struct HighlightOutput {
    float width = 0.0f;
    float colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // r, g, b, alpha
};

// The highlight block of a drawn model.
struct ModelHighlight {
    float colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float width = 0.0f;
    float silhouette = 0.0f;

    // Width and colour to 0 when it shows anything.
    void Clear();
    void Set(const HighlightOutput& output);
};

// A state's strength under a category: 0 when the category is off, by distance for an idle state of
// a distance-driven category, else its intensity (times base while idle).
float HighlightStrength(const HighlightCategories::Category& category, const HighlightState& state,
                        const HighlightContext& context, float base);

// The outline (or silhouette, for a scale of 0) of a category at the state's strength; false when
// nothing shows. base scales an idle state's intensity.
bool EvaluateHighlight(const HighlightCategories::Category& category, const HighlightState& state,
                       const HighlightContext& context, HighlightOutput& out, float base);

// What the location form of the highlight reads of a location.
struct LocationHighlightView {
    bool hasWorld = true;
    bool hasDefinition = false;
    bool hasOptions = false;
    bool important = false;          // the location is shown as important
    std::int32_t definitionCategory = 9;  // 8 none, 9 computed
    bool quiet = false;              // its sixth option is its only one
};

// A location's request: taken when category 5 is on (mode 2), or distance-driven (mode 1) with the
// context's switch at 1, unless the location is quiet. scale -1 keeps the distance.
void RequestLocationHighlight(HighlightState& state, const LocationHighlightView& location,
                              const HighlightContext& context, std::uint32_t key, bool force, float scale);
// A location's category for the tick: 7 when important, else its definition's (9: 5; 8: 5 only
// during a phase); without a definition or options 5 only during a phase. -1: none.
std::int32_t ChooseLocationCategory(const HighlightState& state, const LocationHighlightView& location);
// A location's per-tick step on the model it draws (null: nothing).
void UpdateLocationHighlight(HighlightState& state, const LocationHighlightView& location,
                             const HighlightContext& context, ModelHighlight* model, float seconds,
                             std::uint32_t tick);

}  // namespace kor::game
