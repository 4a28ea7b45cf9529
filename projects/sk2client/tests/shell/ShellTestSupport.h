/*
 * Gives shell tests message bodies as readable hex text, and a loaded Preferences object over fake
 * services.
 */
#pragma once

#include "content/testing/TempCacheRoots.h"
#include "sk2client/prefs/Preferences.h"
#include "sk2client/testing/PreferenceFakes.h"
#include "sk2client/testing/ShellFakes.h"
#include "sk2client/tests/prefs/PrefsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kor::shelltest {

using Bytes = std::vector<std::uint8_t>;

// Two upper-case digits per byte with single spaces between: {10, 255} gives "0A FF", and no bytes
// give an empty string.
inline std::string Hex(const Bytes& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t byte : bytes) {
        if (!text.empty())
            text += ' ';
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Preferences over a temporary store, loaded (so their options take values).
class PreferencesScope {
public:
    PreferencesScope()
    {
        PreferenceServices services;
        services.renderer = &m_renderer;
        services.display = &m_display;
        services.client = &m_client;
        services.limits = prefstest::FullLimits();
        preferences = std::make_unique<Preferences>(SettingsContext{"", "game", false}, services, false);
        // State 1 has to be reached before LoadStored. EXPECT is used because ASSERT returns from
        // its function, which a constructor does not allow.
        EXPECT_TRUE(testing::PumpUntil([&] { return preferences->GetState() == 1; }));
        preferences->LoadStored();
        preferences->SetStoreOnDestroy(false);
    }

    // These members come before preferences, which is handed the addresses of the fakes, so they
    // are destroyed after it.
    testing::TempCacheRoots m_roots;
    testing::FakeOptionRenderer m_renderer;
    testing::FakeOptionDisplay m_display;
    testing::FakePreferenceClient m_client;
    std::unique_ptr<Preferences> preferences;
};

}  // namespace kor::shelltest
