// The client option commands: the option table by id (0..43) through five generic commands, the
// shorthands that each serve one id, and "FlickeringEffects" beside the table.
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "sk2client/commands/opcodes/SettingsSide.h"
#include "sk2client/prefs/PreferenceOption.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace kor::opcode {

using game::ScriptError;
using game::ScriptState;

namespace {

// Script commands that read, test and change client options: arguments come off the script's
// integer stack, the option is reached through the settings side, and a result is pushed or the
// option changed. The rules sit in the generic commands. RunShorthand only arranges the stack so
// that a fixed id lies where the generic command expects it, so a change to a generic command also
// reaches its shorthands. The settings side is looked up anew on each call and may be absent;
// reads then give 0 and writes are dropped. RegisterClientOptionCommands ties the handlers to
// their opcodes.
constexpr std::int32_t kClientOptionCount = 44;
// CheckOptionValue and GetOptionValue shift this option by one between the script's number and the
// option's own.
constexpr std::int32_t kVSync = 28;
constexpr std::int32_t kDeviceCapOverrides = 39;
// CheckOptionValue answers with this for a value outside the range and also for an id without an
// option; a value that fits gives 1.
constexpr std::int32_t kOutOfRange = 3;

// Ids are tested unsigned: every negative id is out of range.
PreferenceOption* OptionOf(SettingsSide* settings, std::int32_t id)
{
    // The null test lets callers pass the result of GetSettingsSide straight in. As unsigned, -1
    // becomes 4294967295, so one comparison with 44 rejects both ends.
    if (!settings || static_cast<std::uint32_t>(id) >= static_cast<std::uint32_t>(kClientOptionCount))
        return nullptr;
    return settings->GetOption(id);
}

// Reads an option that another one depends on. An absent option counts as 0, which
// IsOptionAdjustable takes as switched off. The id is not tested here, so callers pass constants
// from inside the table.
std::int32_t ValueOf(SettingsSide& settings, std::int32_t id)
{
    const PreferenceOption* option = settings.GetOption(id);
    return option ? option->GetValue() : 0;
}

// A range with equal ends leaves a single value and so nothing to adjust: 0..0 is closed, 0..1 is
// open.
bool RangeIsOpen(const PreferenceOption& option)
{
    const OptionRange range = option.GetRange();
    return range.min != range.max;
}

// Decides whether a script may offer the option for change: by default its range must hold more
// than one value, and some ids depend on another option's current value instead or as well. The
// answer can therefore change after SetOptionValue on a different id. An id without an option
// gives false.
bool IsOptionAdjustable(SettingsSide& settings, std::int32_t id)
{
    PreferenceOption* option = OptionOf(&settings, id);
    if (!option)
        return false;
    switch (id) {
    case 0:
        return option->IsAdjustable();  // the renderer's capability decides
    // The quality in option 3 matters only while the mode in option 2 is not 0; its own range is
    // not looked at.
    case 3:
        return ValueOf(settings, 2) != 0;
    // Follows option 19 the way 3 follows 2: with shadows at 0, their quality cannot be adjusted.
    case 20:
        return ValueOf(settings, 19) != 0;
    // Needs both conditions: with option 19 at 0 the answer is false, however wide the option's
    // own range is.
    case 27:
        return RangeIsOpen(*option) && ValueOf(settings, 19) != 0;
    // These two are adjustable whenever the option exists, even if their range holds a single
    // value.
    case 30:
    case 31:
        return true;
    // Tied to option 8, which must be at least 1; a negative value there blocks it just as 0 does,
    // unlike the tests for non-zero above.
    case 7:
        return RangeIsOpen(*option) && ValueOf(settings, 8) >= 1;
    default:
        return RangeIsOpen(*option);
    }
}

// Needs no settings side, as it compares the id with the table's size alone: 43 gives 1, while 44
// and -1 give 0.
const ScriptError& IsValidOptionId(Client&, ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    // The pop above has just freed a slot, so this push has room and its result needs no test. The
    // other commands that pop before they push rely on the same.
    PushInt(state, static_cast<std::uint32_t>(id) < static_cast<std::uint32_t>(kClientOptionCount) ? 1 : 0);
    return game::kScriptContinue;
}

const ScriptError& IsOptionAdjustableCommand(Client&, ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    SettingsSide* settings = GetSettingsSide(state);
    // Without a settings side the answer is 0, the same as for an option that cannot be adjusted.
    PushInt(state, settings && IsOptionAdjustable(*settings, id) ? 1 : 0);
    return game::kScriptContinue;
}

// Tests a value against the option's range without storing it. The value is on top of the stack
// and the id below it.
const ScriptError& CheckOptionValue(Client&, ScriptState& state)
{
    std::int32_t value = 0;
    std::int32_t id = 0;
    if (!PopInts(state, value, id))
        return StackFault();
    const PreferenceOption* option = OptionOf(GetSettingsSide(state), id);
    // Starts as the failing answer, so a missing settings side, an unknown id and a value that
    // does not fit all end in the same result.
    std::int32_t result = kOutOfRange;
    if (option) {
        const OptionRange range = option->GetRange();
        if (id == kDeviceCapOverrides)
            value &= 0xff;  // a byte option: only the low byte is compared, which always fits
        else if (id == kVSync)
            value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) - 1u);
        // Both ends belong to the range: with 0..2, a 2 passes and a 3 does not.
        if (value >= range.min && value <= range.max)
            result = 1;
    }
    PushInt(state, result);
    return game::kScriptContinue;
}

