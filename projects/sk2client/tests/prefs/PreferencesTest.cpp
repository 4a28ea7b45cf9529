/*
 * Exercises the complete set of preferences: loading, resetting, indexed access, presets, side
 * effects on audio and panels, storing, and the block of client options. The fixture supplies
 * fakes for renderer, display, audio and client, which steer the options or record what they do.
 * Make only constructs, while MakeLoaded also pumps until the state is 1 and then loads; that
 * order matters, since nothing is stored before the options are loaded. Data passes from one
 * instance to the next through the stored category, which tests seed and inspect with a settings
 * group of their own.
 */
#include "sk2client/prefs/Preferences.h"

#include "content/cache/SqlKeyValueStore.h"
#include "sk2client/tests/prefs/PrefsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using kor::Preferences;
using kor::PreferenceLimits;
using kor::prefstest::FullLimits;
using kor::testing::PumpUntil;

// Owns the fakes and lends their addresses to the preferences. Tests keep the preferences in
// locals, which end before these members do.
class PreferencesTest : public ::testing::Test {
protected:
    PreferencesTest() { m_client.audio = &m_audio; }

    std::unique_ptr<Preferences> Make(bool reset = false, const PreferenceLimits& caps = FullLimits())
    {
        kor::PreferenceServices services;
        services.renderer = &m_renderer;
        services.display = &m_display;
        services.client = &m_client;
        services.limits = caps;
        // The context must name the same place as the groups that Seed and the tests open
        // themselves, or seeded values would not be found.
        return std::make_unique<Preferences>(kor::SettingsContext{"", "game", false}, services, reset);
    }

    // Built, category loaded and options loaded; returns what LoadStored said.
    std::unique_ptr<Preferences> MakeLoaded(std::int32_t* loadResult = nullptr, bool reset = false,
                                            const PreferenceLimits& caps = FullLimits())
    {
        auto prefs = Make(reset, caps);
        // EXPECT and not ASSERT, because the fatal form returns without a value and does not
        // compile in a function that returns one. After a timeout the load is still attempted and
        // its result tells the rest.
        EXPECT_TRUE(PumpUntil([&] { return prefs->GetState() == 1; }));
        const std::int32_t result = prefs->LoadStored();
        if (loadResult)
            *loadResult = result;
        return prefs;
    }

    // Writes values straight into the category, as an earlier run would have left them.
    void Seed(const std::vector<std::pair<const char*, std::string>>& values)
    {
        // The group is local so that it is closed again before the preferences open the category.
        // Values are written as text, which lets a test seed numbers and garbled input in the same
        // way.
        kor::SettingsGroup group("", "game", 1, "Config", false);
        for (const auto& [name, text] : values)
            group.SetString(name, text.data(), text.size());
    }

    std::string SettingsFile() const { return m_roots.UserRoot() + "/game/Settings.kxcache"; }

    // Declared first and so destroyed last, after everything that may still use the temporary
    // roots.
    kor::testing::TempCacheRoots m_roots;
    kor::testing::FakeOptionRenderer m_renderer;
    kor::testing::FakeOptionDisplay m_display;
    kor::testing::FakeOptionAudio m_audio;
    kor::testing::FakePreferenceClient m_client;
};

