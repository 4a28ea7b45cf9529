/*
 * Sets one reading thread against a main thread that swaps the client's preferences in and out
 * four times. The two share the shell host and two atomics: reads shows the main thread that the
 * reader is making progress, and stop ends its loop.
 */
#include "content/testing/TempCacheRoots.h"
#include "core/testing/WaitFor.h"
#include "sk2client/client/ClientShellHost.h"
#include "sk2client/prefs/Preferences.h"
#include "sk2client/testing/PreferenceFakes.h"
#include "sk2client/tests/client/ClientStartSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kor::clienttest {
namespace {

// The input thread reads the console-key preference while the main thread replaces and releases
// the preferences (the game start and the shutdown): no read ever sees released preferences.
TEST(ClientShellHostThreadTest, ConsoleKeyReadsRaceNoPreferenceRelease)
{
    testing::TempCacheRoots roots;
    testing::FakeOptionDisplay display;
    testing::FakePreferenceClient preferenceClient;
    ClientFixture f;
    ClientShellHost& host = f.client->GetShellHost();
    std::atomic<bool> stop{false};
    std::atomic<std::int32_t> reads{0};
    std::thread input([&] {
        while (!stop.load()) {
            if (const std::optional<std::int32_t> key = host.GetConsoleKeyPreference()) {
                EXPECT_TRUE(*key == 0 || *key == 1);
            }
            // Reads that found no preferences count too, so the main thread's wait does not depend
            // on a value being present.
            reads.fetch_add(1);
        }
    });
    for (int round = 0; round < 4; ++round) {
        PreferenceServices services;
        services.display = &display;
        services.client = &preferenceClient;
        auto preferences = std::make_unique<Preferences>(SettingsContext{"", "game", false}, services, false);
        // Releasing the preferences must not store them, as each round destroys a set.
        preferences->SetStoreOnDestroy(false);
        host.ReplacePreferences(std::move(preferences));
        const std::int32_t before = reads.load();
        // Waits for 50 more reads, for example from 120 to 170, so that reads overlap the
        // installed preferences. A fatal assertion would return with the thread unjoined, which
        // terminates the program.
        EXPECT_TRUE(core::testing::WaitFor([&] { return reads.load() >= before + 50; }));
        host.ReplacePreferences(nullptr);
    }
    stop.store(true);
    // The thread uses host, stop and reads by reference, so it must end before they go out of
    // scope.
    input.join();
    EXPECT_FALSE(host.GetConsoleKeyPreference());
}

}  // namespace
}  // namespace kor::clienttest
