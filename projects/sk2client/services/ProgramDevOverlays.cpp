/*
 * Builds the stack of developer panels and feeds it with live numbers. The overlay manager holds
 * the panels; small adapters around it supply a text and canvas renderer, frame-time histories,
 * disk-cache counters and the switches of the diagnostics preference. The application, the render
 * thread's statistics and the disk cache are looked up when a panel asks, so they may come and go
 * while the panels stay. Draw lends the renderer the frame's GUI manager, font and input for one
 * Update of the manager and takes them back afterwards.
 */
#include "sk2client/services/ProgramDevOverlays.h"

#include "content/cache/Kx5DiskCache.h"
#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/gui/InterfaceOwner.h"
#include "graphics/ui/text/Font.h"
#include "graphics/ui/text/TextRenderer.h"
#include "graphics/view/overlays/DiskCacheOverlay.h"
#include "graphics/view/overlays/FpsCounterOverlay.h"
#include "graphics/view/overlays/MemoryOverlay.h"
#include "hal/input/InputDevices.h"
#include "sk2client/app/GraphicsApp.h"
#include "sk2client/app/RenderThreadFrameStats.h"
#include "sk2client/console/NetStatsOverlay.h"
#include "sk2client/prefs/PreferenceClient.h"

#include <chrono>
#include <cmath>

namespace kor {

namespace {

// Until a font is drawn with, the overlay lines are laid out for this height.
constexpr std::int32_t kDefaultOverlayLineHeight = 12;

}  // namespace

// Draws through the frame's GUI manager and the overlay font; the mouse in interface units.
class ProgramDevOverlays::Renderer final : public graphics::OverlayRenderer {
public:
    // Holds borrowed pointers for the length of one Draw; with nulls set, DrawText returns 0 and
    // the mouse reads as (-1, -1).
    void SetFrame(graphics::GUIManager* gui, graphics::Font* font, hal::InputDevices* input)
    {
        m_gui = gui;
        m_font = font;
        m_input = input;
    }

    graphics::GuiCanvas* GetCanvas() override { return m_gui; }
    std::int32_t DrawText(std::string_view text, std::int32_t x, std::int32_t y, std::uint32_t colour,
                          std::uint32_t shadowColour, std::int32_t alignment) override
    {
        if (!m_gui || !m_font || !m_font->metrics)
            return 0;
        graphics::TextStyle style;
        style.font = m_font;
        style.horizontalAlign = static_cast<std::uint8_t>(alignment);
        style.colour = colour;
        style.shadowColour = shadowColour;
        style.hasShadow = 1;
        graphics::TextRenderer renderer(*m_gui);
        renderer.ResetStyle(style);
        // y is the top of the line while the text is placed by its baseline: y 10 with an ascent
        // of 9 is drawn at 19.
        return renderer.DrawText(text, x, y + m_font->metrics->ascent, 0, nullptr, style);
    }
    std::array<std::int32_t, 2> GetMousePosition() override
    {
        if (!m_input || !m_gui)
            return {-1, -1};
        const hal::PointerPosition pointer = m_input->GetPointerPosition();
        float x = pointer.x;
        float y = pointer.y;
        m_gui->GetOwner().GetScaler().ScreenToInterface(x, y, false);
        // Floor and not a plain cast, which rounds towards zero: -0.4 gives -1, outside the
        // interface, where the cast would give 0, its first column.
        return {static_cast<std::int32_t>(std::floor(x)), static_cast<std::int32_t>(std::floor(y))};
    }

private:
    graphics::GUIManager* m_gui = nullptr;
    graphics::Font* m_font = nullptr;
    hal::InputDevices* m_input = nullptr;
};

// A thread's frame-time history as the frame-rate panel reads it: the main thread's (the
// application's) or the render thread's (fed by that thread, read and changed under its lock).
class ProgramDevOverlays::FrameRates final : public graphics::FrameRateSource {
public:
    using Access = std::function<bool(const std::function<void(FrameTimeHistory&)>&)>;

    explicit FrameRates(Access access) : m_access(std::move(access)) {}