TEST_F(PreferencesTest, LoadStoredWaitsForTheCategoryAndTheContextThenLoadsOnce)
{
    auto prefs = Make();
    EXPECT_EQ(prefs->LoadStored(), Preferences::kLoadWaiting);  // nothing pumped yet
    // Taken away before the pumping, so that the category becoming ready and the context becoming
    // usable are seen as two separate conditions.
    m_display.contextUsable = false;
    ASSERT_TRUE(PumpUntil([&] { return prefs->GetState() == 1; }));
    EXPECT_EQ(prefs->LoadStored(), Preferences::kLoadWaiting);  // no usable render context
    m_display.contextUsable = true;

    int heard = 0;
    // Attached before the load, so each of these two listeners hears exactly the notice that
    // loading sends, whether or not the value changes.
    prefs->graphics.bloom.SetListener([&](std::int32_t, std::int32_t) { ++heard; });
    prefs->volumeMaster.SetListener([&](std::int32_t, std::int32_t) { ++heard; });
    EXPECT_EQ(prefs->LoadStored(), Preferences::kLoadedWithoutVersion);  // a new store has no version
    EXPECT_EQ(heard, 2);  // every option is heard once while loading
    EXPECT_EQ(prefs->LoadStored(), Preferences::kAlreadyLoaded);
    // The context matters only up to the load; afterwards the answer stays the same without one.
    m_display.contextUsable = false;
    EXPECT_EQ(prefs->LoadStored(), Preferences::kAlreadyLoaded);
    EXPECT_EQ(heard, 2);
    // Loading alone brings the default volumes to the audio side: channel 0 is the master volume
    // and channel 4 the main music.
    EXPECT_EQ(m_audio.volumes[0], 255);
    EXPECT_EQ(m_audio.volumes[4], 127);
}

TEST_F(PreferencesTest, SettingsComeBackAfterTheStoreIsClosedAndReopened)
{
    {
        std::int32_t result = -1;
        auto prefs = MakeLoaded(&result);
        ASSERT_EQ(result, Preferences::kLoadedWithoutVersion);
        prefs->SetOption(38, 40);   // VolumeMaster
        prefs->SetOption(4, 3);     // Bloom
        prefs->SetOption(39, 5);    // DeviceCapOverrides
        prefs->SetOption(42, 2);    // CursorScale
        prefs->SetOption(28, 0);    // VSync: adaptive
        prefs->graphics.bloom.SetMaxLower(2);
        prefs->graphics.windowMode.Set(3);
        // EnterFullscreen takes its size from the monitor, so 1600 by 900 is what must come back
        // after reopening.
        m_display.monitor = kor::MonitorSize{1600, 900};
        ASSERT_TRUE(prefs->graphics.windowMode.EnterFullscreen());
        // Applied last, so its bloom of 2 replaces the 3 set above, and the player model count of
        // 2 read back below comes from it as well.
        prefs->ApplyGraphicsPreset(4);
    }  // stored on destruction; the last handle closes the store's file

    std::int32_t result = -1;
    auto prefs = MakeLoaded(&result);
    EXPECT_EQ(result, Preferences::kLoaded);
    EXPECT_EQ(prefs->volumeMaster.Get(), 40);
    EXPECT_EQ(prefs->autoSetup.Get(), 4);
    EXPECT_EQ(prefs->graphics.bloom.Get(), 2);  // the "High" preset
    EXPECT_EQ(prefs->graphics.bloom.GetMaxLower(), 2);
    EXPECT_EQ(prefs->graphics.deviceCapOverrides.Get(), 5);
    EXPECT_EQ(prefs->cursorScale.Get(), 2u);
    EXPECT_EQ(prefs->graphics.vsync.Get(), -1);
    EXPECT_EQ(prefs->graphics.windowMode.Get(), 3);
    EXPECT_EQ(prefs->graphics.windowMode.GetFullscreenWidth(), 1600);
    EXPECT_EQ(prefs->graphics.windowMode.GetFullscreenHeight(), 900);
    EXPECT_EQ(prefs->customPlayerModelCount.Get(), 2);
    EXPECT_EQ(m_audio.volumes[0], 40);
}

TEST_F(PreferencesTest, NothingIsStoredBeforeTheOptionsAreLoaded)
{
    {
        auto prefs = Make();
        prefs->SetOption(4, 3);
        // Neither this explicit call nor the one made on destruction may write. The options hold
        // values that were never read from the store, and writing them would replace a player's
        // saved settings.
        prefs->Store();
    }
    kor::SettingsGroup group("", "game", 1, "Config", false);
    std::int64_t value = 0;
    // The version is missing too, which shows that the whole step was skipped and not just single
    // options.
    EXPECT_FALSE(group.GetInt(value, "Version"));
    EXPECT_FALSE(group.GetInt(value, "Bloom"));
}

