// World map view and area commands: opening an area, zoom, panning and jumping, the view's centre
// and extent, the area definitions and the translation between world and map positions through the
// current area's rectangles. The view commands act on the map the open world-map view made (nothing
// changes and the empty view is read while none is open); the area lookups need only the area list.
#include "game/forgeline5/maps/WorldMapArea.h"
#include "game/forgeline5/maps/WorldMapAreaList.h"
#include "game/forgeline5/maps/WorldMapState.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;
using game::WorldMapArea;
using game::WorldMapCoord;
using game::WorldMapState;

// The map is looked up again by every command and the pointer is not kept between them, so a view
// opened or closed in between is noticed by the next command.
game::WorldMapState* WorldMapOf(ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return sides && sides->worldMap ? sides->worldMap() : nullptr;
}

const game::WorldMapAreaList* WorldMapAreasOf(ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return sides && sides->worldMapAreas ? sides->worldMapAreas() : nullptr;
}

// Null stands for both a missing area list and an unknown id, so callers give the same fallback
// answer in either case.
const WorldMapArea* WorldMapAreaById(ScriptState& state, std::int32_t id)
{
    const game::WorldMapAreaList* areas = WorldMapAreasOf(state);
    return areas ? areas->FindById(id) : nullptr;
}

// The packed coordinate's parts; -1 reads as level -1 at 0, 0.
WorldMapCoord UnpackWorldMapArgument(std::int32_t packed)
{
    return game::UnpackTileCoord(static_cast<std::uint32_t>(packed));
}

// Packs the level from bit 28, x from bit 14 and z from bit 0. Level 1 at 3200, 3200 gives
// 268435456 + 52428800 + 3200 = 320867456. Nothing is masked, so x and z must lie in 0 to 16383: a
// z of 16384 would set the lowest bit of x. The shifts are done unsigned so that a high or
// negative level does not shift a signed value.
std::int32_t PackWorldMapPosition(std::int32_t level, std::int32_t x, std::int32_t z)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(level) << 28 | static_cast<std::uint32_t>(x) << 14 |
                                     static_cast<std::uint32_t>(z));
}

// Leaves second on top of first. Each push is checked in turn, so with a single free slot the
// first value is already on the stack when the fault is returned.
const ScriptError& PushIntPair(ScriptState& state, std::int32_t first, std::int32_t second)
{
    if (!PushInt(state, first))
        return StackFault();
    return PushIntResult(state, second);
}

// The six commands of the three-dimensional map mode this client does not have.
template <const char* Name>
const ScriptError& WorldMapUnsupported(Client&, ScriptState&)
{
    // Returns the error without popping the command's arguments.
    return game::MakeScriptError("%s: unsupported in this client", Name);
}

// The names are arrays with their own identifiers because a string literal cannot be a template
// argument. Each one yields its own WorldMapUnsupported function, so the error can name the
// command the script used.
constexpr char kEnable3d[] = "worldmap_3dview_enable";
constexpr char kDisable3d[] = "worldmap_3dview_disable";
constexpr char kLodDistance3d[] = "worldmap_3dview_setloddistance";
constexpr char kLighting3d[] = "worldmap_3dview_setlighting";
constexpr char kCoordFine3d[] = "worldmap_3dview_getcoordfine";
constexpr char kCategoryPriority[] = "worldmap_setcategorypriority";

// Selects the area (a new one resets the view) and stores the focus; nothing before the area list
// has loaded.
void OpenWorldMapArea(ScriptState& state, std::int32_t area, std::int32_t x, std::int32_t z, bool flag)
{
    WorldMapState* map = WorldMapOf(state);
    // The area list is only tested for presence here and is not passed on. SelectArea gets the id
    // as the script gave it.
    if (map && WorldMapAreasOf(state))
        map->SelectArea(area, x, z, flag);
}

const ScriptError& AreaOpen(Client&, ScriptState& state)
{
    std::int32_t area = 0;
    if (!PopInt(state, area))
        return StackFault();
    // The command takes no position, so -1, -1 is passed as the focus.
    OpenWorldMapArea(state, area, -1, -1, false);
    return game::kScriptContinue;
}

