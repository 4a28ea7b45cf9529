/*
 * Owns the user's settings, loads them when the store is ready, writes them back, and offers them
 * by index, as presets and as a packed block of bytes. The settings callback moves m_state to 1,
 * and a successful LoadStored moves it to 2. Store does nothing before that, so unloaded defaults
 * cannot replace what the user saved. Changes by index and by preset go through the option
 * objects, which do their own clamping and notifying.
 */
#include "sk2client/prefs/Preferences.h"

#include "core/io/ByteWriter.h"
#include "core/log/Logger.h"
#include "heap/Assert.h"
#include "sk2client/prefs/src/OptionStyles.h"

#include <algorithm>
#include <limits>

// Sections: construction; loading and storing; the option table and presets; the client-options
// block.
namespace kor {
namespace {

namespace names = option_names;

constexpr int kInfoLevel = 6;
constexpr const char* kCategory = "Config";
// Store writes this key and LoadStored reads it back to decide which graphics settings are too old
// to keep.
constexpr const char* kVersionKey = "Version";

// Positions in m_options, counted from 0, that SetOption treats specially. Inserting an entry
// ahead of them in the table means raising these numbers too, or the special handling lands on a
// neighbouring option.
constexpr std::int32_t kRemoveRoofIndex = 16;
constexpr std::int32_t kRemoveRoofOverrideIndex = 17;
constexpr std::int32_t kVSyncIndex = 28;

}  // namespace

// ---- construction

Preferences::Preferences(const SettingsContext& context, const PreferenceServices& services, bool resetToDefaults)
    : autoSetup(&m_settings, "AutoSetup", 0, 7, 0, {names::kPreset}),
      graphics(&m_settings, services.renderer, services.display, services.limits),
      customCursors(&m_settings, "CustomCursors", 0, 1, 1, kAvailableToggle),
      cursorScale(&m_settings, "CursorScale", 0, 2, 0, {names::kCursorScale}),
      removeRoof(&m_settings, "RemoveRoof", 0, 3, 2, {names::kRoofRemoval}),
      removeRoofOverride(&m_settings, "RemoveRoof", 0, 3, 2, {names::kRoofRemoval}),
      language(&m_settings, "Language", 0, 3, 0, {names::kLanguage, false, true}),
      richPresence(&m_settings, "RichPresence", 0, 1, 1, kAvailableToggle),
      hapticFeedback(&m_settings, services.client),
      customPlayerModelCount(&m_settings, "CustomPlayerModelCount", 0, 3, 3, {names::kQuality, false, false, true}),
      cutsceneSubtitles(&m_settings, "CutsceneSubtitles", 0, 1, 1, kToggle),
      volumeMainEffects(&m_settings, "VolumeMainEffects", 1, services.client),
      volumeBackgroundEffects(&m_settings, "VolumeBackgroundEffects", 2, services.client),
      volumeSpeech(&m_settings, "VolumeSpeech", 5, services.client),
      volumeMainMusic(&m_settings, "VolumeMainMusic", 4, services.client),
      volumeLoginMusic(&m_settings, "VolumeLoginMusic", 3, services.client),
      volumeMaster(&m_settings, "VolumeMaster", 0, services.client),
      diagnostics(&m_settings, services.client),
      consoleKey(&m_settings, "ConsoleKey", 0, 1, 1, {names::kConsoleKey}),
      m_options{
          &graphics.ambientOcclusion,     &graphics.anisotropicFiltering, &graphics.antialiasingMode,
          &graphics.antialiasingQuality,  &graphics.bloom,                &graphics.brightness,
          &customCursors,                 &graphics.dof,                  &graphics.drawDistance,
          &graphics.groundBlending,       &graphics.groundDecor,          &graphics.interfaceScale,
          &graphics.lightingQuality,      &graphics.maxForegroundFps,     &graphics.maxBackgroundFps,
          &graphics.reflections,          &removeRoof,                    &removeRoofOverride,
          &graphics.gameRenderScale,      &graphics.shadows,              &graphics.shadowQuality,
          &graphics.texturing,            &volumeMainEffects,             &volumeMainMusic,
          &volumeBackgroundEffects,       &volumeSpeech,                  &volumeLoginMusic,
          &graphics.volumetricLighting,   &graphics.vsync,                &graphics.entityHighlights,
          &graphics.smoothClipFade,       &graphics.canopyCutout,         &diagnostics,
          &richPresence,                  &language,                      &hapticFeedback,
          &graphics.particleQuality,      &customPlayerModelCount,        &volumeMaster,
          &graphics.deviceCapOverrides,   &cutsceneSubtitles,             &consoleKey,
          &cursorScale,                   &graphics.animationQuality,
      },
      m_renderer(services.renderer),
      m_programs(services.programs ? services.programs : services.renderer),
      m_client(services.client),
      m_display(services.display),
      m_presets(kGraphicsPresets),
      m_resetToDefaults(resetToDefaults),
      m_settings(context.name, context.subFolder, kCategory, [this](SettingsGroup&) { m_state = 1; },
                 context.appendName)
{
    // A device that lacks a capability lowers the presets of this preferences object.
    for (GraphicsPreset& record : m_presets) {
        // The constructor of graphics has already applied the device limits, so the ranges used
        // here are the lowered ones.
        graphics.ClampPreset(record);
        // This option lives outside GraphicsOptions, so ClampPreset does not reach it.
        record.customPlayerModelCount = std::clamp(record.customPlayerModelCount, customPlayerModelCount.GetMin(),
                                                   customPlayerModelCount.GetMax());
    }
}

// Storing has to come before the group is closed. Even with m_storeOnDestroy set, nothing is
// written unless loading had finished.
Preferences::~Preferences()
{
    if (m_storeOnDestroy)
        Store();
    m_settings.Close();
}

// ---- loading and storing

std::int32_t Preferences::LoadStored()
{
    // Nothing has changed yet at this point, so the caller can simply try again. A store that is
    // not ready and a display without a usable context both give kLoadWaiting; only state 2 gives
    // kAlreadyLoaded.
    if (m_state != 1 || !m_display || !m_display->IsContextUsable())
        return m_state == 2 ? kAlreadyLoaded : kLoadWaiting;

    // A reset does not cover everything: options loaded with false below, such as the language,
    // the cursors and the volumes, keep their stored values.
    const bool reset = m_resetToDefaults || (m_client && m_client->IsKeyHeld(kResetKey));
    // This is the value that takes effect when the version is absent or unreadable; the text
    // "version 1" in the next call is only wording for the log.
    std::int32_t version = 1;
    if (std::optional<std::int64_t> stored = ReadStoredInteger(m_settings, kVersionKey, "version 1")) {
        // Saturating matters here: 4294967299 cut to 32 bits would be 3 and reset several graphics
        // options, while 2147483647 counts as newer than every version tested.
        version = static_cast<std::int32_t>(std::clamp<std::int64_t>(
            *stored, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    }
    if (version == 1)
        core::Logger::Get().Write(
            "Preferences: the store holds no settings version; settings added by later versions take their defaults",
            kInfoLevel);

    autoSetup.Load(reset);
    graphics.Load(reset, version);
    customCursors.Load(false);
    cursorScale.Load(false);
    removeRoof.Load(false);
    // Both options were given the key "RemoveRoof", but only removeRoof is loaded and stored. The
    // override starts as a copy of it, and storing it too would let an override replace the saved
    // choice.
    removeRoofOverride.WriteValueDirect(removeRoof.Get());
    richPresence.Load(false);
    language.Load(false);
    hapticFeedback.Load(false);
    customPlayerModelCount.Load(reset);
    cutsceneSubtitles.Load(reset);
    consoleKey.Load(reset);
    volumeMainEffects.Load(false);
    volumeBackgroundEffects.Load(false);
    volumeSpeech.Load(false);
    volumeMainMusic.Load(false);
    volumeLoginMusic.Load(false);
    volumeMaster.Load(false);
    diagnostics.Load(reset);
    // Set last, so a Store called by a listener while options are still loading writes nothing.
    m_state = 2;
    return version == 1 ? kLoadedWithoutVersion : kLoaded;
}

void Preferences::Store()
{
    if (m_state != 2)
        return;
    // This must be at least 10, the highest version GraphicsOptions::Load asks for, or the render
    // scale would fall back to its default at each load.
    m_settings.SetInt(kVersionKey, kStoreVersion);
    autoSetup.Store();
    graphics.Store();
    customCursors.Store();
    cursorScale.Store();
    removeRoof.Store();
    richPresence.Store();
    language.Store();
    hapticFeedback.Store();
    customPlayerModelCount.Store();
    cutsceneSubtitles.Store();
    consoleKey.Store();
    volumeMainEffects.Store();
    volumeBackgroundEffects.Store();
    volumeSpeech.Store();
    volumeMainMusic.Store();
    volumeLoginMusic.Store();
    volumeMaster.Store();
    diagnostics.Store();
}

// ---- the option table and presets

PreferenceOption* Preferences::GetOption(std::int32_t index) const
{
    // The casts let one comparison reject both ends, as -1 becomes 4294967295. autoSetup,
    // graphics.flickeringEffects and graphics.windowMode are not in the table, so no index yields
    // them.
    if (static_cast<std::uint32_t>(index) >= static_cast<std::uint32_t>(kOptionCount))
        return nullptr;
    return m_options[static_cast<std::size_t>(index)];
}

const GraphicsPreset* Preferences::GetPresetRecord(std::int32_t preset) const
{
    if (preset < kFirstRecordPreset || preset > kLastRecordPreset)
        return nullptr;
    // The pointer leads into this object's clamped copy of the presets and is valid only as long
    // as the object lives.
    return &m_presets[static_cast<std::size_t>(preset - kFirstRecordPreset)];
}

void Preferences::SetOption(std::int32_t index, std::int32_t value)
{
    // Tested first, so an index outside the table does not expire the program use times either.
    if (static_cast<std::uint32_t>(index) >= static_cast<std::uint32_t>(kOptionCount))
        return;
    // A changed setting may need other programs: let the shader manager's preload list forget
    // which ones were in use.
    if (m_programs)
        m_programs->ExpireProgramUseTimes();
    switch (index) {
    case kRemoveRoofIndex:
        // Changing the setting also writes the override, so an earlier override does not outlive
        // it.
        removeRoof.SetClamped(value);
        removeRoofOverride.WriteValueDirect(value);
        break;
    case kRemoveRoofOverrideIndex:
        // A value of -1 drops the override: with removeRoof at 2 this sets 2. Other values are
        // clamped to 0 to 3 and leave removeRoof, and with it the stored choice, alone.
        removeRoofOverride.SetClamped(value == -1 ? removeRoof.Get() : value);
        break;
    // Widening before the subtraction keeps the lowest 32-bit value from overflowing. Script value
    // 0 becomes -1 and 2 becomes 1; where the device limits put the minimum at 0, the -1 is
    // clamped to 0.
    case kVSyncIndex:
        // The script value is the swap interval plus one, so that 0 means adaptive.
        graphics.vsync.SetClamped(static_cast<std::int64_t>(value) - 1);
        break;
    default: m_options[static_cast<std::size_t>(index)]->SetValue(value); break;
    }
}

void Preferences::ApplyGraphicsPreset(std::int32_t preset)
{
    if (preset < kFirstRecordPreset || preset > kPowersavePreset)
        return;
    autoSetup.Set(preset, false);
    if (preset != kPowersavePreset) {
        // The dereference relies on each preset from kFirstRecordPreset up to kPowersavePreset,
        // that one excluded, having a record; GetPresetRecord gives null for others.
        ApplyPresetRecord(*GetPresetRecord(preset));
        return;
    }
    // Power saving uses the low preset as a ceiling, not as a target, so options the user has set
    // below it stay where they are.
    const GraphicsPreset& low = *GetPresetRecord(kLowPreset);
    graphics.ApplyPowersave(low);
    customPlayerModelCount.LowerTo(low.customPlayerModelCount);
    // A listener may have relabelled the preset meanwhile.
    autoSetup.Set(kPowersavePreset, false);
    // Unlike the lowering above, these three are set outright and may go up: a background limit of
    // 5 becomes 15.
    graphics.maxForegroundFps.Set(graphics.maxForegroundFps.GetDefault(), false);
    graphics.maxBackgroundFps.Set(15, false);
    graphics.vsync.Set(graphics.vsync.GetDefault(), false);
}

void Preferences::ApplyPresetRecord(const GraphicsPreset& record)
{
    graphics.ApplyPresetRecord(record);
    customPlayerModelCount.Set(record.customPlayerModelCount, false);
}

// ---- the client-options block
//
// offset size content (one byte each unless said; fixed bytes are constants)
//  0      1   38            1  1   1            2  1   0
//  3      1   AntialiasingQuality   4  Bloom    5  Brightness   6  5
//  7      1   DrawDistance  8  FlickeringEffects  9  1  10  GroundBlending  11  GroundDecor
// 12..14      2, 1, 2       15  ShadowQuality   16..18  3, 0, 2   19  RemoveRoof (not the override)
// 20..22      1, 1, 0       23  Texturing       24..26  1, 0, 1   27  WindowMode
// 28 Shadows  29 LightingQuality  30 AntialiasingMode  31 AmbientOcclusion  32 Reflections
// 33 VSync (-1 as 255)  34 AnisotropicFiltering  35 VolumetricLighting
// 36 2 MaxForegroundFps  38 2 MaxBackgroundFps  40 2 GameRenderScale  42 2 InterfaceScale
//        (unsigned 16-bit, big-endian)
// 44 CustomCursors  45 AutoSetup  46 4  47..50 0  51 1
// 52 VolumeMainEffects  53 VolumeBackgroundEffects  54 VolumeSpeech  55 VolumeMainMusic
// 56 VolumeLoginMusic  57 1

ByteBuffer Preferences::WriteClientOptionsMessage() const
{
    // Going through the unsigned type keeps the low bits of a negative value: -1 is 0xFFFFFFFF and
    // gives 255. VSync is written as the option holds it, without the one that script values add.
    const auto low8 = [](const PreferenceOption& option) {
        return static_cast<std::uint8_t>(static_cast<std::uint32_t>(option.GetValue()) & 0xFF);
    };
    // A frame limit of 300 is 0x012C and ends up as the bytes 1 and 44.
    const auto low16 = [](const PreferenceOption& option) {
        return static_cast<std::uint16_t>(static_cast<std::uint32_t>(option.GetValue()) & 0xFFFF);
    };
    const GraphicsOptions& g = graphics;
    // Bytes 0 to 35 of the layout. Position is the only thing that identifies a value, so an added
    // or dropped entry shifts all that follow, and two swapped entries would pass the size check
    // at the end.
    const std::uint8_t bytes[] = {
        38, 1, 0,
        low8(g.antialiasingQuality), low8(g.bloom), low8(g.brightness), 5,
        low8(g.drawDistance), low8(g.flickeringEffects), 1, low8(g.groundBlending), low8(g.groundDecor),
        2, 1, 2,
        low8(g.shadowQuality), 3, 0, 2,
        low8(removeRoof), 1, 1, 0,
        low8(g.texturing), 1, 0, 1,
        low8(g.windowMode), low8(g.shadows), low8(g.lightingQuality), low8(g.antialiasingMode),
        low8(g.ambientOcclusion), low8(g.reflections), low8(g.vsync), low8(g.anisotropicFiltering),
        low8(g.volumetricLighting),
    };
    // The writes come to 36 + 8 + 14 = 58 bytes, which kClientOptionsSize has to equal.
    io::ByteWriter writer = io::ByteWriter::Fixed(kClientOptionsSize);
    for (std::uint8_t byte : bytes)
        writer.WriteUInt8(byte);
    writer.WriteUInt16(low16(g.maxForegroundFps));
    writer.WriteUInt16(low16(g.maxBackgroundFps));
    writer.WriteUInt16(low16(g.gameRenderScale));
    writer.WriteUInt16(low16(g.interfaceScale));
    writer.WriteUInt8(low8(customCursors));
    writer.WriteUInt8(low8(autoSetup));
    writer.WriteUInt8(4);
    for (int i = 0; i < 4; ++i)
        writer.WriteUInt8(0);
    writer.WriteUInt8(1);
    // The block has no place for volumeMaster, so a change to that option does not show in it.
    writer.WriteUInt8(low8(volumeMainEffects));
    writer.WriteUInt8(low8(volumeBackgroundEffects));
    writer.WriteUInt8(low8(volumeSpeech));
    writer.WriteUInt8(low8(volumeMainMusic));
    writer.WriteUInt8(low8(volumeLoginMusic));
    writer.WriteUInt8(1);
    KOR_ASSERT(!writer.HasFailed() && writer.Position() == kClientOptionsSize, "client-options block is %zu bytes",
               writer.Position());
    return writer.ReleaseBuffer();
}

}  // namespace kor
