#pragma once

#include "sk2client/prefs/GraphicsOption.h"
#include "sk2client/prefs/GraphicsPreset.h"
#include "sk2client/prefs/PreferenceLimits.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kor {

// The 29 graphics options of the preferences: quality settings, window mode, frame-rate caps,
// the two scales and the device-capability override mask. The device's limits lower the ranges
// when the block is built. The client, the preferences and the automatic configuration use the
// options directly. Built and destroyed with its Preferences; main thread only.
class GraphicsOptions {
public:
    static constexpr std::size_t kOptionCount = 29;
    // Fields of a GraphicsPreset that belong to the block (all but CustomPlayerModelCount).
    static constexpr std::size_t kPresetFieldCount = 18;

    // The bytes animations may spend on prepared frames at an "AnimationQuality" value: 40 MiB at
    // 0, no limit (0) otherwise.
    static std::uint64_t AnimationCacheBudget(std::int32_t animationQuality);

    // store, renderer and display are not owned and must outlive the block; renderer and display
    // may be null (nothing is applied, and no graphics option can change without a display).
    GraphicsOptions(SettingsGroup* store, OptionRenderer* renderer, OptionDisplay* display,
                    const PreferenceLimits& limits);
    ~GraphicsOptions();
    GraphicsOptions(const GraphicsOptions&) = delete;
    GraphicsOptions& operator=(const GraphicsOptions&) = delete;

    // Loads every option; reset forces the defaults, and a store older than a setting's version
    // gives that setting its default too.
    void Load(bool reset, std::int32_t version);
    // Stores every option in member order.
    void Store();

    // Clamps the block's fields of the record to the options' ranges.
    void ClampPreset(GraphicsPreset& record) const;
    // Sets each option from the record (not forced), modes before their qualities, "DOF" last.
    void ApplyPresetRecord(const GraphicsPreset& record);
    // Lowers each option towards the record; never raises one.
    void ApplyPowersave(const GraphicsPreset& record);
    // The record automatic configuration applies for these benchmark scores. Its
    // CustomPlayerModelCount is left 0 for the caller.
    GraphicsPreset BuildRecommendedPreset(const GpuBenchmarkScores& scores) const;

    OptionRenderer* GetRenderer() const { return m_renderer; }
    OptionDisplay* GetDisplay() const { return m_display; }
    const PreferenceLimits& GetLimits() const { return m_limits; }

private:
    OptionRenderer* m_renderer;
    OptionDisplay* m_display;
    PreferenceLimits m_limits;

public:
    // Member order is the store order.
    GraphicsOption<std::int32_t> anisotropicFiltering;
    GraphicsOption<std::int32_t> antialiasingMode;     // re-applies antialiasingQuality
    GraphicsOption<std::int32_t> antialiasingQuality;  // reads antialiasingMode
    GraphicsOption<std::int32_t> bloom;
    GraphicsOption<std::int32_t> brightness;
    DofOption dof;  // adjustable by drawDistance
    GraphicsOption<std::int32_t> drawDistance;
    GraphicsOption<std::int32_t> flickeringEffects;
    GroundBlendingOption groundBlending;  // 0 turns texturing off
    GraphicsOption<std::int32_t> groundDecor;
    GraphicsOption<std::int32_t> lightingQuality;
    GraphicsOption<std::int32_t> shadows;  // re-applies shadowQuality
    GraphicsOption<std::int32_t> shadowQuality;
    AmbientOcclusionOption ambientOcclusion;
    GraphicsOption<std::int32_t> texturing;  // on turns groundBlending on
    GraphicsOption<std::int32_t> reflections;
    GraphicsOption<std::int32_t> vsync;
    GraphicsOption<std::int32_t> volumetricLighting;
    WindowModeOption windowMode;
    GraphicsOption<std::int32_t> maxForegroundFps;
    GraphicsOption<std::int32_t> maxBackgroundFps;
    GraphicsOption<std::uint32_t> gameRenderScale;
    GraphicsOption<std::uint32_t> interfaceScale;
    GraphicsOption<std::int32_t> smoothClipFade;
    GraphicsOption<std::int32_t> canopyCutout;
    GraphicsOption<std::int32_t> particleQuality;
    GraphicsOption<std::int32_t> animationQuality;
    GraphicsOption<std::int32_t> entityHighlights;
    GraphicsOption<std::uint8_t> deviceCapOverrides;  // bits 0..5: capabilities forced off

private:
    void ApplyLimits();
    // The options in preset-field order.
    std::array<TypedPreferenceOption<std::int32_t>*, kPresetFieldCount> m_presetOptions;
};

}  // namespace kor
