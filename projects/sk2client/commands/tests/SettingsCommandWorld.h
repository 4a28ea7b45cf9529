#pragma once

#include "content/testing/TempCacheRoots.h"
#include "sk2client/commands/testing/CommandHarness.h"
#include "sk2client/prefs/Preferences.h"
#include "sk2client/services/SettingsCommandSide.h"
#include "sk2client/testing/PreferenceFakes.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kor::opcode::testing {

// The command world with loaded preferences over a temporary settings store and recording fakes,
// handed to the commands through the program's settings side. Each display message is logged with
// the "AntialiasingMode" value it would carry ("display 2"), each resend mark as "resend".
class SettingsCommandWorld : public CommandFixture {
protected:
    // Builds and loads the preferences for a device with caps.
    void MakePreferences(const PreferenceLimits& caps)
    {
        m_sides.settings = nullptr;
        m_prefs.reset();
        m_preferenceClient.audio = &m_audioFake;
        PreferenceServices services;
        services.renderer = &m_renderer;
        services.display = &m_display;
        services.client = &m_preferenceClient;
        services.limits = caps;
        m_prefs = std::make_unique<Preferences>(SettingsContext{"", "game", false}, services, false);
        m_prefs->SetStoreOnDestroy(false);
        ASSERT_TRUE(kor::testing::PumpUntil([&] { return m_prefs->GetState() == 1; }));
        m_prefs->LoadStored();
        m_sides.settings = &m_side;
        m_reports.clear();
    }

    ~SettingsCommandWorld() override { m_sides.settings = nullptr; }

    PreferenceOption& Option(std::int32_t id) { return *m_prefs->GetOption(id); }

    kor::testing::TempCacheRoots m_roots;
    kor::testing::FakeOptionRenderer m_renderer;
    kor::testing::FakeOptionDisplay m_display;
    kor::testing::FakeOptionAudio m_audioFake;
    kor::testing::FakePreferenceClient m_preferenceClient;
    std::unique_ptr<Preferences> m_prefs;
    bool m_gameWorldLogin = false;
    std::vector<std::string> m_reports;
    // The auto-configuration as the side reports it; each start asked for is counted.
    std::int32_t m_autoSetupState = 1;
    float m_autoSetupProgress = 100.0f;
    std::int32_t m_autoSetupStarts = 0;
    std::int32_t m_gpuVendor = -1;
    // The machine, the instance slot and the content preload the side reports.
    ClientFacts m_facts;
    std::uint32_t m_instance = 0;
    std::optional<PreloadView> m_preload;
    std::optional<bool> m_preloadTracking;
    PreferencesSettingsSide m_side{PreferencesSettingsSide::Hooks{
        .preferences = [this] { return m_prefs.get(); },
        .gameWorldLogin = [this] { return m_gameWorldLogin; },
        .sendDisplaySize = [this] { m_reports.push_back("display " + std::to_string(m_prefs->GetOption(2)->GetValue())); },
        .markOptionsChanged = [this] { m_reports.push_back("resend"); },
        .autoSetupState = [this] { return m_autoSetupState; },
        .autoSetupProgress = [this] { return m_autoSetupProgress; },
        .startAutoSetup = [this] { ++m_autoSetupStarts; },
        .gpuVendor = [this] { return m_gpuVendor; },
        .clientFacts = [this] { return m_facts; },
        .instanceNumber = [this] { return m_instance; },
        .preload = [this] { return m_preload; },
        .setPreloadTracking = [this](bool tracking) { m_preloadTracking = tracking; },
    }};
};

}  // namespace kor::opcode::testing
