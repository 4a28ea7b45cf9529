// Graphics presets, the auto-configuration, window mode and the monitor. Every preset change is
// marked for resending to the game server; no preset sends the display message.
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "sk2client/commands/opcodes/SettingsSide.h"
#include "sk2client/prefs/PreferenceOption.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

// Lets scripts choose graphics presets, switch the window mode, and read monitor, auto-setup and
// GPU details. The work is done by the SettingsSide fetched from the script state; when it is
// missing, setters quietly go on and queries push fallback values, so scripts keep running. Preset
// changes go through ApplyPreset or ClearPreset, which also mark the options as changed.
// Fullscreen stores the size, changes the mode option and then enters full screen, undoing the
// mode on failure, while SetWindowMode refuses that mode and only leaves it.
constexpr std::int32_t kFullscreenMode = 3;
constexpr std::int32_t kWindowedMode = 2;

// The disk cache is no longer the client's to size: the old commands stay only to fail.
const ScriptError& DiskCacheCommand(Client&, ScriptState&)
{
    return game::MakeScriptError("%s is no longer supported", "_detail_diskcachesize");
}

// The preset number is fixed at registration, so these commands take nothing from the stack.
template <std::int32_t Preset>
const ScriptError& ApplyPreset(Client&, ScriptState& state)
{
    if (SettingsSide* settings = GetSettingsSide(state)) {
        settings->ApplyGraphicsPreset(Preset);
        // Comes after the preset has been applied, and is skipped when there are no settings to
        // change.
        settings->MarkOptionsChanged();
    }
    return game::kScriptContinue;
}

// Writes 0 straight into the preset option instead of applying a preset. GetPreset pushes the same
// 0 when the option is missing.
const ScriptError& ClearPreset(Client&, ScriptState& state)
{
    SettingsSide* settings = GetSettingsSide(state);
    // A non-null preset also proves that settings is non-null, which the call inside the block
    // relies on.
    if (PreferenceOption* preset = settings ? settings->GetPresetOption() : nullptr) {
        preset->SetValue(0);
        settings->MarkOptionsChanged();
    }
    return game::kScriptContinue;
}

const ScriptError& GetPreset(Client&, ScriptState& state)
{
    SettingsSide* settings = GetSettingsSide(state);
    const PreferenceOption* preset = settings ? settings->GetPresetOption() : nullptr;
    return PushIntResult(state, preset ? preset->GetValue() : 0);
}

// On failure the old mode comes back with its listeners run, so the window follows it again.
const ScriptError& Fullscreen(Client&, ScriptState& state)
{
    std::int32_t height = 0;
    std::int32_t width = 0;
    if (!PopInts(state, height, width))
        return StackFault();
    SettingsSide* settings = GetSettingsSide(state);
    PreferenceOption* mode = settings ? settings->GetWindowModeOption() : nullptr;
    if (!mode)
        return PushIntResult(state, 0);
    // The size has to be in place before the mode changes and EnterFullscreen runs.
    settings->SetFullscreenSize(width, height);
    // Read before the option is overwritten, since it is the only record of the mode to return to.
    const std::int32_t previous = mode->GetValue();
    mode->SetValue(kFullscreenMode);
    if (settings->EnterFullscreen())
        return PushIntResult(state, 1);
    settings->ForceWindowMode(previous);
    return PushIntResult(state, 0);
}

// Only writes the option; without settings or the option it does nothing.
const ScriptError& Windowed(Client&, ScriptState& state)
{
    SettingsSide* settings = GetSettingsSide(state);
    if (PreferenceOption* mode = settings ? settings->GetWindowModeOption() : nullptr)
        mode->SetValue(kWindowedMode);
    return game::kScriptContinue;
}

// Full screen is entered only through _detail_fullscreen, which knows the size.
const ScriptError& SetWindowMode(Client&, ScriptState& state)
{
    std::int32_t value = 0;
    if (!PopInt(state, value))
        return StackFault();
    SettingsSide* settings = GetSettingsSide(state);
    // The value is already popped, so a request for mode 3 is consumed and ignored.
    if (value == kFullscreenMode || !settings)
        return game::kScriptContinue;
    // Full screen is left before the new mode is written, and is left even if there is no mode
    // option to write.
    settings->LeaveFullscreen();
    if (PreferenceOption* mode = settings->GetWindowModeOption())
        mode->SetValue(value);
    return game::kScriptContinue;
}

