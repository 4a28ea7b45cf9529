/*
 * Gives graphics options their defaults, recommendations and change rules, and adds the special
 * behaviour of a few individual options. A change first has to pass CanChange; once the value is
 * written, OnChanged hands it to the reaction taken from the option's description. Defaults and
 * recommendations are worked out on request from the block's display and benchmark preset. The
 * window mode option also keeps a full-screen size, which travels with its own load and store.
 */
#include "sk2client/prefs/GraphicsOption.h"

#include "content/cache/SettingsGroup.h"
#include "core/math/DecimalStep.h"
#include "sk2client/prefs/GraphicsOptions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kor {
namespace {

constexpr std::int32_t kRefreshFallback = 70;
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr float kBaseDpi = 96.0f;

// Leaves a margin of 10 above the display's frequency, which is first held to 10..300: 60 gives
// 70, 144 gives 154 and 500 gives 310. An unknown frequency gives the same 70 as a 60 Hz display.
std::int32_t DisplayRefreshDefault(OptionDisplay* display)
{
    const std::optional<std::int32_t> frequency = display ? display->GetDisplayFrequency() : std::nullopt;
    if (!frequency)
        return kRefreshFallback;
    return std::clamp(*frequency, 10, 300) + 10;
}

// Lowers the scale as the DPI rises, in steps of 10: 96 DPI gives 100, 192 DPI gives 100 / 2 = 50,
// and 384 DPI gives 25, which the clamp lifts to 50. The factor is never below 1, so a low DPI
// does not push the default above 100.
std::int32_t RenderScaleDefault(OptionDisplay* display)
{
    const std::optional<float> dpi = display ? display->GetMainWindowDpi() : std::nullopt;
    if (!dpi)
        return 100;
    float factor = *dpi / kBaseDpi;
    if (!(factor >= 1.0f))  // also a DPI that is not a number
        factor = 1.0f;
    const float scale = 100.0f / factor;
    const auto rounded = static_cast<std::int32_t>(math::RoundToStep(scale, 10.0f));
    return std::clamp(rounded, 50, 200);
}

}  // namespace

template <class V>
GraphicsOption<V>::GraphicsOption(GraphicsOptions& block, SettingsGroup* store, const GraphicsOptionDesc& desc)
    : BasicOption<V>(store, desc.name, static_cast<V>(desc.min), static_cast<V>(desc.max),
                     static_cast<V>(desc.defaultValue), desc.style),
      m_block(block),
      m_renderer(block.GetRenderer()),
      m_defaultRule(desc.defaultRule),
      m_reaction(desc.reaction),
      m_presetField(desc.presetField)
{
}

// Maximum reads m_max at the time of the call, not the maximum in the description, so it follows a
// limit applied since.
template <class V>
V GraphicsOption<V>::GetDefault() const
{
    switch (m_defaultRule) {
    case GraphicsDefault::Maximum: return this->m_max;
    case GraphicsDefault::DisplayRefresh: return static_cast<V>(DisplayRefreshDefault(m_block.GetDisplay()));
    case GraphicsDefault::RenderScaleForDpi: return static_cast<V>(RenderScaleDefault(m_block.GetDisplay()));
    case GraphicsDefault::Fixed: break;
    }
    return this->m_default;
}

template <class V>
V GraphicsOption<V>::GetRecommended(const GpuBenchmarkScores& scores) const
{
    // A negative field index means that the preset has no entry for this option, so the base class
    // decides.
    if (m_presetField < 0)
        return BasicOption<V>::GetRecommended(scores);
    return static_cast<V>(GetPresetField(m_block.BuildRecommendedPreset(scores), m_presetField));
}

template <class V>
void GraphicsOption<V>::OnChanged(V /*oldValue*/)
{
    if (m_reaction)
        m_reaction(m_block, static_cast<std::int32_t>(this->m_value));
}

// Both the render context and the option's own predicate must agree. Set drops a refused change
// without notice, so the reaction does not run on an unusable context.
template <class V>
bool GraphicsOption<V>::CanChange() const
{
    OptionDisplay* display = m_block.GetDisplay();
    if (!display || !display->IsContextUsable())
        return false;
    return TypedPreferenceOption<V>::CanChange();
}

// The member templates are defined in this source file, so each value type in use has to be
// instantiated here.
template class GraphicsOption<std::int32_t>;
template class GraphicsOption<std::uint32_t>;
template class GraphicsOption<std::uint8_t>;

bool DofOption::IsAdjustable() const
{
    return m_min < m_max && m_block.drawDistance.Get() >= 1;
}

bool AmbientOcclusionOption::IsAdjustable() const
{
    return m_renderer && m_renderer->HasNormalDepthTarget();
}

GroundBlendingOption::~GroundBlendingOption() = default;

// Both predicates must allow the change, and one that is not set counts as consent.
bool GroundBlendingOption::CanChange() const
{
    // Deliberately not the render-context test of the other graphics options.
    if (m_canChange && !m_canChange())
        return false;
    return !m_blendPredicate || m_blendPredicate();
}

// A missing or garbled entry leaves the current size alone. Stored numbers are 64 bits wide and
// are clamped before narrowing, so 3000000000 becomes 2147483647 instead of wrapping to a negative
// size.
void WindowModeOption::OnLoaded()
{
    if (!m_store)
        return;
    if (std::optional<std::int64_t> width = ReadStoredInteger(*m_store, "FullScreenWidth", "the current value"))
        m_fullscreenWidth = static_cast<std::int32_t>(std::clamp<std::int64_t>(*width, kInt32Min, kInt32Max));
    if (std::optional<std::int64_t> height = ReadStoredInteger(*m_store, "FullScreenHeight", "the current value"))
        m_fullscreenHeight = static_cast<std::int32_t>(std::clamp<std::int64_t>(*height, kInt32Min, kInt32Max));
}

void WindowModeOption::OnStored()
{
    if (!m_store)
        return;
    m_store->SetInt("FullScreenWidth", m_fullscreenWidth);
    m_store->SetInt("FullScreenHeight", m_fullscreenHeight);
}

bool WindowModeOption::EnterFullscreen()
{
    if (m_value != kFullscreen)
        return false;
    OptionDisplay* display = m_block.GetDisplay();
    if (!display)
        return false;
    // The size is recorded before the window is checked, so it changes even when the call then
    // fails; an unknown monitor records 0 by 0.
    const std::optional<MonitorSize> monitor = display->GetMonitorSize();
    m_fullscreenWidth = monitor ? monitor->width : 0;
    m_fullscreenHeight = monitor ? monitor->height : 0;
    if (!display->HasContextWindow())
        return false;
    // Has to be read before SetFullscreen. The back buffer is resized here only when the window
    // was full screen already.
    const bool wasFullscreen = display->IsFullscreen();
    const bool result = display->SetFullscreen(true);
    if (result && wasFullscreen)
        display->ResizeBackBuffer();
    return result;
}

}  // namespace kor