TEST_F(PreferencesTest, HoldingSResetsOnlyTheResettableOptions)
{
    // Version is seeded so that a missing version cannot be the reason for a reset. The entries
    // from AutoSetup to Diagnostics differ from their defaults and must return to them, Bloom for
    // example from 3 to 1; those from VolumeMaster on must survive.
    Seed({{"Version", "10"}, {"AutoSetup", "5"}, {"Bloom", "3"}, {"Brightness", "0"},
          {"CustomPlayerModelCount", "1"}, {"CutsceneSubtitles", "0"}, {"ConsoleKey", "0"}, {"Diagnostics", "1"},
          {"VolumeMaster", "10"}, {"VolumeSpeech", "20"}, {"Language", "2"}, {"CustomCursors", "0"},
          {"CursorScale", "1"}, {"RemoveRoof", "3"}, {"RichPresence", "0"}, {"HapticFeedback", "1"}});
    for (bool byFlag : {false, true}) {
        SCOPED_TRACE(byFlag ? "reset flag" : "S key");
        if (!byFlag)
            m_client.heldKeys = {Preferences::kResetKey};
        auto prefs = MakeLoaded(nullptr, byFlag);
        m_client.heldKeys.clear();
        // Without this the first round would store its defaults on destruction, and the second
        // round and the final check would no longer read the seeded values.
        prefs->SetStoreOnDestroy(false);
        EXPECT_EQ(prefs->autoSetup.Get(), 0);
        EXPECT_EQ(prefs->graphics.bloom.Get(), 1);
        EXPECT_EQ(prefs->graphics.brightness.Get(), 2);
        EXPECT_EQ(prefs->customPlayerModelCount.Get(), 3);
        EXPECT_EQ(prefs->cutsceneSubtitles.Get(), 1);
        EXPECT_EQ(prefs->consoleKey.Get(), 1);
        EXPECT_EQ(prefs->diagnostics.Get(), 0);
        EXPECT_EQ(prefs->volumeMaster.Get(), 10);
        EXPECT_EQ(prefs->volumeSpeech.Get(), 20);
        EXPECT_EQ(prefs->language.Get(), 2);
        EXPECT_EQ(prefs->customCursors.Get(), 0);
        EXPECT_EQ(prefs->cursorScale.Get(), 1u);
        EXPECT_EQ(prefs->removeRoof.Get(), 3);
        // The override has no seeded entry of its own; it follows the stored RemoveRoof value when
        // that is loaded.
        EXPECT_EQ(prefs->removeRoofOverride.Get(), 3);
        EXPECT_EQ(prefs->richPresence.Get(), 0);
        EXPECT_EQ(prefs->hapticFeedback.Get(), 1);
        EXPECT_EQ(m_client.hapticFeedback, std::optional<bool>(true));
    }
    auto kept = MakeLoaded();  // neither: everything as stored
    EXPECT_EQ(kept->graphics.bloom.Get(), 3);
    EXPECT_EQ(kept->diagnostics.Get(), 1);
}

TEST_F(PreferencesTest, AStoreWithoutVersionResetsTheGatedSettings)
{
    Seed({{"Brightness", "4"}, {"Reflections", "3"}, {"Bloom", "3"}, {"InterfaceScale", "250"}});
    std::int32_t result = -1;
    kor::testing::CapturedLog log;
    auto prefs = MakeLoaded(&result);
    EXPECT_EQ(result, Preferences::kLoadedWithoutVersion);
    // These three depend on the version: without one their stored 4, 3 and 250 are passed over for
    // the defaults 2, 1 and 100. Bloom does not depend on it and keeps its stored 3.
    EXPECT_EQ(prefs->graphics.brightness.Get(), 2);
    EXPECT_EQ(prefs->graphics.reflections.Get(), 1);
    EXPECT_EQ(prefs->graphics.interfaceScale.Get(), 100u);
    EXPECT_EQ(prefs->graphics.bloom.Get(), 3);
    EXPECT_EQ(log.Count({"Preferences", "no settings version"}), 1u);
}

