// Script subject commands: finding the subject location and the subject item pile of a script, and
// reading the subject character, location and pile: names, heights, the pile's place and entries,
// and an entry's ground option sent as if chosen from the mini menu. A slot that is empty or holds
// an entity of another kind reads as the command's empty result (0, -1 or "").
#include "game/forgeline5/entities/Entity.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "sk2client/commands/opcodes/SubjectSide.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kor::opcode {
namespace script_subject {
namespace {

using game::EntityKind;
using game::ScriptError;
using game::ScriptState;

// Only an execution context carries the subject slots. Any other kind of state gives null here,
// which callers treat like an empty slot.
ScriptRunner::ExecutionContext* SubjectContext(ScriptState& state)
{
    return dynamic_cast<ScriptRunner::ExecutionContext*>(&state);
}

// Null when the state has no command sides or these have no subject side. Commands test it along
// with their subject before they ask anything of the world.
SubjectSide* Subjects(ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return sides ? sides->subjects : nullptr;
}

// An empty pointer is of no kind. The entity reports its kind as an 8-bit number, hence the cast
// of the enum before comparing.
bool IsKind(const shared_ptr<game::Entity>& entity, EntityKind kind)
{
    return entity && entity->GetKind() == static_cast<std::int8_t>(kind);
}

// The subject slots when they hold an entity of the kind; null otherwise.
game::Entity* SubjectPile(ScriptState& state)
{
    // The pointer is borrowed from the context's slot, which keeps the entity alive. It must not
    // be used after the slot is given another pile.
    ScriptRunner::ExecutionContext* context = SubjectContext(state);
    return context && IsKind(context->m_subjectGroundItem, EntityKind::GroundItemPile) ? context->m_subjectGroundItem.Get()
                                                                                       : nullptr;
}

game::Entity* SubjectLocation(ScriptState& state)
{
    ScriptRunner::ExecutionContext* context = SubjectContext(state);
    return context && IsLocation(context->m_subjectScenery.Get()) ? context->m_subjectScenery.Get() : nullptr;
}

// The character slot is shared by NPCs and players, so the caller names the kind it can handle and
// gets null for the other one.
game::Entity* SubjectCharacter(ScriptState& state, EntityKind kind)
{
    ScriptRunner::ExecutionContext* context = SubjectContext(state);
    return context && IsKind(context->m_subject, kind) ? context->m_subject.Get() : nullptr;
}

// The subject pile's entries; empty without a pile or a world.
std::vector<PileEntryView> SubjectPileEntries(ScriptState& state)
{
    // The list is asked for anew on each call and not kept, so an index a script read earlier may
    // meet a different entry later on.
    SubjectSide* side = Subjects(state);
    game::Entity* pile = SubjectPile(state);
    return side && pile ? side->PileEntries(*pile) : std::vector<PileEntryView>{};
}

// The entry at index when it is one; none otherwise.
std::optional<PileEntryView> PileEntryAt(ScriptState& state, std::int32_t index)
{
    const std::vector<PileEntryView> entries = SubjectPileEntries(state);
    // With three entries the indexes 0 to 2 pass, while -1 and 3 give none. The entry is returned
    // by value because the list dies with this function.
    if (index < 0 || static_cast<std::size_t>(index) >= entries.size())
        return std::nullopt;
    return entries[static_cast<std::size_t>(index)];
}

// ---- Finding ------------------------------------------------------------------------------------

const ScriptError& FindLocation(Client&, ScriptState& state)
{
    std::int32_t locationId = 0;
    std::int32_t coordinate = 0;
    if (!PopInts(state, locationId, coordinate))
        return StackFault();
    SubjectSide* side = Subjects(state);
    ScriptRunner::ExecutionContext* context = SubjectContext(state);
    const std::optional<TileCoordinate> tile = UnpackTileCoordinate(coordinate);
    // An unknown coordinate, a missing side or a missing context all end in an empty location, the
    // same as a search that finds nothing.
    shared_ptr<game::Entity> location = side && context && tile ? side->FindLocation(locationId, *tile) : nullptr;
    // A location can only be set if the side was there, so the side needs no test of its own
    // before IsAlive.
    if (!location || !side->IsAlive(*location))
        return PushIntResult(state, 0);
    // The slot is written on success only. After a search that pushes 0 the script still has its
    // former subject location.
    context->m_subjectScenery = std::move(location);
    return PushIntResult(state, 1);
}

const ScriptError& LocationName(Client&, ScriptState& state)
{
    SubjectSide* side = Subjects(state);
    game::Entity* location = SubjectLocation(state);
    // Having no subject location is an error here, where other reads push an empty result. A
    // location that is there but has no name pushes an empty string.
    if (!location)
        return game::MakeScriptError("loc_name: client_loc pointer null");
    const std::optional<std::string> name = side ? side->LocationName(*location) : std::nullopt;
    return PushStringResult(state, name.value_or(std::string()));
}

// Makes the first pile found the subject and keeps up to count of the piles for NextPile to step
// through. Pushes 1 when a pile was found and 0 otherwise.
const ScriptError& FindPile(Client&, ScriptState& state)
{
    std::int32_t count = 0;
    std::int32_t radius = 0;
    std::int32_t itemId = 0;
    std::int32_t coordinate = 0;
    if (!PopInts(state, count, radius, itemId, coordinate))
        return StackFault();
    SubjectSide* side = Subjects(state);
    ScriptRunner::ExecutionContext* context = SubjectContext(state);
    const std::optional<TileCoordinate> tile = UnpackTileCoordinate(coordinate);
    // A negative radius or a coordinate that doesn't unpack gives 0 before anything is written, so
    // the subject and the queue of an earlier search stay usable.
    if (!side || !context || !tile || radius < 0)
        return PushIntResult(state, 0);
    std::vector<shared_ptr<game::Entity>> piles = side->PilesNear(*tile, radius, itemId);
    if (piles.empty() || !piles.front())
        return PushIntResult(state, 0);
    context->m_subjectGroundItem = piles.front();
    // The list and its position must be reset together. Otherwise NextPile would go on through the
    // piles of an earlier search, or start in the middle of the new ones.
    context->m_pileQueue.clear();
    context->m_pileQueueNext = 0;
    // The queue begins with the pile that was just made the subject. With a count of 2 and five
    // piles found it holds the first two, and the first NextPile selects the first pile again if
    // it is alive. With a count of 0 or less the queue stays empty and NextPile pushes 0.
    if (count > 0) {
        if (piles.size() > static_cast<std::size_t>(count))
            piles.resize(static_cast<std::size_t>(count));
        context->m_pileQueue = std::move(piles);
    }
    return PushIntResult(state, 1);
}

const ScriptError& NextPile(Client&, ScriptState& state)
{
    SubjectSide* side = Subjects(state);
    ScriptRunner::ExecutionContext* context = SubjectContext(state);
    if (!side || !context)
        return PushIntResult(state, 0);
    // Piles that have gone since the search are stepped over within one call. The position moves
    // on before the test, so a queued pile is tried once and a run of dead ones can't hold the
    // loop.
    while (context->m_pileQueueNext < context->m_pileQueue.size()) {
        // This is a copy of the queue's pointer, so moving it into the subject slot below leaves
        // the queue's own entry intact.
        shared_ptr<game::Entity> pile = context->m_pileQueue[context->m_pileQueueNext++];
        if (pile && side->IsAlive(*pile)) {
            context->m_subjectGroundItem = std::move(pile);
            return PushIntResult(state, 1);
        }
    }
    // At the end of the queue the last subject pile stays in its slot; only the 0 tells the script
    // to stop.
    return PushIntResult(state, 0);
}

// ---- The subject pile ---------------------------------------------------------------------------

const ScriptError& PileCount(Client&, ScriptState& state)
{
    // A missing pile gives an empty list, so it reads as 0 just as a pile without entries does.
    return PushIntResult(state, static_cast<std::int32_t>(SubjectPileEntries(state).size()));
}

const ScriptError& PileCoordinate(Client&, ScriptState& state)
{
    game::Entity* pile = SubjectPile(state);
    // The coordinate comes from the entity itself, so this read works without the subject side.
    return PushIntResult(state, pile ? EntityTileCoordinate(*pile) : kNoCoordinate);
}

const ScriptError& PileEntryId(Client&, ScriptState& state)
{
    std::int32_t index = 0;
    if (!PopInt(state, index))
        return StackFault();
    const std::optional<PileEntryView> entry = PileEntryAt(state, index);
    // An index outside the pile reads as -1, which lets a script walk the entries until it meets
    // one.
    return PushIntResult(state, entry ? entry->itemId : -1);
}

const ScriptError& PileEntryCount(Client&, ScriptState& state)
{
    std::int32_t index = 0;
    if (!PopInt(state, index))
        return StackFault();
    const std::optional<PileEntryView> entry = PileEntryAt(state, index);
    // The same -1 marks a missing entry here, so it can be told apart from a count of 0.
    return PushIntResult(state, entry ? entry->count : -1);
}

const ScriptError& PileEntryName(Client&, ScriptState& state)
{
    std::int32_t index = 0;
    if (!PopInt(state, index))
        return StackFault();
    SubjectSide* side = Subjects(state);
    const std::optional<PileEntryView> entry = PileEntryAt(state, index);
    // Two lookups in a row, entry and then item definition. If either has no answer the script
    // gets an empty string and no error.
    const std::optional<GroundItemDefinitionView> item = side && entry ? side->GroundItem(entry->itemId) : std::nullopt;
    return PushStringResult(state, item ? item->name : std::string());
}

// The ground options' client messages, options 1 to 6.
constexpr std::array<std::int32_t, 6> kGroundOptionMessages{72, 65, 53, 17, 82, 95};
// Bit 2 of the input state's modifiers, the value 4.
constexpr std::uint32_t kControlModifier = 1u << 2;

// Sends the message of one of an entry's six ground options and, for most option texts, also
// starts the walk to the pile. Pushes 1 once the message has been handed over, and 0 if a check
// before that fails.
const ScriptError& PileEntryOption(Client&, ScriptState& state)
{
    std::int32_t option = 0;
    std::int32_t index = 0;
    if (!PopInts(state, option, index))
        return StackFault();
    CommandSides* sides = GetCommandSides(state);
    SubjectSide* side = Subjects(state);
    ScriptRunner::ExecutionContext* context = SubjectContext(state);
    const std::optional<PileEntryView> entry = PileEntryAt(state, index);
    // An entry can only exist if the slot holds a ground item pile, so this test also covers the
    // use of the slot's pointer below.
    if (!side || !context || !entry)
        return PushIntResult(state, 0);
    const std::optional<GroundItemDefinitionView> item = side->GroundItem(entry->itemId);
    // Options are numbered from 1 for scripts, so 1 to 6 become indexes 0 to 5, both in the item's
    // option texts and in the message table.
    if (!item || option < 1 || option > 6)
        return PushIntResult(state, 0);
    const std::string& text = item->options[static_cast<std::size_t>(option - 1)];
    // An empty text means the item has no such option, so nothing is sent for it.
    if (text.empty())
        return PushIntResult(state, 0);
    const std::array<std::string, 2> words = side->OptionWords();
    // The option's text decides, not its number: the first option word gives 0, the second 1 and
    // any other text 2. Only 2 makes the walk request at the end.
    const std::int32_t priority = text == words[0] ? 0 : text == words[1] ? 1 : 2;

    // A reference of its own keeps the pile alive through the send and the walk, whatever becomes
    // of the subject slot meanwhile.
    const shared_ptr<game::Entity> pile = context->m_subjectGroundItem;
    const std::optional<TileCoordinate> tile = UnpackTileCoordinate(EntityTileCoordinate(*pile));
    const bool control = sides->inputState && (sides->inputState().modifiers & kControlModifier) != 0;
    const auto x = static_cast<std::uint32_t>(tile->x);
    const auto z = static_cast<std::uint32_t>(tile->z);
    const auto id = static_cast<std::uint32_t>(entry->itemId);
    // Seven bytes: z with its low byte first, the control flag, then x and the item id with their
    // high bytes first. Each low byte has 128 added and wraps. For z 3210 the bytes are 10 and 12,
    // for x 3200 they are 12 and 0, and for id 995 they are 3 and 99. Order and offsets belong to
    // the message format and must not be tidied.
    const std::array<std::uint8_t, 7> body{static_cast<std::uint8_t>(z + 128),  static_cast<std::uint8_t>(z >> 8),
                                           static_cast<std::uint8_t>(control ? 0xFF : 0),
                                           static_cast<std::uint8_t>(x >> 8),   static_cast<std::uint8_t>(x + 128),
                                           static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id + 128)};
    // Tested before anything is set off, so without a sender there is neither a message nor a
    // walk.
    if (!sides->sendGameMessage)
        return PushIntResult(state, 0);
    sides->sendGameMessage(kGroundOptionMessages[static_cast<std::size_t>(option - 1)], body);
    // The target is the middle of the tile in fine units: tile 10 becomes ten and a half tile
    // sizes.
    if (priority == 2)
        side->WalkToPile(pile, tile->level, tile->x * kTileSize + kTileSize / 2, tile->z * kTileSize + kTileSize / 2);
    return PushIntResult(state, 1);
}

// ---- The subject character and heights ----------------------------------------------------------

const ScriptError& NpcName(Client&, ScriptState& state)
{
    SubjectSide* side = Subjects(state);
    game::Entity* npc = SubjectCharacter(state, EntityKind::Npc);
    // A player in the character slot reads as an empty name here, as an NPC does in
    // PlayerDisplayName.
    return PushStringResult(state, side && npc ? side->NpcName(*npc) : std::string());
}

const ScriptError& PlayerDisplayName(Client&, ScriptState& state)
{
    SubjectSide* side = Subjects(state);
    game::Entity* player = SubjectCharacter(state, EntityKind::Player);
    return PushStringResult(state, side && player ? side->PlayerDisplayName(*player) : std::string());
}

const ScriptError& MatchesLocalPlayer(Client&, ScriptState& state)
{
    SubjectSide* side = Subjects(state);
    ScriptRunner::ExecutionContext* context = SubjectContext(state);
    const std::optional<game::EntityRef> local = side ? side->LocalPlayerRef() : std::nullopt;
    // The slot is used whatever kind of character it holds; the comparison below settles whether
    // it is the local player.
    if (!local || !context || !context->m_subject)
        return PushIntResult(state, 0);
    const game::EntityRef subject = context->m_subject->GetEntityRef();
    // Index and type must both agree, because an index alone doesn't say which kind of entity it
    // belongs to.
    return PushIntResult(state, subject.index == local->index && subject.type == local->type ? 1 : 0);
}

const ScriptError& CharacterHeight(Client&, ScriptState& state)
{
    SubjectSide* side = Subjects(state);
    // The slot holds one entity, so at most one of the two kinds matches and the order of the
    // tries has no effect on the result.
    game::Entity* character = SubjectCharacter(state, EntityKind::Npc);
    if (!character)
        character = SubjectCharacter(state, EntityKind::Player);
    return PushIntResult(state, side && character ? side->CharacterHeight(*character) : 0);
}

const ScriptError& LocationHeight(Client&, ScriptState& state)
{
    game::Entity* location = SubjectLocation(state);
    // Model heights of locations and piles are read from the entity, without the subject side that
    // a character's height needs.
    return PushIntResult(state, location ? location->GetModelHeight() : 0);
}

const ScriptError& PileHeight(Client&, ScriptState& state)
{
    game::Entity* pile = SubjectPile(state);
    return PushIntResult(state, pile ? pile->GetModelHeight() : 0);
}

}  // namespace
}  // namespace script_subject

void RegisterScriptSubjectCommands(CommandTable& table)
{
    using namespace script_subject;
    // The numbers are how scripts reach these handlers, so a handler can be renamed freely but its
    // number has to stay.
    Register(table, 850, &FindLocation);
    Register(table, 1987, &LocationName);
    Register(table, 396, &FindPile);
    Register(table, 531, &NextPile);
    Register(table, 1275, &PileCount);
    Register(table, 1350, &PileCoordinate);
    Register(table, 1777, &PileEntryId);
    Register(table, 1002, &PileEntryCount);
    Register(table, 1808, &PileEntryName);
    Register(table, 668, &PileEntryOption);
    Register(table, 2175, &NpcName);
    Register(table, 567, &PlayerDisplayName);
    Register(table, 1848, &MatchesLocalPlayer);
    Register(table, 171, &CharacterHeight);
    Register(table, 260, &LocationHeight);
    Register(table, 2135, &PileHeight);
}

}  // namespace kor::opcode
