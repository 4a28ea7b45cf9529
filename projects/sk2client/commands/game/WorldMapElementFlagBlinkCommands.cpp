// World map element, flag and blink commands: the switches per element id, category, text size and
// element type, the view's option flag, the walk over the elements whose condition holds, the
// nearest element of an id, and blinking by element id or category. Without an open map the
// setters change nothing and the readers answer 0 (-1 for the element walks).
#include "game/forgeline5/maps/WorldMapState.h"
#include "game/forgeline5/maps/WorldMapTypes.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

#include <cstdint>
#include <limits>

namespace kor::opcode {
// Named apart: the families share unity batches.
namespace worldmap_elements {
namespace {

using game::ScriptError;
using game::ScriptState;
using game::WorldMapState;

// The lookup goes through an optional callable, so null comes back when the state has no sides,
// when the callable is not set, or when it answers null itself. The commands below pop and check
// their arguments before they act on the result, which keeps the script stack the same with or
// without a map.
game::WorldMapState* ElementMapOf(ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return sides && sides->worldMap ? sides->worldMap() : nullptr;
}

// Shared by the setter and the getter, which pass their own command name for %s. The range in the
// text is written by hand while the checks use WorldMapState::kTextSizes, so both have to change
// together.
constexpr char kTextSizeError[] = "%s: Tried to reference an unsupported text size (%d), expected 0, 1 or 2";

const ScriptError& SetTextSizeFlag(Client&, ScriptState& state)
{
    std::int32_t on = 0;
    std::int32_t size = 0;
    if (!PopInts(state, on, size))
        return StackFault();
    // The range is tested before the map is looked up, so a bad size is a script error even while
    // no map is open.
    if (size < 0 || size >= WorldMapState::kTextSizes)
        return game::MakeScriptError(kTextSizeError, "worldmap_disabletextsize", size);
    // Exactly 1 disables the size. Any other value, such as 0, 2 or -1, passes false and enables
    // it again.
    if (WorldMapState* map = ElementMapOf(state))
        map->SetTextSizeDisabled(size, on == 1);
    return game::kScriptContinue;
}

const ScriptError& GetTextSizeFlag(Client&, ScriptState& state)
{
    std::int32_t size = 0;
    if (!PopInt(state, size))
        return StackFault();
    if (size < 0 || size >= WorldMapState::kTextSizes)
        return game::MakeScriptError(kTextSizeError, "worldmap_getdisabletextsize", size);
    const WorldMapState* map = ElementMapOf(state);
    return PushIntResult(state, map && map->IsTextSizeDisabled(size) ? 1 : 0);
}

const ScriptError& SetTypeFlag(Client&, ScriptState& state)
{
    std::int32_t on = 0;
    std::int32_t type = 0;
    if (!PopInts(state, on, type))
        return StackFault();
    // Valid types run from 0 to kTypes - 1; kTypes itself is already refused.
    if (type < 0 || type >= WorldMapState::kTypes)
        return game::MakeScriptError("%s: Tried to enable/disable unsupported type (%d)", "worldmap_disabletype", type);
    if (WorldMapState* map = ElementMapOf(state))
        map->SetTypeDisabled(type, on == 1);
    return game::kScriptContinue;
}

const ScriptError& GetTypeFlag(Client&, ScriptState& state)
{
    std::int32_t type = 0;
    if (!PopInt(state, type))
        return StackFault();
    if (type < 0 || type >= WorldMapState::kTypes)
        return game::MakeScriptError("%s: Tried to reference an unsupported type (%d)", "worldmap_getdisabletype",
                                     type);
    const WorldMapState* map = ElementMapOf(state);
    return PushIntResult(state, map && map->IsTypeDisabled(type) ? 1 : 0);
}

// A setter of one keyed flag (element id or category): pops on, then the key.
template <void (WorldMapState::*Set)(std::int32_t, bool)>
const ScriptError& SetKeyedFlag(Client&, ScriptState& state)
{
    std::int32_t on = 0;
    std::int32_t key = 0;
    if (!PopInts(state, on, key))
        return StackFault();
    // Unlike text sizes and types, the key has no range check here: ids and categories reach the
    // map just as popped, negative ones included.
    if (WorldMapState* map = ElementMapOf(state))
        (map->*Set)(key, on == 1);
    return game::kScriptContinue;
}

// The reader that matches SetKeyedFlag. The member function is a template argument, so every use
// becomes a plain function of the command signature that can be registered by address, with
// nothing to carry at run time.
template <bool (WorldMapState::*Get)(std::int32_t) const>
const ScriptError& GetKeyedFlag(Client&, ScriptState& state)
{
    std::int32_t key = 0;
    if (!PopInt(state, key))
        return StackFault();
    const WorldMapState* map = ElementMapOf(state);
    return PushIntResult(state, map && (map->*Get)(key) ? 1 : 0);
}

const ScriptError& SetOptionFlag(Client&, ScriptState& state)
{
    std::int32_t on = 0;
    if (!PopInt(state, on))
        return StackFault();
    if (WorldMapState* map = ElementMapOf(state))
        map->SetScriptFlag(on == 1);
    return game::kScriptContinue;
}

const ScriptError& GetOptionFlag(Client&, ScriptState& state)
{
    const WorldMapState* map = ElementMapOf(state);
    return PushIntResult(state, map && map->GetScriptFlag() ? 1 : 0);
}

// The next element whose condition holds: its id and packed world coordinate; -1, -1 at the end.
template <bool First>
const ScriptError& NextActiveElement(Client&, ScriptState& state)
{
    // Room for both results is tested up front because the pushes below ignore their outcome. With
    // one slot left, count + 2 exceeds the size and the command faults before the walk has moved.
    if (state.m_intCount + 2 > ScriptState::kStackSize)
        return StackFault();
    WorldMapState* map = ElementMapOf(state);
    if (!map) {
        PushInt(state, -1);
        PushInt(state, -1);
        return game::kScriptContinue;
    }
    // The walk's position lives in the map, not in the script. The First variant rewinds it and
    // the other one continues, so a script that starts a second walk inside a first one also moves
    // the first.
    if (First)
        map->ResetListing();
    const game::WorldMapIcon& icon = map->NextListedElement();
    // The end of the walk is a record with a negative level, not a null pointer, so the level has
    // to be tested before the other fields are used.
    if (icon.level < 0) {
        PushInt(state, -1);
        PushInt(state, -1);
        return game::kScriptContinue;
    }
    PushInt(state, icon.elementId);
    // Icon positions are relative to the map's origin; the helper adds the origin back before
    // packing. The coordinate is pushed last and so lies on top of the id.
    PushInt(state, PackWorldMapElementCoord(*map, icon.level, icon.x, icon.y));
    return game::kScriptContinue;
}

// The element of the id nearest to c (squared distance, the first of equal ones) once the map has
// loaded; -1 when there is none.
const ScriptError& NearestElement(Client&, ScriptState& state)
{
    std::int32_t c = 0;
    std::int32_t id = 0;
    if (!PopInts(state, c, id))
        return StackFault();
    const WorldMapState* map = ElementMapOf(state);
    // The icons are read only in the loaded stage; in an earlier stage the answer is -1 even if
    // some icons are already listed.
    if (!map || map->GetLoadStage() != WorldMapState::kLoadedStage || map->elementIcons.empty())
        return PushIntResult(state, -1);
    const game::WorldMapCoord at = game::UnpackTileCoord(static_cast<std::uint32_t>(c));
    // Brings the position into the icons' frame, relative to the origin: with originX 3072, an x
    // of 3200 becomes 128. Widening comes before the subtraction, so the differences and their
    // squares are all computed in 64 bits. The level of c is not used, so an element on another
    // level can be the nearest.
    const std::int64_t px = std::int64_t{at.x} - map->originX;
    const std::int64_t pz = std::int64_t{at.y} - map->originY;
    const game::WorldMapIcon* best = nullptr;
    std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
    for (const game::WorldMapIcon& icon : map->elementIcons) {
        if (icon.elementId != id)
            continue;
        const std::int64_t dx = px - icon.x;
        const std::int64_t dz = pz - icon.y;
        const std::int64_t d = dx * dx + dz * dz;
        // The strict comparison keeps the earlier of two equal elements: for squared distances 25,
        // 9, 9 the second icon wins and the third does not replace it. best points into
        // elementIcons, which must not change before the result is packed.
        if (!best || d < bestDistance) {
            best = &icon;
            bestDistance = d;
        }
    }
    return PushIntResult(state, best ? PackWorldMapElementCoord(*map, best->level, best->x, best->y) : -1);
}

// Serves both element ids and categories, with Start choosing which. The key is popped even when
// no map is open.
template <void (WorldMapState::*Start)(std::int32_t)>
const ScriptError& StartBlink(Client&, ScriptState& state)
{
    std::int32_t key = 0;
    if (!PopInt(state, key))
        return StackFault();
    if (WorldMapState* map = ElementMapOf(state))
        (map->*Start)(key);
    return game::kScriptContinue;
}

// A blink setting from the stack (Fixed < 0) or its default.
template <void (WorldMapState::*Set)(std::int32_t), std::int32_t Fixed>
const ScriptError& SetBlinkSetting(Client&, ScriptState& state)
{
    std::int32_t value = Fixed;
    // Fixed is known at compile time, so the variant with a default never touches the stack. A
    // default must therefore not be negative, or its command would start to pop an argument.
    if (Fixed < 0 && !PopInt(state, value))
        return StackFault();
    if (WorldMapState* map = ElementMapOf(state))
        (map->*Set)(value);
    return game::kScriptContinue;
}

const ScriptError& SetBlinkRepeat(Client&, ScriptState& state)
{
    std::int32_t on = 0;
    if (!PopInt(state, on))
        return StackFault();
    // As with the flags above, only 1 turns repeating on; any other value turns it off.
    if (WorldMapState* map = ElementMapOf(state))
        map->SetFlashForever(on == 1);
    return game::kScriptContinue;
}

const ScriptError& ClearBlinks(Client&, ScriptState& state)
{
    if (WorldMapState* map = ElementMapOf(state))
        map->ClearFlashing();
    return game::kScriptContinue;
}

}  // namespace
}  // namespace worldmap_elements

// Ties each command number to its handler. Commands that differ only in the member they call or in
// a constant share one template, so a change to a template reaches all the numbers registered with
// it.
void RegisterWorldMapElementFlagBlinkCommands(CommandTable& table)
{
    using namespace worldmap_elements;
    Register(table, 197, &SetTextSizeFlag);
    Register(table, 490, &GetTextSizeFlag);
    Register(table, 756, &SetTypeFlag);
    Register(table, 2194, &GetTypeFlag);
    Register(table, 87, &SetKeyedFlag<&WorldMapState::SetElementDisabled>);
    Register(table, 383, &GetKeyedFlag<&WorldMapState::IsElementDisabled>);
    Register(table, 1468, &SetKeyedFlag<&WorldMapState::SetCategoryDisabled>);
    Register(table, 1167, &GetKeyedFlag<&WorldMapState::IsCategoryDisabled>);
    Register(table, 1450, &SetOptionFlag);
    Register(table, 790, &GetOptionFlag);
    // A pair: the first number starts the walk, the second fetches the following element until -1,
    // -1 comes back.
    Register(table, 1918, &NextActiveElement<true>);
    Register(table, 1575, &NextActiveElement<false>);
    Register(table, 1911, &NearestElement);
    Register(table, 47, &StartBlink<&WorldMapState::FlashElement>);
    Register(table, 840, &StartBlink<&WorldMapState::FlashCategory>);
    // Each setting has two numbers: one takes its value from the stack (-1), the other applies the
    // map's default and takes no argument.
    Register(table, 1881, &SetBlinkSetting<&WorldMapState::SetFlashCount, -1>);
    Register(table, 1483, &SetBlinkSetting<&WorldMapState::SetFlashCount, WorldMapState::kDefaultFlashCount>);
    Register(table, 689, &SetBlinkSetting<&WorldMapState::SetFlashPeriod, -1>);
    Register(table, 1830, &SetBlinkSetting<&WorldMapState::SetFlashPeriod, WorldMapState::kDefaultFlashPeriod>);
    Register(table, 283, &SetBlinkRepeat);
    Register(table, 1249, &ClearBlinks);
}

}  // namespace kor::opcode
