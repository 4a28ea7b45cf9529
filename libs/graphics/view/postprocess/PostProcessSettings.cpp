/*
 * Keeps a stack of post-process records and copies the one on top into the controller and its
 * effects. Reset must come first: it supplies the controller and the base record. Push and Pop
 * then change which record is on top and apply it at once, while Refresh moves the top record's
 * transitions to the given time and applies the result. Colour remaps are cross-faded here as
 * well, from a source set to a target set, with at most three left active.
 */
#include "graphics/view/postprocess/PostProcessSettings.h"

#include "graphics/view/postprocess/PostProcessController.h"

#include <algorithm>
#include <cmath>

namespace kor::graphics {

// Relies on the slots being filled from the front. Ids {4, 7, -1} give 2; a set with no valid id
// still gives 1, never 0.
std::int32_t ToneMapSettings::ActiveRemapCount() const
{
    if (activeRemaps[2].id >= 0)
        return 3;
    return activeRemaps[1].id >= 0 ? 2 : 1;
}

DepthOfFieldParameters DepthOfFieldParameters::From(const PostProcessSettings& r)
{
    // Values are matched by position, so this order must follow the declaration of
    // DepthOfFieldParameters; two swapped neighbours of the same type would still compile.
    return {r.nearBlurStart,         r.nearBlurRange,         r.farBlurStart,        r.farBlurRange,
            r.focalDistance,         r.bokehLowThreshold,     r.bokehHighThreshold,  r.nearBokehScale,
            r.farBokehScale,         r.nearBlurSourceLevel,   r.farBlurSourceLevel,  r.focusDepthLevel,
            r.focusMapShift,         r.bokeh,                 r.halfResolutionBlur,  r.nearBlur,
            r.farBlur,               r.farBlurKawaseQuality,  r.nearBlurKawaseQuality, r.focusFilterKawaseQuality};
}

namespace {

// Operator numbers outside the table would leave the tone-map program without an operator, which
// does not compile: stored records keep a valid one.
void ClampToneMapOperator(PostProcessSettings& record)
{
    record.toneMap.toneMapOperator =
        std::clamp(record.toneMap.toneMapOperator, 0, ToneMapSettings::kOperatorCount - 1);
}

}  // namespace

void PostProcessSettingsStack::Reset(PostProcessController* controller, bool floatTargets)
{
    if (controller == nullptr)
        return;
    // Set before the Push below, because Apply does nothing without a controller.
    m_controller = controller;
    m_records.clear();
    m_records.reserve(2);
    PostProcessSettings record;
    const bool adaptation = controller->HasLuminanceAdaptation();
    record.toneMap.toneMapping = adaptation;
    // Bloom asks for both luminance adaptation and floating-point targets; tone mapping needs the
    // adaptation alone.
    record.toneMap.bloom = adaptation && floatTargets;
    record.toneMap.outputSrgb = true;
    record.toneMap.toneMapOperator = 3;
    record.toneMap.brightPassWhiteLevelTransition.endValue = 1.0f;
    record.toneMap.brightPassWhiteLevelTransition.endTime = 0;
    Push(record);
}

void PostProcessSettingsStack::Push(const PostProcessSettings& record)
{
    m_records.push_back(record);
    // Clamps the stored copy, not the caller's record, and does so before it is applied.
    ClampToneMapOperator(m_records.back());
    Apply(m_records.back());
}

void PostProcessSettingsStack::Pop()
{
    // The base record cannot be popped, so once Reset has run there is always a record to return
    // to.
    if (m_records.size() <= 1)
        return;
    m_records.pop_back();
    Apply(m_records.back());
}

void PostProcessSettingsStack::Apply(const PostProcessSettings& record)
{
    PostProcessController* controller = m_controller;
    if (controller == nullptr)
        return;
    // The order must match the controller's Transition_ indices, and there must be an entry for
    // each index below Transition_Count.
    const ValueTransition* transitions[] = {&record.blackLevel,          &record.whiteLevel,
                                            &record.exposureKey,         &record.minimumAutoExposure,
                                            &record.maximumAutoExposure, &record.adaptationSpeed};
    for (std::size_t i = 0; i < PostProcessController::Transition_Count; ++i)
        controller->m_transitions[i] = *transitions[i];
    controller->m_useAdaptedLuminance = record.useAdaptedLuminance;

    if (PostProcessEffect* toneMap = controller->FindEffect(PostProcessKind_ToneMap)) {
        // Works on a copy so that the stored record keeps its own switches: tone mapping held back
        // for want of an adaptation object returns at the next Apply that finds one. Unlike the
        // effects below, m_enabled is not touched here; the switches travel inside the settings.
        PostProcessSettings adjusted = record;
        ClampToneMapOperator(adjusted);
        if (!controller->HasLuminanceAdaptation()) {
            adjusted.toneMap.toneMapping = false;
            adjusted.toneMap.bloom = false;
        }
        for (std::size_t i = 0; i < adjusted.toneMap.remapTextures.size(); ++i) {
            const std::int32_t id = adjusted.toneMap.activeRemaps[i].id;
            // Textures are looked up from the active ids at each Apply; a negative id or a missing
            // texture source gives an empty handle.
            adjusted.toneMap.remapTextures[i] =
                id >= 0 && m_remapTextures != nullptr ? m_remapTextures->Get(id)
                                                      : kor::shared_ptr<render::Texture_OGL>();
        }
        toneMap->ApplySettings(adjusted);
    }
    if (PostProcessEffect* fxaa = controller->FindEffect(PostProcessKind_Fxaa)) {
        fxaa->m_enabled = record.fxaa;
        fxaa->ApplySettings(record);
    }
    if (PostProcessEffect* outline = controller->FindEffect(PostProcessKind_OutlineAndShadow)) {
        outline->m_enabled = record.outlineAndShadow;
        outline->ApplySettings(record);
    }
    if (PostProcessEffect* capture = controller->FindEffect(PostProcessKind_Equirectangular)) {
        capture->m_enabled = record.equirectangular;
        capture->ApplySettings(record);
    }
    if (PostProcessEffect* depthOfField = controller->FindEffect(PostProcessKind_DepthOfField)) {
        depthOfField->m_enabled = record.depthOfField;
        depthOfField->ApplySettings(record);
    }
}

// Only the top record is evaluated; those below keep their last values until a Refresh finds them
// on top. The results are written into the record before Apply hands them on.
void PostProcessSettingsStack::Refresh(std::uint64_t now)
{
    PostProcessSettings* top = GetTop();
    if (top == nullptr)
        return;
    ToneMapSettings& toneMap = top->toneMap;
    UpdateColourRemapTransition(toneMap, now);
    toneMap.brightPassThreshold = toneMap.brightPassThresholdTransition.Evaluate(now);
    toneMap.brightPassWhiteLevel = toneMap.brightPassWhiteLevelTransition.Evaluate(now);
    toneMap.bloomScale = toneMap.bloomScaleTransition.Evaluate(now);
    ClampToneMapOperator(*top);
    Apply(*top);
}

void PostProcessSettingsStack::UpdateColourRemapTransition(ToneMapSettings& settings, std::uint64_t now)
{
    // A transition that has ended, or whose end does not lie after its start (0 / 0 would give no
    // weight at all), leaves the target set in force.
    if (now > settings.transitionEndTime || settings.transitionEndTime <= settings.transitionStartTime) {
        settings.activeRemaps = settings.transitionTargetRemaps;
        return;
    }
    // Before the start the transition has not begun: t is held at 0.
    const float elapsed =
        now > settings.transitionStartTime ? static_cast<float>(now - settings.transitionStartTime) : 0.0f;
    // Cannot wrap or be zero, as the end is known to lie after the start. With start 1000, end
    // 3000 and now 1500, t is 500 / 2000 = 0.25.
    const float span = static_cast<float>(settings.transitionEndTime - settings.transitionStartTime);
    const float t = std::clamp(elapsed / span, 0.0f, 1.0f);

    // Fading out to nothing: the source set stays and its weights shrink to 0 at t = 1. Tested
    // first, so it also decides when both sets are empty.
    if (settings.targetSetEmpty) {
        settings.activeRemaps = settings.transitionSourceRemaps;
        for (ColourRemap& remap : settings.activeRemaps)
            remap.weight *= 1.0f - t;
        return;
    }
    // Fading in from nothing: the target weights grow from 0 to their full value.
    if (settings.sourceSetEmpty) {
        settings.activeRemaps = settings.transitionTargetRemaps;
        for (ColourRemap& remap : settings.activeRemaps)
            remap.weight *= t;
        return;
    }

    // Room for three remaps from each side when no id is shared. Sources go in first, weighted by
    // 1 - t.
    std::array<ColourRemap, 6> pairs{};
    std::size_t count = 0;
    for (const ColourRemap& remap : settings.transitionSourceRemaps) {
        if (remap.id >= 0)
            pairs[count++] = {remap.id, remap.weight * (1.0f - t)};
    }
    for (const ColourRemap& remap : settings.transitionTargetRemaps) {
        if (remap.id < 0)
            continue;
        const float weight = remap.weight * t;
        bool merged = false;
        // An id present in both sets becomes one pair. At t = 0.25, source id 4 at 1.0 and target
        // id 4 at 0.5 give 0.75 + 0.125 = 0.875.
        for (std::size_t i = 0; i < std::min<std::size_t>(count, 3); ++i) {
            if (pairs[i].id == remap.id) {
                pairs[i].weight += weight;
                merged = true;
                break;
            }
        }
        if (!merged)
            pairs[count++] = {remap.id, weight};
    }

    settings.activeRemaps = ColourRemapSet{};
    if (count < 4) {
        for (std::size_t i = 0; i < count; ++i)
            settings.activeRemaps[i] = pairs[i];
        return;
    }
    float total = 0.0f;
    for (const ColourRemap& pair : pairs)
        total += pair.weight;
    // The heaviest pairs move to the front; being stable, the sort leaves equal weights in order,
    // sources ahead of targets.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const ColourRemap& a, const ColourRemap& b) { return a.weight > b.weight; });
    // The three kept pairs are scaled up to carry the weight of those dropped. Weights 0.4, 0.3,
    // 0.1, 0.1, 0.05 and 0.05 total 1.0 and keep 0.8, so the result is 0.5, 0.375 and 0.125.
    const float kept = pairs[0].weight + pairs[1].weight + pairs[2].weight;
    for (std::size_t i = 0; i < 3; ++i) {
        settings.activeRemaps[i] = pairs[i];
        // Three weightless pairs stay weightless rather than 0 / 0.
        if (kept > 0.0f)
            settings.activeRemaps[i].weight = pairs[i].weight * total / kept;
    }
}

}  // namespace kor::graphics