TEST_F(PreferencesTest, GarbledStoredValuesGiveDefaultsAndAreLogged)
{
    // The version holds a letter O in place of a zero, and the entry for Shadows damages only the
    // lowering bound, not the value.
    Seed({{"Version", "1O"}, {"Bloom", "3x"}, {"VolumeMaster", ""}, {"Language", "\xff\xfe"},
          {"DeviceCapOverrides", "-"}, {"FullScreenWidth", "wide"}, {"Shadows_MaxLower", "1e3"},
          {"VolumeSpeech", "99"}});
    kor::testing::CapturedLog log;
    std::int32_t result = -1;
    auto prefs = MakeLoaded(&result);
    // A version that cannot be read counts as no version at all.
    EXPECT_EQ(result, Preferences::kLoadedWithoutVersion);
    EXPECT_EQ(prefs->graphics.bloom.Get(), 1);
    EXPECT_EQ(prefs->volumeMaster.Get(), 255);
    EXPECT_EQ(prefs->language.Get(), 0);
    EXPECT_EQ(prefs->graphics.deviceCapOverrides.Get(), 0);
    EXPECT_EQ(prefs->graphics.windowMode.GetFullscreenWidth(), 0);
    // An unreadable bound falls back to the option's maximum, which is 1 here.
    EXPECT_EQ(prefs->graphics.shadows.GetMaxLower(), 1);
    EXPECT_EQ(prefs->volumeSpeech.Get(), 99);  // a good value next to bad ones is kept
    // The quotation marks are part of the search text, so a key is matched whole and not as a
    // piece of a longer one.
    for (const char* key : {"\"Version\"", "\"Bloom\"", "\"VolumeMaster\"", "\"Language\"", "\"DeviceCapOverrides\"",
                            "\"FullScreenWidth\"", "\"Shadows_MaxLower\""}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(log.Count({"Preferences", key, "is not a whole number"}), 1u);
    }
}

TEST_F(PreferencesTest, ADamagedStoreFileGivesDefaults)
{
    {
        // The inner scope matters: destruction stores the options and closes the store, which
        // leaves a file on disk to damage.
        auto prefs = MakeLoaded();
        prefs->SetOption(4, 3);
    }
    // Cut the file short and garble what is left.
    const std::string path = SettingsFile();
    // Fatal, since the steps below need an existing file.
    ASSERT_TRUE(std::filesystem::is_regular_file(path));
    std::filesystem::resize_file(path, 1000);
    {
        // Opening for both input and output keeps the existing content, so only the start is
        // overwritten and the remaining bytes stay as they were.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(0);
        file << "this is no database, only bytes";
    }
    // SQLite keeps recent pages in a write-ahead log beside the database. A leftover log could
    // bring back the content just damaged, so both companion files go too. Removing a file that
    // does not exist is no error.
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");

    std::int32_t result = -1;
    kor::testing::CapturedLog log;
    auto prefs = MakeLoaded(&result);
    EXPECT_EQ(result, Preferences::kLoadedWithoutVersion);
    EXPECT_EQ(log.Count({"Preferences", "no settings version", "take their defaults"}), 1u);
    EXPECT_EQ(prefs->graphics.bloom.Get(), 1);
    prefs->SetOption(4, 2);
    // Destroying the instance is what stores the new value and closes the file, and it must happen
    // before the next one opens it.
    prefs.reset();
    auto again = MakeLoaded(&result);  // the store works again afterwards
    EXPECT_EQ(result, Preferences::kLoaded);
    EXPECT_EQ(again->graphics.bloom.Get(), 2);
}