    static Access MainThread()
    {
        return [](const std::function<void(FrameTimeHistory&)>& fn) {
            GraphicsApp* app = GetCurrentApp();
            if (!app)
                return false;
            fn(app->GetFrameStats());
            return true;
        };
    }
    static Access RenderThread()
    {
        return [](const std::function<void(FrameTimeHistory&)>& fn) {
            RenderThreadFrameStats* stats = RenderStats();
            if (!stats)
                return false;
            // With runs fn under the render thread's lock; the functions handed in below make one
            // call on the history and return, so the lock is held briefly.
            stats->With(fn);
            return true;
        };
    }
    // Null while no application runs (tests of the console part) or its context keeps no render
    // thread.
    static RenderThreadFrameStats* RenderStats()
    {
        GraphicsApp* app = GetCurrentApp();
        return app ? app->GetRenderer().GetRenderThreadStats() : nullptr;
    }
    float GetSmoothedFps() const override { return Read(&FrameTimeHistory::GetFps); }
    std::uint32_t GetMeanFps() const override { return Unsigned(Read(&FrameTimeHistory::GetMeanFps)); }
    std::uint32_t GetBestFps() const override { return Unsigned(Read(&FrameTimeHistory::GetMaxFps)); }
    std::uint32_t GetWorstFps() const override { return Unsigned(Read(&FrameTimeHistory::GetMinFps)); }
    std::uint64_t GetLastFrameNs() const override { return Read(&FrameTimeHistory::GetFrameNs); }
    std::uint32_t GetSampleCount() const override { return Read(&FrameTimeHistory::GetSampleCount); }
    void SetSampleCount(std::uint32_t count) override
    {
        m_access([count](FrameTimeHistory& history) { history.SetSampleCount(count); });
    }
    std::uint32_t GetMeanSampleTimeMs() const override { return Unsigned(Read(&FrameTimeHistory::GetWindowMs)); }
    void SetMeanSampleTimeMs(std::uint32_t ms) override
    {
        // The history takes a signed window, so large values are capped: 3000000000 becomes
        // 2147483647 instead of wrapping to a negative number.
        const auto window = static_cast<std::int32_t>(std::min<std::uint32_t>(ms, INT32_MAX));
        m_access([window](FrameTimeHistory& history) { history.SetWindowMs(window); });
    }
    void Reset() override
    {
        m_access([](FrameTimeHistory& history) { history.Reset(); });
    }

private:
    // Copies one getter's result out of the history; without an application or render thread the
    // value stays zero. Each call goes through the access on its own, so two figures read in a row
    // from the render thread may come from different moments.
    template <class R>
    R Read(R (FrameTimeHistory::*getter)() const) const
    {
        R value{};
        m_access([&value, getter](FrameTimeHistory& history) { value = (history.*getter)(); });
        return value;
    }
    // Negative figures become 0; a bare cast would turn -1 into 4294967295.
    static std::uint32_t Unsigned(std::int32_t value) { return static_cast<std::uint32_t>(std::max(value, 0)); }

    Access m_access;
};

// The content client's disk cache: its size, its served requests and its queues.
class ProgramDevOverlays::DiskCache final : public graphics::DiskCacheCounters {
public:
    explicit DiskCache(std::function<Kx5DiskCache*()> cache) : m_cache(std::move(cache)) {}

    // Looks the cache up again (it comes and goes with the content client); false without one.
    bool Refresh()
    {
        m_current = m_cache ? m_cache() : nullptr;
        return m_current != nullptr;
    }
    // The getters use m_current unchecked, so Refresh must have returned true first, as the
    // panel's source lambda sees to.
    std::uint64_t GetStoredBytes() const override { return m_current->GetTotalBytes(); }
    std::int32_t TakeActivity() override { return m_current->TakeActivity(); }
    std::uint32_t GetQueueSize() const override { return m_current->GetQueuedRequestCount(); }

private:
    std::function<Kx5DiskCache*()> m_cache;
    Kx5DiskCache* m_current = nullptr;
};

// The diagnostics preference's switch: shown with graphs, no hover expansion, the network panel.
class ProgramDevOverlays::Diagnostics final : public DiagnosticsPanels {
public:
    explicit Diagnostics(graphics::OverlayManager& manager) : m_manager(&manager) {}
    void Detach() { m_manager = nullptr; }

