#pragma once

#include "sk2client/prefs/BasicOption.h"
#include "sk2client/prefs/OptionDisplay.h"
#include "sk2client/prefs/OptionRenderer.h"

#include <cstdint>

namespace kor {

class GraphicsOptions;

// How a graphics option finds its default.
enum class GraphicsDefault {
    Fixed,              // the description's value
    Maximum,            // the maximum after the device's limits
    DisplayRefresh,     // the display's refresh rate plus 10 (70 when it cannot be read)
    RenderScaleForDpi,  // 100 divided by the window's scale factor, to the nearest 10
};

// The reaction of an option to a change: what it does to the renderer (value = the new value).
using GraphicsReaction = void (*)(GraphicsOptions& block, std::int32_t value);

// One row of the graphics options' table.
struct GraphicsOptionDesc {
    const char* name;
    std::int32_t min;
    std::int32_t max;
    GraphicsDefault defaultRule;
    std::int32_t defaultValue;
    OptionStyle style;
    GraphicsReaction reaction;  // null: applied by the client's listeners, or read when needed
    std::int32_t presetField;   // index of the field of a GraphicsPreset it follows; -1 none
};

// A graphics option: it can change only while the render device has a usable render context
// (and its predicate, when set, agrees), and it applies itself to the renderer when it changes.
// Lives inside its GraphicsOptions block, which gives it the renderer, the display and the
// device's limits. Main thread only.
template <class V>
class GraphicsOption : public BasicOption<V> {
public:
    GraphicsOption(GraphicsOptions& block, SettingsGroup* store, const GraphicsOptionDesc& desc);

    V GetDefault() const override;
    // The matching field of the block's recommended preset, else the BasicOption answer.
    V GetRecommended(const GpuBenchmarkScores& scores) const override;
    void OnChanged(V oldValue) override;
    bool CanChange() const override;

protected:
    // The block applies the device's limits at construction.
    friend class GraphicsOptions;

    GraphicsOptions& m_block;
    OptionRenderer* m_renderer;  // not owned; null: nothing is applied
    GraphicsDefault m_defaultRule;
    GraphicsReaction m_reaction;
    std::int32_t m_presetField;
};

extern template class GraphicsOption<std::int32_t>;
extern template class GraphicsOption<std::uint32_t>;
extern template class GraphicsOption<std::uint8_t>;

// "DOF": adjustable only while "DrawDistance" is at least 1.
class DofOption final : public GraphicsOption<std::int32_t> {
public:
    using GraphicsOption::GraphicsOption;
    bool IsAdjustable() const override;
};

// "AmbientOcclusion": adjustable only while the renderer holds its normal-depth target.
class AmbientOcclusionOption final : public GraphicsOption<std::int32_t> {
public:
    using GraphicsOption::GraphicsOption;
    bool IsAdjustable() const override;
};

// "GroundBlending": its change is held back by the client's second predicate (while loaded map
// squares are still being built) instead of by the render context.
class GroundBlendingOption final : public GraphicsOption<std::int32_t> {
public:
    using GraphicsOption::GraphicsOption;
    ~GroundBlendingOption() override;
    bool CanChange() const override;
    void SetBlendPredicate(TypedPreferenceOption::Predicate predicate) { m_blendPredicate = std::move(predicate); }

private:
    TypedPreferenceOption::Predicate m_blendPredicate;
};

// "WindowMode" (1 small, 2 resizable, 3 full screen) with the monitor size used for full screen.
class WindowModeOption final : public GraphicsOption<std::int32_t> {
public:
    static constexpr std::int32_t kFullscreen = 3;

    using GraphicsOption::GraphicsOption;
    bool IsAdjustable() const override { return true; }
    bool IsAvailable(bool flag) const override { return !flag; }
    // Reads "FullScreenWidth" and "FullScreenHeight" when stored.
    void OnLoaded() override;
    // Writes "FullScreenWidth" and "FullScreenHeight".
    void OnStored() override;
    // Enters full-screen mode after the value was set to 3; false when the value is not 3, there is
    // no render view or window, or the window refuses (the caller then restores the old value).
    bool EnterFullscreen();

    // The size asked for before a switch; a successful switch replaces it by the monitor's.
    void SetFullscreenSize(std::int32_t width, std::int32_t height)
    {
        m_fullscreenWidth = width;
        m_fullscreenHeight = height;
    }
    std::int32_t GetFullscreenWidth() const { return m_fullscreenWidth; }
    std::int32_t GetFullscreenHeight() const { return m_fullscreenHeight; }

private:
    std::int32_t m_fullscreenWidth = 0;
    std::int32_t m_fullscreenHeight = 0;
};

}  // namespace kor
