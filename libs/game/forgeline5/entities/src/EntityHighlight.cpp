/*
 * Decides how strongly, how wide and in which colour an object is highlighted. A HighlightState
 * carries the fade and the pulse phase from frame to frame, a category supplies mode, colour and
 * outline scale, and EvaluateHighlight turns both into an output. For locations,
 * UpdateLocationHighlight runs the whole chain: choose a category, advance the state, evaluate,
 * then set or clear the model's highlight. RequestLocationHighlight only prepares the state's key
 * and distance for a later update.
 */
#include "game/forgeline5/entities/EntityHighlight.h"

#include "core/math/Colour.h"

#include <algorithm>
#include <cmath>

namespace kor::game {
namespace {

constexpr std::int32_t kRequestCategory = 5;
constexpr std::int32_t kNoCategory = 8;
constexpr float kPulseLightness = 0.85f;

}  // namespace

float HighlightStrength(const HighlightCategories::Category& category, const HighlightState& state,
                        const HighlightContext& context, float base)
{
    if (category.mode == 3)
        return 0.0f;
    if (state.IsIdle() && category.mode == 1) {
        // The distance is kept squared, and 0 counts as no distance at all. Between the limits the
        // strength falls by 1 per 1000 units: with nearDistance 2000 and d = 6250000 the root is
        // 2500, which gives 1 - 500 / 1000 = 0.5.
        const float d = state.distance;
        if (d == 0.0f || d >= context.farLimitSquared)
            return 0.0f;
        if (d <= context.nearLimitSquared)
            return 1.0f;
        return 1.0f - std::min((std::sqrt(d) - context.nearDistance) / 1000.0f, 1.0f);
    }
    return state.intensity * (state.IsIdle() ? base : 1.0f);
}

HighlightSettings& HighlightSettings::Live()
{
    static HighlightSettings settings;
    return settings;
}

const HighlightCategories::Category& GetLiveCategory(std::int32_t category)
{
    return HighlightCategories::Live().Get(HighlightCategories::IsCategory(category) ? category : 0);
}

const HighlightCategories::Category& GetDefaultCategory(std::int32_t category)
{
    return HighlightCategories::Defaults()[static_cast<std::size_t>(HighlightCategories::IsCategory(category) ? category : 0)];
}

void HighlightState::Update(const HighlightContext& context, float seconds, std::uint32_t tick)
{
    const bool matched = IsMatched(context, tick);
    if (phase == kIdle) {
        // Fades in fully within 0.05 seconds and out within 0.125 seconds.
        intensity += matched ? seconds / 0.05f : -seconds * 8.0f;
        intensity = std::clamp(intensity, 0.0f, 1.0f);
    } else if (phase < 0.0f) {
        phase = std::min(phase + seconds / 0.1f, 0.0f);
        intensity = phase + 1.0f;
    } else if (phase < 1.0f) {
        phase = std::min(phase + seconds / 0.1f, 1.0f);
    } else {
        // While hold is set a pulse that has reached its peak stays there, with phase and
        // intensity both frozen.
        if (context.hold)
            return;
        phase += seconds * 4.0f;
        if (phase > 2.0f)
            phase = kIdle;
        // The fade may not fall below what is left of the pulse, 2 - phase. From phase 1 and
        // intensity 1, an unmatched step of 0.05 seconds gives phase 1.2 and a faded 0.6, which is
        // lifted to 0.8.
        if (phase >= 1.0f)
            intensity = matched ? std::min(1.0f, intensity + seconds / 0.05f) : intensity - seconds * 8.0f;
        if (phase < 1.0f)
            intensity = std::max({0.0f, phase, intensity});
        else
            intensity = std::max(2.0f - phase, intensity);
    }
}

void ModelHighlight::Clear()
{
    if (colour[3] <= 0.0f)
        return;
    width = 0.0f;
    std::fill(std::begin(colour), std::end(colour), 0.0f);
}

void ModelHighlight::Set(const HighlightOutput& output)
{
    std::copy(std::begin(output.colour), std::end(output.colour), std::begin(colour));
    width = output.width;
    // A width of 0 means there is no outline, so the silhouette is switched on instead.
    silhouette = output.width == 0.0f ? 1.0f : 0.0f;
}

bool EvaluateHighlight(const HighlightCategories::Category& category, const HighlightState& state,
                       const HighlightContext& context, HighlightOutput& out, float base)
{
    const float strength = HighlightStrength(category, state, context, base);
    // The output is left unwritten here, so callers must not use it after false.
    if (strength <= 0.0f)
        return false;
    // Rises from 0 to 1 as the phase goes from 0 to 1, then falls back to 0 at phase 2. Idle and
    // negative phases give 0, which keeps the category's plain colour and width.
    const float pulse = state.IsIdle() ? 0.0f : state.phase < 1.0f ? std::max(0.0f, state.phase) : 2.0f - state.phase;
    const HighlightSettings& settings = HighlightSettings::Live();
    out.width = static_cast<float>(category.scale);
    if (category.scale != 0)
        out.width += context.extraOutlineWidth;
    const float alpha = category.scale != 0 ? settings.outlineAlpha : settings.silhouetteAlpha;
    if (pulse == 0.0f) {
        out.colour[0] = category.red;
        out.colour[1] = category.green;
        out.colour[2] = category.blue;
    } else {
        math::Vector3 hsl;
        math::RgbToHsl(hsl, {category.red, category.green, category.blue});
        const float h = hsl.x;
        const float s = hsl.y;
        // Only lightness moves towards kPulseLightness; hue and saturation stay. A lightness of
        // 0.45 at pulse 0.5 becomes 0.45 + 0.4 * 0.5 = 0.65.
        const float l = hsl.z + (kPulseLightness - hsl.z) * pulse;
        if (s == 0.0f) {
            out.colour[0] = out.colour[1] = out.colour[2] = l;
        } else {
            const float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
            const float p = 2.0f * l - q;
            out.colour[0] = math::HueToChannel(p, q, h + 1.0f / 3.0f);
            out.colour[1] = math::HueToChannel(p, q, h);
            out.colour[2] = math::HueToChannel(p, q, h - 1.0f / 3.0f);
        }
        out.width *= pulse + 1.0f;
    }
    out.colour[3] = alpha * strength;
    return true;
}

void RequestLocationHighlight(HighlightState& state, const LocationHighlightView& location,
                              const HighlightContext& context, std::uint32_t key, bool force, float scale)
{
    if (!location.hasDefinition || !location.hasOptions)
        return;
    if (!location.important && location.definitionCategory == kNoCategory)
        return;
    if (!location.hasWorld)
        return;
    const HighlightCategories::Category& requests = GetLiveCategory(kRequestCategory);
    const bool accepted = requests.mode == 2 || (requests.mode == 1 && context.requestSwitch == 1);
    if (!accepted || (!HighlightSettings::Live().quietOverride && location.quiet))
        return;
    // Without force, a key is renewed only on a state that already carries the target key.
    if (force || state.key == context.targetKey)
        state.key = key;
    // A scale of -1 means that the stored distance is to be kept.
    if (scale != -1.0f)
        state.distance = scale;
}

std::int32_t ChooseLocationCategory(const HighlightState& state, const LocationHighlightView& location)
{
    if (location.important)
        return kImportantHighlightCategory;
    // A state still in its phase falls back to the request category, so a started pulse can finish
    // on a location that has no category of its own. -1 means no highlight.
    const bool inPhase = !state.IsIdle();
    if (!location.hasDefinition || !location.hasOptions)
        return inPhase ? kRequestCategory : -1;
    if (location.definitionCategory == kComputedHighlightCategory)
        return kRequestCategory;
    if (location.definitionCategory == kNoCategory)
        return inPhase ? kRequestCategory : -1;
    return location.definitionCategory;
}

void UpdateLocationHighlight(HighlightState& state, const LocationHighlightView& location,
                             const HighlightContext& context, ModelHighlight* model, float seconds,
                             std::uint32_t tick)
{
    if (!location.hasWorld || !model)
        return;
    if (!context.IsEnabled()) {
        model->Clear();
        return;
    }
    const std::int32_t chosen = ChooseLocationCategory(state, location);
    if (chosen < 0) {
        model->Clear();
        return;
    }
    const HighlightCategories::Category& category = GetLiveCategory(chosen);
    const bool quiet = !HighlightSettings::Live().quietOverride && !location.important && location.hasDefinition &&
                       location.quiet;
    if (category.mode == 2)
        state.key = tick;
    state.Update(context, seconds, tick);
    HighlightOutput out;
    // Quiet passes a base of 0, which mutes the idle intensity. A running phase ignores the base
    // and still shows.
    if (EvaluateHighlight(category, state, context, out, quiet ? 0.0f : 1.0f))
        model->Set(out);
    else
        model->Clear();
}

}  // namespace kor::game