// Opens the area with a focus taken from a packed coordinate. Only its x and y are passed on; the
// level is dropped. The two registered variants differ only in the flag given to SelectArea.
template <bool Flag>
const ScriptError& AreaOpenAt(Client&, ScriptState& state)
{
    std::int32_t c = 0;
    std::int32_t area = 0;
    if (!PopInts(state, c, area))
        return StackFault();
    const WorldMapCoord at = UnpackWorldMapArgument(c);
    OpenWorldMapArea(state, area, at.x, at.y, Flag);
    return game::kScriptContinue;
}

const ScriptError& ViewReset(Client&, ScriptState& state)
{
    if (WorldMapState* map = WorldMapOf(state))
        map->Reset(true);
    return game::kScriptContinue;
}

const ScriptError& ZoomSetPercent(Client&, ScriptState& state)
{
    std::int32_t percent = 0;
    if (!PopInt(state, percent))
        return StackFault();
    // The percentage is passed on as popped; this command sets no limits of its own.
    if (WorldMapState* map = WorldMapOf(state))
        map->SetZoomPercent(percent);
    return game::kScriptContinue;
}

// The target zoom read back as a percentage in single precision, in this order: a few of the whole
// percentages scripts set read back one lower (26 as 25), which scripts rely on.
std::int32_t WorldMapPercentSingle(float zoom)
{
    // Zoom 2 maps to 25 and zoom 16 to 200. Zoom 9 gives 7 / 14 * 175 + 25 = 112.5, which floor
    // turns into 112. Regrouping the steps or using double can change the rounding and with it the
    // whole number scripts see.
    const float percent = (zoom - 2.0f) / 14.0f * 175.0f + 25.0f;
    return static_cast<std::int32_t>(std::floor(percent));
}

const ScriptError& ZoomGetPercent(Client&, ScriptState& state)
{
    const WorldMapState* map = WorldMapOf(state);
    return PushIntResult(state, map ? WorldMapPercentSingle(map->targetZoom) : 0);
}

// The map position of a world coordinate through the current area's rectangles (the first whose
// level and world span hold it); none without an area or a rectangle.
std::optional<std::pair<std::int32_t, std::int32_t>> WorldToMapPosition(const WorldMapState& map, std::int32_t c)
{
    const WorldMapArea* area = map.GetSelectedArea();
    if (!area)
        return std::nullopt;
    const WorldMapCoord at = UnpackWorldMapArgument(c);
    return area->ToDisplay(at.level, at.x, at.y);
}

// Moves the view to a world coordinate by translating it to a map position through the selected
// area. The Jump variant also moves the centre at once; the other sets only the target.
template <bool Jump>
const ScriptError& PanToWorldCoord(Client&, ScriptState& state)
{
    std::int32_t c = 0;
    if (!PopInt(state, c))
        return StackFault();
    WorldMapState* map = WorldMapOf(state);
    // No map, no selected area and a coordinate outside the area's rectangles all end as an empty
    // position, and the view then stays as it was.
    const auto position = map ? WorldToMapPosition(*map, c) : std::nullopt;
    if (!position)
        return game::kScriptContinue;
    // Centres are stored relative to the map's origin: map position 3300 with originX 3072 becomes
    // 228. ViewCentre adds the origin back.
    map->targetCentreX = position->first - map->originX;
    map->targetCentreY = position->second - map->originY;
    if (Jump) {
        map->centreX = map->targetCentreX;
        map->centreY = map->targetCentreY;
        // Clamping comes after both coordinates are written, so it works on the new centre and not
        // on the old one.
        map->ClampScroll();
    }
    return game::kScriptContinue;
}

// Like PanToWorldCoord, but the argument already holds a map position. No area is consulted, so it
// works without a selected one and no position is turned down here. The level in the argument is
// ignored.
template <bool Jump>
const ScriptError& PanToMapCoord(Client&, ScriptState& state)
{
    std::int32_t c = 0;
    if (!PopInt(state, c))
        return StackFault();
    WorldMapState* map = WorldMapOf(state);
    if (!map)
        return game::kScriptContinue;
    const WorldMapCoord at = UnpackWorldMapArgument(c);
    map->targetCentreX = at.x - map->originX;
    map->targetCentreY = at.y - map->originY;
    if (Jump) {
        map->centreX = map->targetCentreX;
        map->centreY = map->targetCentreY;
        map->ClampScroll();
    }
    return game::kScriptContinue;
}

const ScriptError& VisibleExtent(Client&, ScriptState& state)
{
    const WorldMapState* map = WorldMapOf(state);
    return PushIntPair(state, map ? map->visibleWidth : 0, map ? map->visibleHeight : 0);
}

