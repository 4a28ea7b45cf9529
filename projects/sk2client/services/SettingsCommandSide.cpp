/*
 * Gives the script commands access to the client's preferences, display mode, graphics benchmark,
 * hardware facts and preload progress. The methods fetch the preferences anew on each call and
 * fall back to null, false, an empty value or no action while these are missing.
 * ProgramSettingsHooks supplies the callbacks for what lies outside the preferences, and most of
 * them look up their client part or global object only when called. The callbacks hold the host by
 * reference, so it must outlive them.
 */
#include "sk2client/services/SettingsCommandSide.h"

#include "content/kx5/Kx5PreloadProgress.h"
#include "core/log/Logger.h"
#include "hal/render/RenderDevice.h"
#include "sk2client/client/AutoConfig.h"
#include "sk2client/login/LoginManager.h"
#include "sk2client/prefs/Preferences.h"
#include "sk2client/services/ContentClientServices.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"

#include <string>

#include <unistd.h>

namespace kor {

PreferenceOption* PreferencesSettingsSide::GetOption(std::int32_t id)
{
    Preferences* prefs = Prefs();
    return prefs ? prefs->GetOption(id) : nullptr;
}

PreferenceOption* PreferencesSettingsSide::GetFlickeringEffects()
{
    Preferences* prefs = Prefs();
    return prefs ? &prefs->graphics.flickeringEffects : nullptr;
}

void PreferencesSettingsSide::SetOption(std::int32_t id, std::int32_t value)
{
    Preferences* prefs = Prefs();
    PreferenceOption* option = prefs ? prefs->GetOption(id) : nullptr;
    // An unknown id ends here, before the set, and the log line below can rely on the option for
    // its name and value.
    if (!option)
        return;
    prefs->SetOption(id, value);
    // The value is read back after the set, so the line shows both what the script asked for and
    // what the option holds now, should the two differ.
    core::Logger::Get().Write("Script option " + std::to_string(id) + " (" + option->GetName() + ") set to " +
                                  std::to_string(value) + ", now " + std::to_string(option->GetValue()),
                              kLogInfo);
}

PreferenceOption* PreferencesSettingsSide::GetPresetOption()
{
    Preferences* prefs = Prefs();
    return prefs ? &prefs->autoSetup : nullptr;
}

void PreferencesSettingsSide::ApplyGraphicsPreset(std::int32_t preset)
{
    if (Preferences* prefs = Prefs())
        prefs->ApplyGraphicsPreset(preset);
}

PreferenceOption* PreferencesSettingsSide::GetWindowModeOption()
{
    Preferences* prefs = Prefs();
    return prefs ? &prefs->graphics.windowMode : nullptr;
}

void PreferencesSettingsSide::ForceWindowMode(std::int32_t mode)
{
    if (Preferences* prefs = Prefs())
        prefs->graphics.windowMode.Set(mode, true);
}

void PreferencesSettingsSide::SetFullscreenSize(std::int32_t width, std::int32_t height)
{
    if (Preferences* prefs = Prefs())
        prefs->graphics.windowMode.SetFullscreenSize(width, height);
}

bool PreferencesSettingsSide::EnterFullscreen()
{
    Preferences* prefs = Prefs();
    return prefs && prefs->graphics.windowMode.EnterFullscreen();
}

// Null either without preferences or while the graphics options have no display, so callers need
// only this one check.
OptionDisplay* PreferencesSettingsSide::Display() const
{
    Preferences* prefs = Prefs();
    return prefs ? prefs->graphics.GetDisplay() : nullptr;
}

bool PreferencesSettingsSide::IsFullscreen()
{
    OptionDisplay* display = Display();
    return display && display->IsFullscreen();
}

void PreferencesSettingsSide::LeaveFullscreen()
{
    OptionDisplay* display = Display();
    // A display that is already out of fullscreen is left alone, so repeated calls are harmless to
    // the window mode.
    if (display && display->IsFullscreen())
        display->LeaveFullscreen();
}

// Empty without a display, and also when the display itself can't tell the size.
std::optional<std::pair<std::int32_t, std::int32_t>> PreferencesSettingsSide::GetMonitorSize()
{
    OptionDisplay* display = Display();
    const std::optional<MonitorSize> monitor = display ? display->GetMonitorSize() : std::nullopt;
    if (!monitor)
        return std::nullopt;
    return std::pair(monitor->width, monitor->height);
}

namespace {

// Total physical memory in MiB; 0 when the system does not say.
std::int32_t PhysicalMemoryMiB()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    // sysconf returns -1 for a value it can't provide, which would turn into a huge number in the
    // unsigned product below.
    if (pages <= 0 || pageSize <= 0)
        return 0;
    // The product is formed in 64 bits before the shift to MiB: 4194304 pages of 4096 bytes are
    // 2^34 bytes, which gives 16384.
    return static_cast<std::int32_t>((static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)) >> 20);
}