// The actual full-screen state wins over the option: while full screen is on the answer is 3,
// whatever the option holds. With neither settings nor an option it is 0.
const ScriptError& GetWindowMode(Client&, ScriptState& state)
{
    SettingsSide* settings = GetSettingsSide(state);
    std::int32_t value = 0;
    if (settings && settings->IsFullscreen()) {
        value = kFullscreenMode;
    } else if (const PreferenceOption* mode = settings ? settings->GetWindowModeOption() : nullptr) {
        value = mode->GetValue();
    }
    return PushIntResult(state, value);
}

// The index selects nothing: every index of 0 or more reads the monitor nearest the window.
const ScriptError& GetMonitorSize(Client&, ScriptState& state)
{
    std::int32_t index = 0;
    // One value is popped and two are pushed, so one free slot is enough. The room test stands
    // first, so a full stack fails with the index still on it.
    if (state.m_intCount + 1 > ScriptState::kStackSize || !PopInt(state, index))
        return StackFault();
    SettingsSide* settings = GetSettingsSide(state);
    std::optional<std::pair<std::int32_t, std::int32_t>> size;
    if (index >= 0 && settings)
        size = settings->GetMonitorSize();
    // A negative index, missing settings or an unknown size all end as 0 and 0.
    PushInt(state, size ? size->first : 0);
    PushInt(state, size ? size->second : 0);
    return game::kScriptContinue;
}

// Pushes the same two constants, 1 and then -1, without consulting the settings.
const ScriptError& GetMonitorListInfo(Client&, ScriptState& state)
{
    if (state.m_intCount + 2 > ScriptState::kStackSize)
        return StackFault();
    PushInt(state, 1);
    PushInt(state, -1);
    return game::kScriptContinue;
}

const ScriptError& StartAutoSetup(Client&, ScriptState& state)
{
    SettingsSide* settings = GetSettingsSide(state);
    // Starts only from state 1; in any other state the command does nothing.
    if (settings && settings->GetAutoSetupState() == 1)
        settings->StartAutoSetup();
    return game::kScriptContinue;
}

const ScriptError& GetAutoSetupProgress(Client&, ScriptState& state)
{
    if (state.m_intCount + 2 > ScriptState::kStackSize)
        return StackFault();
    SettingsSide* settings = GetSettingsSide(state);
    // Without settings the script reads state 2 and progress 100.
    PushInt(state, settings ? settings->GetAutoSetupState() : 2);
    // Halves away from zero.
    PushInt(state, static_cast<std::int32_t>(std::lround(settings ? settings->GetAutoSetupProgress() : 100.0f)));
    return game::kScriptContinue;
}

// -1 stands for missing settings.
const ScriptError& GetGpuVendor(Client&, ScriptState& state)
{
    SettingsSide* settings = GetSettingsSide(state);
    return PushIntResult(state, settings ? settings->GetGpuVendor() : -1);
}

}  // namespace

void RegisterGraphicsPresetWindowDisplayCommands(CommandTable& table)
{
    // Five opcodes share the one failing handler, so scripts that still call them get its error.
    for (std::uint16_t opcode : {1064, 1838, 673, 2098, 138})
        Register(table, opcode, &DiskCacheCommand);
    Register(table, 5, &Fullscreen);
    Register(table, 511, &Windowed);
    Register(table, 218, &SetWindowMode);
    // Two opcodes give the same answer, so a change to GetWindowMode affects both.
    Register(table, 2222, &GetWindowMode);
    Register(table, 1478, &GetWindowMode);
    Register(table, 1291, &GetMonitorSize);
    Register(table, 1738, &GetMonitorListInfo);
    Register(table, 1704, &StartAutoSetup);
    Register(table, 1334, &GetAutoSetupProgress);
    // Presets 1 to 5 and 7 have a command, 6 has none; 0 is reached through ClearPreset.
    Register(table, 1774, &ApplyPreset<1>);
    Register(table, 1860, &ApplyPreset<2>);
    Register(table, 319, &ApplyPreset<3>);
    Register(table, 1328, &ApplyPreset<4>);
    Register(table, 2159, &ApplyPreset<5>);
    Register(table, 1382, &ApplyPreset<7>);
    Register(table, 1550, &ClearPreset);
    Register(table, 573, &GetPreset);
    Register(table, 1414, &GetGpuVendor);
}

}  // namespace kor::opcode
