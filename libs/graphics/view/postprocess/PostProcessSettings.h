#pragma once

#include "core/SharedPtr.h"
#include "core/math/TimedValue.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kor::render {
class Texture_OGL;
}

namespace kor::graphics {

class PostProcessController;

// A scalar that moves from a start value to an end value between two frame-clock times (ns). An
// end time of 0 always gives the end value.
struct ValueTransition : math::TimedFloat {
    ValueTransition() = default;
    explicit ValueTransition(float end) { endValue = end; }
    float Evaluate(std::uint64_t now) const { return math::LerpOverTime(*this, now); }
    bool operator==(const ValueTransition& o) const
    {
        return startTime == o.startTime && startValue == o.startValue && endTime == o.endTime &&
               endValue == o.endValue;
    }
};

// One colour remap in force: a colour-grading table id (negative: none) and its weight.
struct ColourRemap {
    std::int32_t id = -1;
    float weight = 0.0f;
    bool operator==(const ColourRemap&) const = default;
};
using ColourRemapSet = std::array<ColourRemap, 3>;

// The tone-map and bloom effect's settings.
struct ToneMapSettings {
    // Operators the tone-map program knows (0..4); the stack stores nothing outside them.
    static constexpr std::int32_t kOperatorCount = 5;

    std::int32_t bloomBlurMode = 1;  // 1 Kawase, 2 dual filtering, other Gaussian
    std::int32_t bloomKawaseQuality = 3;
    std::int32_t bloomDualFilteringCount = 1;
    bool outputSrgb = true;
    bool colourCorrection = true;
    ColourRemapSet activeRemaps{};
    // Filled by the tone-map effect from the ids; never read from a record.
    std::array<kor::shared_ptr<render::Texture_OGL>, 3> remapTextures{};
    ColourRemapSet transitionSourceRemaps{};
    std::uint64_t transitionStartTime = 0;
    ColourRemapSet transitionTargetRemaps{};
    std::uint64_t transitionEndTime = 0;
    bool sourceSetEmpty = true;
    bool targetSetEmpty = true;
    float brightPassThreshold = 1.35f;
    ValueTransition brightPassThresholdTransition{1.35f};
    float brightPassWhiteLevel = 5.25f;
    ValueTransition brightPassWhiteLevelTransition{5.25f};
    float gaussianBloomSigma = 5.0f;
    std::int32_t carriedInteger = 2;  // carried and copied; nothing reads it
    float blueShiftCoefficient = 0.0f;
    bool bloom = true;
    std::int32_t bloomQualityLevel = 1;
    float bloomScale = 1.0f;
    ValueTransition bloomScaleTransition{1.0f};
    std::int32_t bloomSourceLevel = 0;  // -1 the chain's source, 0 or 1 a scene downsample level
    std::int32_t gaussianBloomPasses = 0;
    bool toneMapping = true;
    std::int32_t toneMapOperator = 0;

    // 3 when the third remap is in force, else 2 when the second is, else 1.
    std::int32_t ActiveRemapCount() const;
};

// The settings record that callers copy, change, push and pop.
struct PostProcessSettings {
    bool postProcessing = true;
    ValueTransition blackLevel{0.01f};
    ValueTransition whiteLevel{1.5f};
    ValueTransition exposureKey{0.55f};
    ValueTransition minimumAutoExposure{0.0f};
    ValueTransition maximumAutoExposure{3.0f};
    ValueTransition adaptationSpeed{0.5f};
    bool useAdaptedLuminance = true;
    ToneMapSettings toneMap;
    bool fxaa = false;
    std::int32_t fxaaPreset = 1;
    bool outlineAndShadow = false;
    std::int32_t outlineSteps = 0;
    std::int32_t stepWidth = 1;
    std::uint32_t shadowColour = 0;  // 0xAARRGGBB; 0: no shadow
    bool equirectangular = false;
    bool depthOfField = false;
    // The depth-of-field parameters, in the order the effect takes them.
    float nearBlurStart = 2500.0f;
    float nearBlurRange = 1000.0f;
    float farBlurStart = 9800.0f;
    float farBlurRange = 9000.0f;
    float focalDistance = 5500.0f;
    float bokehLowThreshold = 0.25f;
    float bokehHighThreshold = 0.6f;
    float nearBokehScale = 1.0f;
    float farBokehScale = 1.0f;
    std::int32_t nearBlurSourceLevel = 1;
    std::int32_t farBlurSourceLevel = 1;
    std::int32_t focusDepthLevel = 0;
    std::int32_t focusMapShift = 3;
    bool bokeh = false;
    bool halfResolutionBlur = true;
    bool nearBlur = false;
    bool farBlur = true;
    std::int32_t farBlurKawaseQuality = 0;
    std::int32_t nearBlurKawaseQuality = 3;
    std::int32_t focusFilterKawaseQuality = 2;
};

// The depth-of-field parameters as the effect takes them, from near blur start on.
struct DepthOfFieldParameters {
    float nearBlurStart = 0.0f;
    float nearBlurRange = 0.0f;
    float farBlurStart = 0.0f;
    float farBlurRange = 0.0f;
    float focalDistance = 0.0f;
    float bokehLowThreshold = 0.0f;
    float bokehHighThreshold = 0.0f;
    float nearBokehScale = 0.0f;
    float farBokehScale = 0.0f;
    std::int32_t nearBlurSourceLevel = 0;
    std::int32_t farBlurSourceLevel = 0;
    std::int32_t focusDepthLevel = 0;
    std::int32_t focusMapShift = 0;
    bool bokeh = false;
    bool halfResolutionBlur = false;
    bool nearBlur = false;
    bool farBlur = false;
    std::int32_t farBlurKawaseQuality = 0;
    std::int32_t nearBlurKawaseQuality = 0;
    std::int32_t focusFilterKawaseQuality = 0;

    static DepthOfFieldParameters From(const PostProcessSettings& record);
    bool operator==(const DepthOfFieldParameters&) const = default;
};

// Where Apply finds the colour-grading texture of a remap id (null: none). The renderer gives the
// texture manager's lookup; without one every remap slot is empty.
class ColourRemapTextures {
public:
    virtual ~ColourRemapTextures() = default;
    virtual kor::shared_ptr<render::Texture_OGL> Get(std::int32_t id) = 0;
};

// The renderer's stack of settings records; the top one is in force. Main thread.
class PostProcessSettingsStack {
public:
    // Nothing when controller is null; else stores it, drops every record and pushes the default
    // record (tone mapping and bloom follow the controller's luminance adaptation and the
    // device's float targets).
    void Reset(PostProcessController* controller, bool floatTargets = true);
    // Appends a copy and applies it.
    void Push(const PostProcessSettings& record);
    // Drops the top record and applies the new top; the last record stays.
    void Pop();
    // Copies the record's values into the controller and its effects. Nothing without a controller.
    void Apply(const PostProcessSettings& record);
    // The per-frame refresh of the top record at frame time now, then Apply.
    void Refresh(std::uint64_t now);

    // Null before Reset.
    PostProcessSettings* GetTop() { return m_records.empty() ? nullptr : &m_records.back(); }
    std::size_t GetDepth() const { return m_records.size(); }
    void SetRemapTextures(ColourRemapTextures* textures) { m_remapTextures = textures; }

    // Moves the active remaps along the remap transition to time now (frame-clock ns).
    static void UpdateColourRemapTransition(ToneMapSettings& settings, std::uint64_t now);

private:
    PostProcessController* m_controller = nullptr;
    ColourRemapTextures* m_remapTextures = nullptr;
    std::vector<PostProcessSettings> m_records;
};

}  // namespace kor::graphics