const ScriptError& ViewCentre(Client&, ScriptState& state)
{
    const WorldMapState* map = WorldMapOf(state);
    if (!map)
        return PushIntPair(state, 0, 0);
    // The stored centre is relative, so the origin is added to give a full map position, the
    // reverse of what the pan commands do.
    return PushIntPair(state, map->originX + map->centreX, map->originY + map->centreY);
}

const ScriptError& ViewCentreWorld(Client&, ScriptState& state)
{
    const WorldMapState* map = WorldMapOf(state);
    const WorldMapArea* area = map ? map->GetSelectedArea() : nullptr;
    // A null area covers both no map and no selected area, so map is only dereferenced when it
    // exists. The centre is made a full map position first, because TranslateCoord is given the
    // same kind of position here as in MapToWorld.
    const std::optional<WorldMapCoord> world =
        area ? area->TranslateCoord(map->originX + map->centreX, map->originY + map->centreY) : std::nullopt;
    return world ? PushIntPair(state, world->x, world->y) : PushIntPair(state, -1, -1);
}

// Uses the same translation as PanToWorldCoord but reports the result and leaves the view alone.
// Where panning does nothing, this answers -1, -1.
const ScriptError& WorldToMap(Client&, ScriptState& state)
{
    std::int32_t c = 0;
    if (!PopInt(state, c))
        return StackFault();
    const WorldMapState* map = WorldMapOf(state);
    const auto position = map ? WorldToMapPosition(*map, c) : std::nullopt;
    return position ? PushIntPair(state, position->first, position->second) : PushIntPair(state, -1, -1);
}

// The reverse of WorldToMap. The argument is a map position in the packing of a world coordinate;
// its level is not used, and the level of the translated coordinate is not returned.
const ScriptError& MapToWorld(Client&, ScriptState& state)
{
    std::int32_t c = 0;
    if (!PopInt(state, c))
        return StackFault();
    const WorldMapState* map = WorldMapOf(state);
    const WorldMapArea* area = map ? map->GetSelectedArea() : nullptr;
    const WorldMapCoord at = UnpackWorldMapArgument(c);
    const std::optional<WorldMapCoord> world = area ? area->TranslateCoord(at.x, at.y) : std::nullopt;
    return world ? PushIntPair(state, world->x, world->y) : PushIntPair(state, -1, -1);
}

const ScriptError& CurrentArea(Client&, ScriptState& state)
{
    const WorldMapState* map = WorldMapOf(state);
    const WorldMapArea* area = map ? map->GetSelectedArea() : nullptr;
    return PushIntResult(state, area ? area->GetId() : -1);
}

const ScriptError& IsLoaded(Client&, ScriptState& state)
{
    const WorldMapState* map = WorldMapOf(state);
    // The comparison and the && bind tighter than the conditional, so 1 needs both a map and
    // exactly 100 percent; 99 still reads as 0.
    return PushIntResult(state, map && map->GetLoadPercent() == 100 ? 1 : 0);
}

// Searches the whole area list and not the selected area, so the answer does not depend on an open
// view. Only x and y are given to the search, not the level.
const ScriptError& AreaAtWorldCoord(Client&, ScriptState& state)
{
    std::int32_t c = 0;
    if (!PopInt(state, c))
        return StackFault();
    const game::WorldMapAreaList* areas = WorldMapAreasOf(state);
    const WorldMapCoord at = UnpackWorldMapArgument(c);
    const WorldMapArea* area = areas ? areas->FindAt(at.x, at.y) : nullptr;
    return PushIntResult(state, area ? area->GetId() : -1);
}

// An area field by id, or the fixed answer for an id no area has.
const ScriptError& AreaName(Client&, ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    const WorldMapArea* area = WorldMapAreaById(state, id);
    return PushStringResult(state, area ? area->GetDisplayName() : std::string());
}

const ScriptError& AreaOriginCoord(Client&, ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    const WorldMapArea* area = WorldMapAreaById(state, id);
    return PushIntResult(state, area ? static_cast<std::int32_t>(game::PackTileCoord(area->GetDefaultPosition())) : 0);
}