// Pushes the current value, or 0 for an id without an option. A script that must tell that 0 from
// a real one can ask IsValidOptionId first.
const ScriptError& GetOptionValue(Client&, ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    const PreferenceOption* option = OptionOf(GetSettingsSide(state), id);
    std::int32_t value = option ? option->GetValue() : 0;
    // Undoes the shift made in CheckOptionValue, so a held 0 reads as 1. A missing option keeps
    // its plain 0.
    if (option && id == kVSync)
        value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) + 1u);
    PushInt(state, value);
    return game::kScriptContinue;
}

// Takes the same stack layout as CheckOptionValue, but an id outside the table is a script error
// here, not a result.
const ScriptError& SetOptionValue(Client&, ScriptState& state)
{
    std::int32_t value = 0;
    std::int32_t id = 0;
    if (!PopInts(state, value, id))
        return StackFault();
    // Tested before the settings side is fetched, so a bad id fails even when there are no
    // settings to change.
    if (static_cast<std::uint32_t>(id) >= static_cast<std::uint32_t>(kClientOptionCount))
        return game::MakeScriptError("%s: invalid option id provided (received %d)", "_clientoption_set", id);
    SettingsSide* settings = GetSettingsSide(state);
    // The arguments are already popped, so the script goes on with a balanced stack and the value
    // is dropped.
    if (!settings)
        return game::kScriptContinue;
    settings->SetOption(id, value);
    // After the new value is in place, so the display message carries it.
    if (!settings->IsGameWorldLoginActive())
        settings->SendDisplaySize();
    // Comes last and runs whether or not the display size was sent.
    settings->MarkOptionsChanged();
    return game::kScriptContinue;
}

// This option has its own accessor and no id, so the generic commands and the shorthands cannot
// reach it.
const ScriptError& GetFlickeringEffects(Client&, ScriptState& state)
{
    SettingsSide* settings = GetSettingsSide(state);
    const PreferenceOption* option = settings ? settings->GetFlickeringEffects() : nullptr;
    return PushIntResult(state, option ? option->GetValue() : 0);
}

// Writes straight to the option, so it sends no display size as SetOptionValue does.
const ScriptError& SetFlickeringEffects(Client&, ScriptState& state)
{
    std::int32_t value = 0;
    if (!PopInt(state, value))
        return StackFault();
    SettingsSide* settings = GetSettingsSide(state);
    PreferenceOption* option = settings ? settings->GetFlickeringEffects() : nullptr;
    // A non-null option also proves that settings is non-null, which the MarkOptionsChanged call
    // below relies on.
    if (!option)
        return game::kScriptContinue;
    option->SetValue(value);
    settings->MarkOptionsChanged();
    return game::kScriptContinue;
}