TEST_F(PreferencesTest, ClientOptionsBlock)
{
    auto prefs = MakeLoaded();
    auto& g = prefs->graphics;
    // The values are spread out, and the volumes 11 to 55 are all different, so that a field
    // written to the wrong place changes the bytes.
    g.antialiasingQuality.Set(2);
    g.bloom.Set(3);
    g.brightness.Set(4);
    g.drawDistance.Set(3);
    g.flickeringEffects.Set(0);
    g.groundDecor.Set(0);
    g.shadowQuality.Set(4);
    prefs->removeRoof.Set(1);
    prefs->removeRoofOverride.Set(3);
    g.texturing.Set(2);
    g.windowMode.Set(1);
    g.shadows.Set(0);
    g.lightingQuality.Set(3);
    g.antialiasingMode.Set(2);
    g.ambientOcclusion.Set(3);
    g.reflections.Set(4);
    g.vsync.Set(-1);
    g.anisotropicFiltering.Set(4);
    g.volumetricLighting.Set(5);
    g.maxForegroundFps.Set(144);
    g.maxBackgroundFps.Set(30);
    g.gameRenderScale.Set(200);
    g.interfaceScale.Set(400);
    prefs->customCursors.Set(0);
    prefs->autoSetup.Set(6);
    prefs->volumeMainEffects.Set(11);
    prefs->volumeBackgroundEffects.Set(22);
    prefs->volumeSpeech.Set(33);
    prefs->volumeMainMusic.Set(44);
    prefs->volumeLoginMusic.Set(55);
    prefs->volumeMaster.Set(66);  // not in the block

    const kor::ByteBuffer block = prefs->WriteClientOptionsMessage();
    const std::vector<std::uint8_t> bytes(block.Data(), block.Data() + block.Size());
    // The setting of -1 for VSync appears as the byte 255. The four numbers at offsets 36 to 43
    // take two bytes each, high byte first: 144 is 0x00 0x90 and 400 is 0x01 0x90. Fields have
    // fixed places, so any insertion shifts everything behind it.
    const std::vector<std::uint8_t> expected = {
        38, 1, 0, 2, 3, 4, 5, 3, 0, 1, 1, 0, 2, 1, 2, 4, 3, 0, 2, 1,    // 0..19
        1, 1, 0, 2, 1, 0, 1, 1, 0, 3, 2, 3, 4, 255, 4, 5,               // 20..35
        0x00, 0x90, 0x00, 30, 0x00, 200, 0x01, 0x90,                    // 36..43
        0, 6, 4, 0, 0, 0, 0, 1, 11, 22, 33, 44, 55, 1,                  // 44..57
    };
    EXPECT_EQ(bytes, expected);
    // The rows above add up to 20 + 16 + 8 + 14 = 58 bytes.
    EXPECT_EQ(block.Size(), Preferences::kClientOptionsSize);
}