const ScriptError& AreaSize(Client&, ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    const WorldMapArea* area = WorldMapAreaById(state, id);
    if (!area)
        return PushIntPair(state, 0, 0);
    return PushIntPair(state, area->GetDisplayBounds().width, area->GetDisplayBounds().height);
}

const ScriptError& AreaBounds(Client&, ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    // The four pushes below are not checked one by one, so the room is tested here. The id has
    // already been popped, so its slot counts as free: three further slots are enough.
    if (state.m_intCount + 4 > ScriptState::kStackSize)
        return StackFault();
    const WorldMapArea* area = WorldMapAreaById(state, id);
    const math::IntRect bounds = area ? area->GetDisplayBounds() : math::IntRect{};
    // The order is left edge, y + height, right edge, y. A rectangle at 10, 20 of width 30 and
    // height 40 gives 10, 60, 40, 20, with the plain y on top of the stack.
    PushInt(state, bounds.x);
    PushInt(state, bounds.y + bounds.height);
    PushInt(state, bounds.x + bounds.width);
    PushInt(state, bounds.y);
    return game::kScriptContinue;
}

const ScriptError& AreaDefaultZoom(Client&, ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    const WorldMapArea* area = WorldMapAreaById(state, id);
    return PushIntResult(state, area ? area->GetDefaultZoom() : -1);
}

// A listed area with a rectangle whose world span holds the position; the level is not tested.
const ScriptError& AreaContainsWorldCoord(Client&, ScriptState& state)
{
    std::int32_t id = 0;
    std::int32_t c = 0;
    // The id is on top of the stack with the coordinate beneath it. If the first pop fails, the
    // second is not tried.
    if (!PopInt(state, id) || !PopInt(state, c))
        return StackFault();
    const WorldMapArea* area = WorldMapAreaById(state, id);
    const WorldMapCoord at = UnpackWorldMapArgument(c);
    return PushIntResult(state, area && area->IsVisible() && area->ContainsSource(at.x, at.y) ? 1 : 0);
}

}  // namespace

// Lies outside the unnamed namespace because the element commands call it too. It takes an icon's
// position relative to the origin and returns a packed full one: x 228 with originX 3072 is packed
// as 3300. The sums must fit the 14 bits that PackWorldMapPosition gives each of them.
std::int32_t PackWorldMapElementCoord(const game::WorldMapState& map, std::int32_t level, std::int32_t x,
                                      std::int32_t z)
{
    return PackWorldMapPosition(level, x + map.originX, z + map.originY);
}

// Ties the view and area command numbers to their handlers. Where a handler is registered with
// both false and true, the two numbers run the same code and differ only in that constant.
void RegisterWorldMapViewAreaCommands(CommandTable& table)
{
    Register(table, 526, &WorldMapUnsupported<kEnable3d>);
    Register(table, 357, &WorldMapUnsupported<kDisable3d>);
    Register(table, 2224, &WorldMapUnsupported<kLodDistance3d>);
    Register(table, 187, &WorldMapUnsupported<kLighting3d>);
    Register(table, 639, &WorldMapUnsupported<kCoordFine3d>);
    Register(table, 662, &WorldMapUnsupported<kCategoryPriority>);
    Register(table, 2233, &AreaOpen);
    Register(table, 1492, &AreaOpenAt<false>);
    Register(table, 1065, &AreaOpenAt<true>);
    Register(table, 2068, &ViewReset);
    Register(table, 1482, &ZoomSetPercent);
    Register(table, 684, &ZoomGetPercent);
    Register(table, 1547, &PanToWorldCoord<false>);
    Register(table, 745, &PanToWorldCoord<true>);
    Register(table, 1784, &PanToMapCoord<false>);
    Register(table, 395, &PanToMapCoord<true>);
    Register(table, 925, &VisibleExtent);
    Register(table, 257, &ViewCentre);
    Register(table, 2137, &ViewCentreWorld);
    Register(table, 1367, &WorldToMap);
    Register(table, 1813, &MapToWorld);
    Register(table, 438, &CurrentArea);
    Register(table, 718, &IsLoaded);
    Register(table, 42, &AreaAtWorldCoord);
    Register(table, 342, &AreaName);
    Register(table, 1973, &AreaOriginCoord);
    Register(table, 3, &AreaSize);
    Register(table, 172, &AreaBounds);
    Register(table, 1488, &AreaDefaultZoom);
    Register(table, 330, &AreaContainsWorldCoord);
}

}  // namespace kor::opcode