// Names the generic command a row runs. CheckValue and Set take a value from the script; the other
// two take nothing.
enum class Kind { IsAdjustable, CheckValue, Get, Set };

// One row binds an opcode to an option id and a kind. Ids may repeat, but each opcode needs a row
// of its own.
struct Shorthand {
    std::uint16_t opcode;
    std::int32_t id;
    Kind kind;
};

// Commands with two opcodes have a row for each.
constexpr std::array kShorthands = std::to_array<Shorthand>({
    {1221, 0, Kind::IsAdjustable},  // _clientoption_isadjustable_ambientocclusion
    {366, 0, Kind::CheckValue},  // _clientoption_checkvalue_ambientocclusion
    {91, 0, Kind::Get},  // _clientoption_get_ambientocclusion
    {1477, 0, Kind::Set},  // _clientoption_set_ambientocclusion
    {88, 1, Kind::IsAdjustable},  // _clientoption_isadjustable_anisotropicfiltering
    {2133, 1, Kind::CheckValue},  // _clientoption_checkvalue_anisotropicfiltering
    {971, 1, Kind::Get},  // _clientoption_get_anisotropicfiltering
    {363, 1, Kind::Set},  // _clientoption_set_anisotropicfiltering
    {779, 2, Kind::IsAdjustable},  // _clientoption_isadjustable_antialiasingmode
    {2226, 2, Kind::CheckValue},  // _clientoption_checkvalue_antialiasingmode
    {1036, 2, Kind::Get},  // _clientoption_get_antialiasingmode
    {675, 2, Kind::Set},  // _clientoption_set_antialiasingmode
    {1516, 3, Kind::IsAdjustable},  // _clientoption_isadjustable_antialiasingquality
    {1934, 3, Kind::CheckValue},  // _clientoption_checkvalue_antialiasingquality
    {1386, 3, Kind::Get},  // _clientoption_get_antialiasingquality
    {872, 3, Kind::Set},  // _clientoption_set_antialiasingquality
    {766, 4, Kind::IsAdjustable},  // _clientoption_isadjustable_bloom
    {1947, 4, Kind::CheckValue},  // _clientoption_checkvalue_bloom
    {1390, 4, Kind::Get},  // _clientoption_get_bloom
    {1659, 4, Kind::Set},  // _clientoption_set_bloom
    {960, 5, Kind::Get},  // _clientoption_get_brightness
    {373, 5, Kind::Set},  // _clientoption_set_brightness
    {2160, 6, Kind::Get},  // _clientoption_get_customcursors
    {892, 6, Kind::Set},  // _clientoption_set_customcursors
    {782, 7, Kind::IsAdjustable},  // _clientoption_isadjustable_dof
    {194, 7, Kind::CheckValue},  // _clientoption_checkvalue_dof
    {1238, 7, Kind::Get},  // _clientoption_get_dof
    {2105, 7, Kind::Set},  // _clientoption_set_dof
    {946, 8, Kind::Get},  // _clientoption_get_drawdistance
    {1538, 8, Kind::Set},  // _clientoption_set_drawdistance
    {632, 9, Kind::IsAdjustable},  // _clientoption_isadjustable_groundblending
    {114, 9, Kind::CheckValue},  // _clientoption_checkvalue_groundblending
    {665, 9, Kind::Get},  // _clientoption_get_groundblending
    {95, 9, Kind::Set},  // _clientoption_set_groundblending
    {2187, 10, Kind::IsAdjustable},  // _clientoption_isadjustable_grounddecor
    {243, 10, Kind::CheckValue},  // _clientoption_checkvalue_grounddecor
    {131, 10, Kind::Get},  // _clientoption_get_grounddecor
    {349, 10, Kind::Set},  // _clientoption_set_grounddecor
    {1335, 11, Kind::IsAdjustable},  // _clientoption_isadjustable_interfacescale
    {2069, 11, Kind::CheckValue},  // _clientoption_checkvalue_interfacescale
    {1373, 11, Kind::Get},  // _clientoption_get_interfacescale
    {2155, 11, Kind::Set},  // _clientoption_set_interfacescale
    {1763, 12, Kind::IsAdjustable},  // _clientoption_isadjustable_lightingquality
    {534, 12, Kind::CheckValue},  // _clientoption_checkvalue_lightingquality
    {881, 12, Kind::Get},  // _clientoption_get_lightingquality
    {871, 12, Kind::Set},  // _clientoption_set_lightingquality
    {1701, 13, Kind::IsAdjustable},  // _clientoption_isadjustable_maxforegroundfps
    {877, 13, Kind::CheckValue},  // _clientoption_checkvalue_maxforegroundfps
    {2001, 13, Kind::Get},  // _clientoption_get_maxforegroundfps
    {1985, 13, Kind::Set},  // _clientoption_set_maxforegroundfps
    {20, 14, Kind::IsAdjustable},  // _clientoption_isadjustable_maxbackgroundfps
    {1088, 14, Kind::CheckValue},  // _clientoption_checkvalue_maxbackgroundfps
    {899, 14, Kind::Get},  // _clientoption_get_maxbackgroundfps
    {1749, 14, Kind::Set},  // _clientoption_set_maxbackgroundfps
    {2120, 15, Kind::IsAdjustable},  // _clientoption_isadjustable_reflections
    {693, 15, Kind::CheckValue},  // _clientoption_checkvalue_reflections
    {488, 15, Kind::Get},  // _clientoption_get_reflections
    {1474, 15, Kind::Set},  // _clientoption_set_reflections
    {1023, 16, Kind::Get},  // _clientoption_get_removeroof
    {1104, 16, Kind::Set},  // _clientoption_set_removeroof
    {1802, 17, Kind::Set},  // _clientoption_set_removeroofcurrent
    {1718, 18, Kind::IsAdjustable},  // _clientoption_isadjustable_gamerenderscale
    {25, 18, Kind::CheckValue},  // _clientoption_checkvalue_gamerenderscale
    {1560, 18, Kind::Get},  // _clientoption_get_gamerenderscale
    {575, 18, Kind::Set},  // _clientoption_set_gamerenderscale
    {105, 19, Kind::IsAdjustable},  // _clientoption_isadjustable_shadows
    {627, 19, Kind::IsAdjustable},  // _clientoption_isadjustable_shadows
    {1741, 19, Kind::CheckValue},  // _clientoption_checkvalue_shadows
    {515, 19, Kind::CheckValue},  // _clientoption_checkvalue_shadows
    {28, 19, Kind::Get},  // _clientoption_get_shadows
    {747, 19, Kind::Get},  // _clientoption_get_shadows
    {1327, 19, Kind::Set},  // _clientoption_set_shadows
    {1640, 19, Kind::Set},  // _clientoption_set_shadows
    {1026, 20, Kind::IsAdjustable},  // _clientoption_isadjustable_shadowquality
    {2144, 20, Kind::CheckValue},  // _clientoption_checkvalue_shadowquality
    {1657, 20, Kind::Get},  // _clientoption_get_shadowquality
    {368, 20, Kind::Set},  // _clientoption_set_shadowquality
    {569, 21, Kind::IsAdjustable},  // _clientoption_isadjustable_texturing
    {228, 21, Kind::CheckValue},  // _clientoption_checkvalue_texturing
    {1426, 21, Kind::Get},  // _clientoption_get_texturing
    {1146, 21, Kind::Set},  // _clientoption_set_texturing
    {1602, 22, Kind::Get},  // _clientoption_get_volumemaineffects
    {1381, 22, Kind::Set},  // _clientoption_set_volumemaineffects
    {405, 23, Kind::Get},  // _clientoption_get_volumemainmusic
    {248, 23, Kind::Set},  // _clientoption_set_volumemainmusic
    {220, 24, Kind::Get},  // _clientoption_get_volumebackgroundeffects
    {830, 24, Kind::Set},  // _clientoption_set_volumebackgroundeffects
    {348, 25, Kind::Get},  // _clientoption_get_volumespeech
    {1465, 25, Kind::Set},  // _clientoption_set_volumespeech
    {1384, 26, Kind::Get},  // _clientoption_get_volumeloginmusic
    {995, 26, Kind::Set},  // _clientoption_set_volumeloginmusic
    {741, 27, Kind::IsAdjustable},  // _clientoption_isadjustable_volumetriclighting
    {649, 27, Kind::CheckValue},  // _clientoption_checkvalue_volumetriclighting
    {1653, 27, Kind::Get},  // _clientoption_get_volumetriclighting
    {71, 27, Kind::Set},  // _clientoption_set_volumetriclighting
    {1316, 28, Kind::IsAdjustable},  // _clientoption_isadjustable_vsync
    {156, 28, Kind::CheckValue},  // _clientoption_checkvalue_vsync
    {600, 28, Kind::Get},  // _clientoption_get_vsync
    {924, 28, Kind::Set},  // _clientoption_set_vsync
});