// The tracker's archives: the groups asked for are the ones that were missing, the present ones
// those fetched since.
opcode::PreloadView ViewOf(const Kx5PreloadProgress& tracker)
{
    opcode::PreloadView view;
    view.phase = tracker.GetState();
    for (const Kx5PreloadProgress::Entry& entry : tracker.GetEntries())
        view.archives.push_back({entry.wanted, entry.size, entry.groups, entry.missingGroups, entry.fetchedGroups});
    view.finishedRequests = tracker.GetDoneGroups();
    view.requests = tracker.GetTotalGroups();
    view.percent = tracker.GetFraction();
    view.speedMiB = tracker.GetSpeed();
    view.presentMiB = tracker.GetAvailableMegabytes();
    return view;
}

}  // namespace

PreferencesSettingsSide::Hooks ProgramSettingsHooks(ShellHost& host)
{
    PreferencesSettingsSide::Hooks hooks;
    hooks.preferences = [&host] { return host.GetPreferences(); };
    hooks.gameWorldLogin = [&host] {
        auto* part = host.PartAs<LoginManagerPart>(ClientPart::LoginManager);
        const game::LoginManager* manager = part ? part->GetManager() : nullptr;
        // A login manager in state 0 has no login under way, so its login type alone would not be
        // enough to answer true.
        return manager && manager->GetState() != 0 && manager->GetLoginType() == 2;
    };
    hooks.sendDisplaySize = [&host] {
        if (auto* reporter = host.PartAs<InputReporterPart>(ClientPart::InputReporter))
            reporter->SendDisplaySize();
    };
    hooks.markOptionsChanged = [&host] {
        if (auto* reporter = host.PartAs<InputReporterPart>(ClientPart::InputReporter))
            reporter->ClearOptionsSent();
    };
    // This helper is copied into the three benchmark hooks below, since the local itself is gone
    // once the function returns.
    const auto autoConfig = [&host] { return host.PartAs<graphics::AutoConfig>(ClientPart::AutoConfig); };
    // Gives 1 for a benchmark that is idle or still running, and 2 once it has finished or when
    // there is no such part. The progress hook matches this by reporting 100 without the part.
    hooks.autoSetupState = [autoConfig] {
        graphics::AutoConfig* config = autoConfig();
        return config && config->GetState() != graphics::AutoConfig::kFinished ? 1 : 2;
    };
    hooks.autoSetupProgress = [autoConfig] {
        graphics::AutoConfig* config = autoConfig();
        return config ? config->GetProgressPercent() : 100.0f;
    };
    // Nothing in the client starts the benchmark but the scripts.
    hooks.startAutoSetup = [autoConfig] {
        graphics::AutoConfig* config = autoConfig();
        // Only an idle benchmark is started, so a request during a run or after its end does
        // nothing.
        if (config && config->GetState() == graphics::AutoConfig::kIdle)
            config->Start();
    };
    hooks.gpuVendor = [] {
        // Without a render device the vendor is reported as Unknown, still as a plain number.
        const render::RenderDevice* device = render::RenderDevice::Get();
        return static_cast<std::int32_t>(device ? device->m_vendor : render::GpuVendor::Unknown);
    };
    // Driver dates are not read on this platform: 0, as the client information message sends.
    hooks.clientFacts = [] { return opcode::ClientFacts{1, PhysicalMemoryMiB(), 0}; };
    hooks.instanceNumber = [&host] { return host.GetInstanceNumber(); };
    // No tracker gives an empty result, which callers can tell apart from a tracker whose view
    // lists no archives.
    hooks.preload = []() -> std::optional<opcode::PreloadView> {
        const Kx5PreloadProgress* tracker = GetPreloadProgress();
        return tracker ? std::optional(ViewOf(*tracker)) : std::nullopt;
    };
    hooks.setPreloadTracking = [](bool tracking) {
        if (Kx5PreloadProgress* tracker = GetPreloadProgress())
            tracker->SetEnabled(tracking);
    };
    return hooks;
}

}  // namespace kor