TEST_F(PreferencesTest, SetOptionSpecialIndices)
{
    auto prefs = MakeLoaded();
    // Loading may already have expired programs, so later counts are compared with this starting
    // point and not with zero.
    const std::uint32_t expiries = m_renderer.programExpiries;
    const kor::ByteBuffer before = prefs->WriteClientOptionsMessage();
    // Valid indices run from 0 to 43, which makes 44 the first one past the end.
    prefs->SetOption(44, 1);
    prefs->SetOption(-1, 1);
    prefs->SetOption(INT32_MIN, 1);
    EXPECT_EQ(m_renderer.programExpiries, expiries);  // not even the programs are touched
    const kor::ByteBuffer after = prefs->WriteClientOptionsMessage();
    EXPECT_TRUE(std::equal(before.Data(), before.Data() + before.Size(), after.Data()));

    prefs->SetOption(5, 4);
    EXPECT_EQ(prefs->graphics.brightness.Get(), 4);
    EXPECT_EQ(m_renderer.programExpiries, expiries + 1);

    // This index is shifted by one against the option, so that its lowest value -1 can be sent as
    // 0: 0 gives -1 and 3 gives 2.
    prefs->SetOption(28, 0);
    EXPECT_EQ(prefs->graphics.vsync.Get(), -1);
    prefs->SetOption(28, 3);
    EXPECT_EQ(prefs->graphics.vsync.Get(), 2);
    prefs->SetOption(28, INT32_MIN);  // no overflow: the minimum
    EXPECT_EQ(prefs->graphics.vsync.Get(), -1);

    prefs->SetOption(16, 9);  // the stored value clamps, the override takes it as given
    EXPECT_EQ(prefs->removeRoof.Get(), 3);
    EXPECT_EQ(prefs->removeRoofOverride.Get(), 9);
    // Sets both the stored value and the override to 1. The next call moves only the override to
    // 0, so the return to 1 after -1 can only be a copy of the stored value.
    prefs->SetOption(16, 1);
    prefs->SetOption(17, 0);
    EXPECT_EQ(prefs->removeRoofOverride.Get(), 0);
    prefs->SetOption(17, -1);  // copies the stored value
    EXPECT_EQ(prefs->removeRoofOverride.Get(), 1);
    // Both roof entries carry the same name, yet index 17 leads to the override object.
    EXPECT_EQ(prefs->GetOption(17), &prefs->removeRoofOverride);
    EXPECT_EQ(prefs->GetOption(44), nullptr);

    PreferenceLimits noTear = FullLimits();
    noTear.swapControlTear = false;
    auto other = MakeLoaded(nullptr, false, noTear);
    other->SetStoreOnDestroy(false);
    // Moves the option to 1 first, so that the final 0 is the result of a real change: the request
    // 0 becomes -1 and is clamped to the minimum, which is 0 on this device.
    other->SetOption(28, 2);
    other->SetOption(28, 0);
    EXPECT_EQ(other->graphics.vsync.Get(), 0);  // adaptive is not offered: the minimum
}

TEST_F(PreferencesTest, LanguageIsStoredAtOnceOtherOptionsOnlyByStore)
{
    auto prefs = MakeLoaded();
    prefs->SetOption(34, 2);
    prefs->SetOption(5, 4);
    // With storing on destruction switched off, whatever the group holds afterwards was written by
    // SetOption itself.
    prefs->SetStoreOnDestroy(false);
    prefs.reset();  // closes the category without storing

    kor::SettingsGroup group("", "game", 1, "Config", false);
    std::int64_t value = 0;
    ASSERT_TRUE(group.GetInt(value, "Language"));
    EXPECT_EQ(value, 2);
    ASSERT_TRUE(group.GetInt(value, "Language_MaxLower"));
    // Storing the one option writes its lowering bound along with the value.
    EXPECT_EQ(value, 3);
    EXPECT_FALSE(group.GetInt(value, "Brightness"));
}

TEST_F(PreferencesTest, PresetNumbers)
{
    PreferenceLimits caps = FullLimits();
    // Two abilities are cut back: no anisotropic filtering, and a texel offset of 2 where the full
    // device has 7. The preset records must then stay at filtering 0 and ambient occlusion of at
    // most 1.
    caps.textureFilterAnisotropic = false;
    caps.maxProgramTexelOffset = 2;
    auto prefs = MakeLoaded(nullptr, false, caps);
    for (std::int32_t preset = 1; preset <= 6; ++preset) {
        EXPECT_EQ(prefs->GetPresetRecord(preset)->anisotropicFiltering, 0);
        EXPECT_LE(prefs->GetPresetRecord(preset)->ambientOcclusion, 1);
    }
    EXPECT_EQ(prefs->GetPresetRecord(0), nullptr);
    // Preset 7 has no record, although ApplyGraphicsPreset accepts the number: it lowers the
    // present settings and does not assign a fixed list.
    EXPECT_EQ(prefs->GetPresetRecord(7), nullptr);
    // The limits are applied to the instance's own records. Changing the shared table would carry
    // one device's limits into every later instance.
    EXPECT_EQ(kor::kGraphicsPresets[5].anisotropicFiltering, 3);  // the built-in table is untouched

    prefs->ApplyGraphicsPreset(5);
    EXPECT_EQ(prefs->autoSetup.Get(), 5);
    EXPECT_EQ(prefs->graphics.anisotropicFiltering.Get(), 0);
    EXPECT_EQ(prefs->graphics.ambientOcclusion.Get(), 1);
    EXPECT_EQ(prefs->graphics.shadowQuality.Get(), 3);
    EXPECT_EQ(prefs->customPlayerModelCount.Get(), 3);

    const kor::ByteBuffer before = prefs->WriteClientOptionsMessage();
    // Numbers outside 1 to 7 are ignored, so the block written before and after must be identical.
    prefs->ApplyGraphicsPreset(0);
    prefs->ApplyGraphicsPreset(8);
    prefs->ApplyGraphicsPreset(-3);
    const kor::ByteBuffer after = prefs->WriteClientOptionsMessage();
    EXPECT_TRUE(std::equal(before.Data(), before.Data() + before.Size(), after.Data()));
}