// Maps a kind to its generic command. Set leaves the switch and uses the final return, so every
// path returns a handler.
constexpr CommandHandler GenericOf(Kind kind)
{
    switch (kind) {
    case Kind::IsAdjustable:
        return &IsOptionAdjustableCommand;
    case Kind::CheckValue:
        return &CheckOptionValue;
    case Kind::Get:
        return &GetOptionValue;
    case Kind::Set:
        break;
    }
    return &SetOptionValue;
}

// A shorthand puts its id under the value (the two-argument kinds) or onto the stack, then runs
// the generic command of its kind.
template <std::size_t Row>
const ScriptError& RunShorthand(Client& client, ScriptState& state)
{
    // Being a compile-time constant, the row lets if constexpr keep just the branch its kind
    // needs.
    constexpr Shorthand row = kShorthands[Row];
    if constexpr (row.kind == Kind::CheckValue || row.kind == Kind::Set) {
        std::int32_t value = 0;
        // One value becomes two, so a free slot is needed. Testing for it before the pop leaves a
        // full stack untouched and means the two pushes below cannot run out of room.
        if (state.m_intCount >= ScriptState::kStackSize || !PopInt(state, value))
            return StackFault();
        // The order matters, because the generic command pops the value first and then the id. For
        // opcode 924 with 1 on top, the stack becomes 28, 1, and SetOptionValue reads value 1 and
        // id 28.
        PushInt(state, row.id);
        PushInt(state, value);
    } else if (!PushInt(state, row.id)) {
        return StackFault();
    }
    // The generic command pops the id pushed here, so the script sees only its own argument taken
    // and the result, if there is one.
    return GenericOf(row.kind)(client, state);
}

// A handler receives only the client and the script state, so the row has to be a template
// argument. The fold makes one RunShorthand per row and registers them in table order.
template <std::size_t... Rows>
void RegisterShorthands(CommandTable& table, std::index_sequence<Rows...>)
{
    (Register(table, kShorthands[Rows].opcode, &RunShorthand<Rows>), ...);
}

}  // namespace

void RegisterClientOptionCommands(CommandTable& table)
{
    Register(table, 1544, &IsValidOptionId);
    Register(table, 1406, &IsOptionAdjustableCommand);
    Register(table, 1631, &CheckOptionValue);
    Register(table, 1153, &GetOptionValue);
    Register(table, 1873, &SetOptionValue);
    Register(table, 1735, &GetFlickeringEffects);
    Register(table, 1355, &SetFlickeringEffects);
    // The index sequence takes its length from the table, so a new row in kShorthands is
    // registered without a change here.
    RegisterShorthands(table, std::make_index_sequence<kShorthands.size()>());
}

}  // namespace kor::opcode
