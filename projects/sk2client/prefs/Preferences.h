#pragma once

#include "content/cache/SettingsGroup.h"
#include "core/io/FixedArray.h"
#include "sk2client/prefs/BasicOption.h"
#include "sk2client/prefs/ClientOptions.h"
#include "sk2client/prefs/GraphicsOptions.h"
#include "sk2client/prefs/GraphicsPreset.h"
#include "sk2client/prefs/OptionDisplay.h"
#include "sk2client/prefs/OptionRenderer.h"
#include "sk2client/prefs/PreferenceClient.h"
#include "sk2client/prefs/PreferenceLimits.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kor {

// The client's game-environment record as the preferences use it: where the settings store is.
struct SettingsContext {
    std::string name;       // appended to the store name ("Settings-<name>") when appendName
    std::string subFolder;  // the store's folder under the user root
    bool appendName = false;
};

// What the preferences act on. Nothing is owned; everything given must outlive the preferences.
// A null renderer applies nothing, a null display lets no graphics option change (and the options
// never load), a null client leaves audio, haptics, debug panels and held keys alone.
struct PreferenceServices {
    OptionRenderer* renderer = nullptr;
    // Told of every option change; null: the renderer.
    OptionPrograms* programs = nullptr;
    OptionDisplay* display = nullptr;
    PreferenceClient* client = nullptr;
    PreferenceLimits limits;  // of the device, probed before the preferences are built
};

// The client's preferences: every player setting as an option, persisted in the settings category
// "Config", with the option table by index that the script commands and the console use, the
// graphics presets and the client-options block sent to the game server. Built when the client
// starts the game (after the render context exists), loaded from the client tick, stored on
// request and when destroyed. Main thread only.
class Preferences {
public:
    static constexpr std::int32_t kOptionCount = 44;
    static constexpr std::int32_t kStoreVersion = 10;
    static constexpr std::size_t kClientOptionsSize = 58;
    // The key that, held while the preferences load, resets the resettable options (S).
    static constexpr std::int32_t kResetKey = 0x53;

    // LoadStored results.
    static constexpr std::int32_t kLoadWaiting = 0;
    static constexpr std::int32_t kLoaded = 1;
    static constexpr std::int32_t kLoadedWithoutVersion = 2;
    static constexpr std::int32_t kAlreadyLoaded = 3;

    // Opens the category (its entries load in the background; the store's completions, pumped by
    // the client tick, say when) and clamps this object's preset records to the device.
    Preferences(const SettingsContext& context, const PreferenceServices& services, bool resetToDefaults);
    // Stores first unless SetStoreOnDestroy(false); then closes the category.
    ~Preferences();
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    // One step of loading, meant for every tick: kLoadWaiting until the category is loaded and the
    // render context is usable; then loads every option once (every listener hears each option)
    // and returns kLoaded, or kLoadedWithoutVersion when the store held no "Version" (or 1);
    // kAlreadyLoaded afterwards.
    std::int32_t LoadStored();
    // Writes "Version" and every stored option; nothing before the options are loaded.
    void Store();

    // Sets the option of a table index (0..43; anything else is ignored). 16 also mirrors the roof
    // removal into its override, 17 with -1 copies it, 28 carries the vertical sync plus one.
    void SetOption(std::int32_t index, std::int32_t value);
    // Applies preset 1..7 (7 is power saving) and labels "AutoSetup" with it; other numbers are
    // ignored.
    void ApplyGraphicsPreset(std::int32_t preset);
    // Applies one preset record and its "CustomPlayerModelCount".
    void ApplyPresetRecord(const GraphicsPreset& record);
    // The 58-byte client-options block (the senders put its length in front).
    ByteBuffer WriteClientOptionsMessage() const;

    // The option of a table index; null outside 0..43.
    PreferenceOption* GetOption(std::int32_t index) const;
    // This object's record of preset 1..6, clamped to the device; null for other numbers.
    const GraphicsPreset* GetPresetRecord(std::int32_t preset) const;
    // 0 category loading, 1 category loaded, 2 options loaded.
    std::int32_t GetState() const { return m_state; }
    void SetStoreOnDestroy(bool store) { m_storeOnDestroy = store; }

    // The options. The client attaches its listeners to them and the automatic configuration sets
    // them and their lowering bounds directly.
    BasicOption<std::int32_t> autoSetup;  // the preset last applied (0 "Custom" .. 7 "Powersave")
    GraphicsOptions graphics;
    BasicOption<std::int32_t> customCursors;
    BasicOption<std::uint32_t> cursorScale;
    BasicOption<std::int32_t> removeRoof;
    BasicOption<std::int32_t> removeRoofOverride;  // never loaded or stored
    LanguageOption language;
    BasicOption<std::int32_t> richPresence;
    HapticFeedbackOption hapticFeedback;
    BasicOption<std::int32_t> customPlayerModelCount;
    BasicOption<std::int32_t> cutsceneSubtitles;
    VolumeOption volumeMainEffects;
    VolumeOption volumeBackgroundEffects;
    VolumeOption volumeSpeech;
    VolumeOption volumeMainMusic;
    VolumeOption volumeLoginMusic;
    VolumeOption volumeMaster;
    DiagnosticsOption diagnostics;
    BasicOption<std::int32_t> consoleKey;

private:
    std::array<PreferenceOption*, kOptionCount> m_options;
    OptionRenderer* m_renderer;
    OptionPrograms* m_programs;
    PreferenceClient* m_client;
    OptionDisplay* m_display;
    std::array<GraphicsPreset, 6> m_presets;
    bool m_resetToDefaults;
    bool m_storeOnDestroy = true;
    // Before m_settings: a store that cannot open reports ready while the group is being built.
    std::int32_t m_state = 0;
    SettingsGroup m_settings;
};

}  // namespace kor
