/*
 * Shows the client's loading screen by drawing it straight onto the back buffer. Show records the
 * page and passes screens of kinds 4 and 5 to a LoadingScreenOwner; Update and Draw then have that
 * owner draw a frame through a LoadingScreenDevice. The program's screens own a device that finds
 * the main render context when asked, so a screen can be made before the context exists.
 * MakeBuiltInLoadingScreen runs the same screen on a device of the caller's. The time of the first
 * showing, together with the minimum display time, decides when the screen may count as finished.
 */
#include "sk2client/services/BuiltInLoadingScreen.h"

#include "sk2client/app/FrameClock.h"
#include "sk2client/services/ContentStoreServices.h"
#include "sk2client/services/SettingsServices.h"

#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "ui/LoadingScreen.h"
#include "ui/LoadingScreenDevice_OGL.h"

#include <optional>
#include <utility>

namespace kor {
namespace {

// The GL device on the main render context's back buffer, made once that context exists.
class BackBufferLoadingDevice final : public ui::LoadingScreenDevice {
public:
    void SetSwapInterval(std::int32_t interval) override
    {
        if (ui::LoadingScreenDevice* device = Get())
            device->SetSwapInterval(interval);
    }
    std::uint32_t CreateTexture(std::int32_t width, std::int32_t height, std::span<const std::uint8_t> rgba) override
    {
        // Until a render context exists the answer is texture 0 and nothing is uploaded.
        ui::LoadingScreenDevice* device = Get();
        return device ? device->CreateTexture(width, height, rgba) : 0;
    }
    void ReleaseTexture(std::uint32_t texture) override
    {
        // Uses the device as it stands, not Get(): a release never builds a device. DrawQuad and
        // EndFrame do the same, so a frame stays on the device that BeginFrame picked.
        if (m_device)
            m_device->ReleaseTexture(texture);
    }
    bool BeginFrame(std::int32_t& width, std::int32_t& height) override
    {
        ui::LoadingScreenDevice* device = Get();
        return device && device->BeginFrame(width, height);
    }
    void DrawQuad(const ui::LoadingQuad& quad) override
    {
        if (m_device)
            m_device->DrawQuad(quad);
    }
    void EndFrame() override
    {
        if (m_device)
            m_device->EndFrame();
    }

private:
    // The device for the current context, checked on each call. While there is no context, null
    // equals the initial m_context, so nothing is made; the first call after one appears builds
    // the device.
    ui::LoadingScreenDevice* Get()
    {
        render::RenderDevice* renderDevice = render::RenderDevice::Get();
        render::RenderContext* context = renderDevice ? renderDevice->GetContext() : nullptr;
        // A change of context, also to none, drops the old device before a new one is made, so no
        // call reaches a device built on another context.
        if (context != m_context) {
            m_device.reset();
            m_context = context;
            if (context)
                m_device = std::make_unique<ui::LoadingScreenDevice_OGL>(*context, m_target);
        }
        return m_device.get();
    }

    // Handed to the device in Get(); declared before m_device so that it is destroyed after it.
    ui::BackBufferLoadingTarget m_target{{}, true};
    render::RenderContext* m_context = nullptr;
    std::unique_ptr<ui::LoadingScreenDevice_OGL> m_device;
};

class BuiltInLoadingScreen final : public LoadingScreen {
public:
    // owned: the back-buffer device of this screen's own (then device is ignored).
    BuiltInLoadingScreen(ui::LoadingScreenDevice* device, BuiltInLoadingScreenSetup setup,
                         std::unique_ptr<BackBufferLoadingDevice> owned)
        : m_ownedDevice(std::move(owned)), m_clock(std::move(setup.clockMs)),
          m_owner(m_ownedDevice ? *m_ownedDevice : *device, m_clock, std::move(setup.language))
    {
    }