    void SetEnabled(bool enabled) override
    {
        if (!m_manager)
            return;
        m_manager->m_shown = enabled;
        // Switching on forces the graphs on; switching off leaves that setting as it was.
        if (enabled)
            m_manager->m_showGraphs = true;
    }
    void SetExpandOnHover(bool expand) override
    {
        if (m_manager)
            m_manager->m_hoverExpansion = expand;
    }
    // Turns on each panel whose id equals kind and hides none. A panel made visible here is still
    // not drawn while m_shown is false, since Draw returns early then.
    void ShowPanelsOfKind(std::int32_t kind) override
    {
        if (!m_manager)
            return;
        for (const kor::shared_ptr<graphics::OverlayPanel>& panel : m_manager->GetPanels()) {
            if (panel->GetId() == kind)
                panel->m_visible = true;
        }
    }

private:
    graphics::OverlayManager* m_manager;
};

// The members are built in declaration order, which matters here: the manager takes the finished
// renderer, and the diagnostics switch takes the manager. The panels' lambdas capture this, so the
// object has to stay at one address.
ProgramDevOverlays::ProgramDevOverlays(std::function<Kx5DiskCache*()> diskCache,
                                       std::unique_ptr<NetStatsSources> network)
    : m_renderer(std::make_unique<Renderer>()),
      m_mainRates(std::make_unique<FrameRates>(FrameRates::MainThread())),
      m_renderRates(std::make_unique<FrameRates>(FrameRates::RenderThread())),
      m_diskCache(std::make_unique<DiskCache>(std::move(diskCache))), m_network(std::move(network)),
      m_manager(*m_renderer, kDefaultOverlayLineHeight), m_diagnostics(kor::MakeShared<Diagnostics>(m_manager))
{
    using namespace graphics;
    m_manager.AddPanel(kor::MakeShared<FpsCounterOverlay>(m_manager, "Main", false, [this]() -> FrameRateSource* {
        return GetCurrentApp() ? m_mainRates.get() : nullptr;
    }));
    // Hidden while the render context runs no render thread of its own.
    m_manager.AddPanel(kor::MakeShared<FpsCounterOverlay>(m_manager, "Render", true, [this]() -> FrameRateSource* {
        return FrameRates::RenderStats() ? m_renderRates.get() : nullptr;
    }));
    m_manager.AddPanel(kor::MakeShared<MemoryOverlay>(m_manager));
    // Refresh runs each time the source is asked, so the panel gets counters that point at the
    // cache of that moment.
    m_manager.AddPanel(kor::MakeShared<DiskCacheOverlay>(m_manager, [this]() -> DiskCacheCounters* {
        return m_diskCache->Refresh() ? m_diskCache.get() : nullptr;
    }));
    // The panel borrows *m_network, which is declared before the manager and so is destroyed after
    // it.
    if (m_network)
        m_manager.AddPanel(kor::MakeShared<NetStatsPanel>(m_manager, *m_network));
}

// Holders of the shared diagnostics pointer may keep it past this point, so its link to the
// manager is cut while the manager still exists; its calls then do nothing.
ProgramDevOverlays::~ProgramDevOverlays() { m_diagnostics->Detach(); }

kor::shared_ptr<DiagnosticsPanels> ProgramDevOverlays::GetDiagnosticsPanels() const { return m_diagnostics; }

void ProgramDevOverlays::Tick(std::uint64_t nowMs)
{
    m_manager.Tick(nowMs);
}

void ProgramDevOverlays::Draw(graphics::GUIManager* gui, const kor::shared_ptr<graphics::Font>& font,
                              hal::InputDevices* input, std::uint64_t nowMs)
{
    if (!m_manager.m_shown || !gui || !font || !font->metrics)
        return;
    m_renderer->SetFrame(gui, font.Get(), input);
    m_manager.SetLineHeight(font->metrics->lineHeight);
    // The game view's component places the stack in the frames it draws the world in; otherwise
    // the top right of the interface.
    if (!m_manager.m_anchorSet) {
        m_manager.m_anchorX = gui->GetTargetWidth();
        m_manager.m_anchorY = 0;
    }
    m_manager.Update(nowMs);
    // An anchor holds for one drawn frame; without the reset, a view that stopped drawing would
    // keep the stack at its old place.
    m_manager.m_anchorSet = false;
    // Drops the borrowed pointers, so nothing drawn later through this renderer can reach the GUI
    // manager or font of a past frame.
    m_renderer->SetFrame(nullptr, nullptr, nullptr);
}

// A steady clock does not jump when the system time is changed. Its starting point is unspecified,
// so the value is of use for differences, not as a time of day.
std::uint64_t DevOverlayNowMs()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace kor