TEST_F(PreferencesTest, PowersaveLowersKeepsItsLabelAndSetsTheFrameCaps)
{
    m_display.displayFrequency = 60;
    auto prefs = MakeLoaded();
    // Starts from a high preset so that the lowering has something to lower; the settings after it
    // are then moved away from the values that preset 7 is expected to leave.
    prefs->ApplyGraphicsPreset(6);
    prefs->graphics.maxForegroundFps.Set(30);
    prefs->graphics.maxBackgroundFps.Set(60);
    prefs->graphics.vsync.Set(2);
    prefs->graphics.particleQuality.Set(0);
    // A listener that relabels the preset on any change, as the client's "Custom" logic may.
    prefs->graphics.shadowQuality.SetListener([&](std::int32_t, std::int32_t) { prefs->autoSetup.Set(0); });

    prefs->ApplyGraphicsPreset(7);
    EXPECT_EQ(prefs->autoSetup.Get(), 7);
    EXPECT_EQ(prefs->graphics.shadowQuality.Get(), 0);
    EXPECT_EQ(prefs->graphics.shadows.Get(), 1);
    EXPECT_EQ(prefs->graphics.particleQuality.Get(), 0);  // below "Low" already: not raised
    EXPECT_EQ(prefs->customPlayerModelCount.Get(), 0);
    // The frame caps and VSync are assigned and not merely lowered, so the foreground cap rises
    // here from 30 to 70.
    EXPECT_EQ(prefs->graphics.maxForegroundFps.Get(), 70);  // its default, as the preset asks
    EXPECT_EQ(prefs->graphics.maxBackgroundFps.Get(), 15);
    EXPECT_EQ(prefs->graphics.vsync.Get(), 0);
}

TEST_F(PreferencesTest, SilencingMusicStopsAndRemembersTheTrack)
{
    auto prefs = MakeLoaded();
    m_audio.currentTrack = 12;
    prefs->SetOption(38, 0);  // master
    EXPECT_EQ(m_audio.volumes[0], 0);
    // Reaching volume 0 stops the playing track and keeps its number as the deferred one, so that
    // it can be started again later.
    EXPECT_EQ(m_audio.stopped, std::vector<std::int32_t>{12});
    EXPECT_EQ(m_audio.deferredTrack, 12);
    EXPECT_EQ(m_audio.currentTrack, -1);

    prefs->SetOption(23, 0);  // main music as well
    // Music needs both the master and the music volume above 0. Raising the master alone leaves
    // track 12 deferred until the music volume follows, and starting it clears the deferred
    // number.
    prefs->SetOption(38, 200);
    EXPECT_TRUE(m_audio.started.empty());  // the music volume is still 0
    prefs->SetOption(23, 90);
    EXPECT_EQ(m_audio.started, std::vector<std::int32_t>{12});
    EXPECT_EQ(m_audio.deferredTrack, -1);
    EXPECT_EQ(m_audio.volumes[4], 90);

    // Other channels only set their volume.
    m_audio.currentTrack = 12;
    // Index 25 is the speech volume. It reaches channel 5 but leaves the track alone, so the list
    // of stopped tracks keeps its single entry.
    prefs->SetOption(25, 0);
    EXPECT_EQ(m_audio.volumes[5], 0);
    EXPECT_EQ(m_audio.stopped.size(), 1u);

    // Without an audio manager nothing happens.
    m_client.audio = nullptr;
    // The option still takes its new value; only the audio side effect drops out.
    prefs->SetOption(38, 0);
    EXPECT_EQ(prefs->volumeMaster.Get(), 0);
}