    std::int32_t GetPageKind() override { return m_pageKind; }
    std::optional<std::int32_t> GetPageState() override
    {
        // Page kind 0 means no page, and the answer is then empty rather than 0, which a real page
        // may have as its state.
        return m_pageKind == 0 ? std::nullopt : std::optional<std::int32_t>(m_pageState);
    }
    std::optional<std::int32_t> StepPage(const LaunchSettings&) override { return std::nullopt; }
    void DropPage() override
    {
        // Only the page record is cleared. The owner is not told, so a screen that is showing
        // stays.
        m_pageKind = 0;
        m_pageState = 0;
    }
    // The client and its controller switch between a kind-2 page and the screen on every tick while
    // definitions load; only screens of kinds 4 and 5 reach the owner, so nothing reloads then.
    void Show(std::int32_t kind, std::int32_t value) override
    {
        m_pageKind = kind;
        m_pageState = value;
        if (kind == 4 || kind == 5) {
            // The start time is taken only when the screen goes from hidden to showing. Going from
            // kind 4 to kind 5 while visible keeps the first time, so the minimum display time
            // does not start again.
            const bool had = m_owner.IsShowing();
            m_owner.Show(kind, value);
            if (!had && m_owner.IsShowing())
                m_shownAtMs = Now();
        }
    }
    void SetProgress(float progress) override { m_owner.SetProgress(progress); }
    void SetConfigStatus(std::int32_t status) override { m_owner.SetStatus(status); }
    void SetErrorStage(std::int32_t stage) override { m_owner.SetStatus(stage); }
    void SetMinimumDisplayTime(float seconds) override
    {
        // Zero, negative, NaN and a day or more all mean no minimum, which also keeps the
        // conversion in range. 2.5 seconds becomes 2500 ms.
        m_minimumMs = seconds > 0.0f && seconds < 86400.0f ? static_cast<std::uint64_t>(seconds * 1000.0f) : 0;
    }
    void Update() override { m_owner.DrawFrame(); }

    bool IsVisible() override { return m_owner.IsShowing(); }
    bool IsFinished() override
    {
        const std::uint64_t now = Now();
        // Shown at 10000 ms with a minimum of 2500, the screen can finish from 12500 on, and only
        // once the owner has settled. A screen that was never shown waits for the owner alone.
        return m_owner.IsSettled() && (!m_shownAtMs || now >= *m_shownAtMs + m_minimumMs);
    }
    // The client stays in boot mode (no frames of its own) while its loading screen shows: each
    // request is a frame of the screen's own.
    void Draw() override { m_owner.DrawFrame(); }

private:
    // The clock function may be empty; time then stands at 0.
    std::uint64_t Now() const { return m_clock ? m_clock() : 0; }

    std::unique_ptr<BackBufferLoadingDevice> m_ownedDevice;  // outlives the owner
    // Must stay declared before m_owner, as m_ownedDevice must: members are initialised in
    // declaration order, and the owner's construction reads both.
    std::function<std::uint64_t()> m_clock;
    ui::LoadingScreenOwner m_owner;
    std::int32_t m_pageKind = 0;
    std::int32_t m_pageState = 0;
    std::uint64_t m_minimumMs = 0;
    std::optional<std::uint64_t> m_shownAtMs;
};

class BuiltInLoadingScreenServices final : public LoadingScreenServices {
public:
    explicit BuiltInLoadingScreenServices(ContentStoreServices& content) : m_content(content) {}
    std::unique_ptr<LoadingScreen> CreateOwner() override
    {
        BuiltInLoadingScreenSetup setup;
        setup.clockMs = [] { return GetNanoseconds() / 1000000; };
        // Captures this, so the services must outlive the screens they make. The settings category
        // is opened anew on each call, not kept.
        setup.language = [this]() -> std::int32_t {
            std::unique_ptr<SettingsCategory> config = m_content.OpenSettings({1, "Config", {}}, {});
            const std::optional<std::int64_t> language = config ? config->GetInt("Language") : std::nullopt;
            // The range is checked on the 64-bit value before it is narrowed: -1 and 999 pass,
            // while 1000, a missing entry or missing settings give 0.
            return language && *language >= -1 && *language < 1000 ? static_cast<std::int32_t>(*language) : 0;
        };
        // The null device is allowed here because an owned one comes with it; the constructor
        // dereferences the pointer only when there is no owned device.
        return std::make_unique<BuiltInLoadingScreen>(nullptr, std::move(setup),
                                                      std::make_unique<BackBufferLoadingDevice>());
    }

private:
    ContentStoreServices& m_content;
};

}  // namespace

std::unique_ptr<LoadingScreen> MakeBuiltInLoadingScreen(ui::LoadingScreenDevice& device,
                                                        BuiltInLoadingScreenSetup setup)
{
    return std::make_unique<BuiltInLoadingScreen>(&device, std::move(setup), nullptr);
}

std::unique_ptr<LoadingScreenServices> MakeBuiltInLoadingScreenServices(ContentStoreServices& content)
{
    return std::make_unique<BuiltInLoadingScreenServices>(content);
}

}  // namespace kor