TEST_F(PreferencesTest, DiagnosticsShowTheNetworkPanel)
{
    auto prefs = MakeLoaded();
    prefs->SetOption(32, 1);  // no panel set yet: nothing to show
    EXPECT_FALSE(m_client.debugPanels);

    auto panels = kor::MakeShared<kor::testing::FakeDiagnosticsPanels>();
    prefs->diagnostics.SetPanels(panels);
    // The value has been 1 since before the panels were set, and setting 1 again would be dropped
    // as unchanged, so the reaction is started by hand.
    prefs->diagnostics.NotifyChanged(prefs->diagnostics.Get());
    EXPECT_TRUE(m_client.debugPanels);
    EXPECT_TRUE(panels->enabled);
    EXPECT_FALSE(panels->expandOnHover);
    EXPECT_EQ(panels->shownKinds, std::vector<std::int32_t>{20});

    prefs->SetOption(32, 0);
    EXPECT_FALSE(panels->enabled);
    // Switching off disables the panels without asking for another one to be shown.
    EXPECT_EQ(panels->shownKinds.size(), 1u);
}

TEST_F(PreferencesTest, OptionTableMatchesTheIndices)
{
    // Construction alone fills the table, so names and addresses can be checked without loading.
    auto prefs = Make();
    prefs->SetStoreOnDestroy(false);
    // The position in this list is the index that SetOption and GetOption take. Reordering entries
    // changes the meaning of every number passed in, such as 38 for the master volume.
    const char* const names[Preferences::kOptionCount] = {
        "AmbientOcclusion", "AnisotropicFiltering", "AntialiasingMode", "AntialiasingQuality", "Bloom",
        "Brightness", "CustomCursors", "DOF", "DrawDistance", "GroundBlending", "GroundDecor", "InterfaceScale",
        "LightingQuality", "MaxForegroundFps", "MaxBackgroundFps", "Reflections", "RemoveRoof", "RemoveRoof",
        "GameRenderScale", "Shadows", "ShadowQuality", "Texturing", "VolumeMainEffects", "VolumeMainMusic",
        "VolumeBackgroundEffects", "VolumeSpeech", "VolumeLoginMusic", "VolumetricLighting", "VSync",
        "EntityHighlights", "SmoothClipFade", "CanopyCutout", "Diagnostics", "RichPresence", "Language",
        "HapticFeedback", "ParticleQuality", "CustomPlayerModelCount", "VolumeMaster", "DeviceCapOverrides",
        "CutsceneSubtitles", "ConsoleKey", "CursorScale", "AnimationQuality",
    };
    for (std::int32_t i = 0; i < Preferences::kOptionCount; ++i)
        EXPECT_STREQ(prefs->GetOption(i)->GetName(), names[i]) << i;
    // The names at 16 and 17 are equal, so only the addresses can show that these are two options.
    EXPECT_NE(prefs->GetOption(16), prefs->GetOption(17));
    EXPECT_FALSE(prefs->GetOption(34)->IsAvailable(true));   // Language
    EXPECT_TRUE(prefs->GetOption(40)->IsAvailable(true));    // CutsceneSubtitles
    EXPECT_EQ(prefs->customPlayerModelCount.GetRecommended({}), 3);
}

}  // namespace
