// Mini-menu entry commands: the entry a click would choose and the entries of the open menu, an
// entry's target made the script's subject or active component, choosing an entry, the menu's
// style, overflow threshold, script mode and closing, and the player options sent by name. Without
// interfaces or a menu the readers answer as a closed menu without entries and nothing changes.
#include "game/forgeline5/entities/Entity.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "sk2client/commands/opcodes/SubjectSide.h"
#include "ui/InterfaceManager.h"
#include "ui/minimenu/MiniMenu.h"

#include <array>
#include <cstdint>
#include <string>

namespace kor::opcode {
namespace minimenu_entry {
namespace {

using game::ScriptError;
using game::ScriptState;

// Action kinds as scripts read them.
constexpr std::int32_t kComponentKind = 1;
constexpr std::int32_t kPileKind = 2;
constexpr std::int32_t kLocationKind = 3;
constexpr std::int32_t kNpcKind = 4;
// Stands for target kind 0 and for an entry without an action, so a script reading an existing
// entry gets 5 here and can tell it from the 0 that means no entry.
constexpr std::int32_t kOtherKind = 5;
// PushEntryQuery answers this in place of an entry's kind while the menu is open and not scripted.
constexpr std::int32_t kOpenMenuKind = 6;
constexpr std::int32_t kPlayerKind = 7;

ui::InterfaceManager* Interfaces(ScriptState& state)
{
    // Null when the state has no command sides or the sides hold no interface manager, so callers
    // test the result before using it.
    CommandSides* sides = GetCommandSides(state);
    return sides ? sides->interfaces : nullptr;
}

ui::MiniMenu* Menu(ScriptState& state)
{
    ui::InterfaceManager* interfaces = Interfaces(state);
    // The manager hands out the menu through its base class, and the cast gives null for a menu of
    // another class as well as for none. Callers need only one null test.
    return interfaces ? dynamic_cast<ui::MiniMenu*>(interfaces->GetMiniMenu()) : nullptr;
}

std::int32_t KindOf(const ui::MiniMenuEntry& entry)
{
    // Kinds other than 0 pass through unchanged: an action with target kind 4 reads as 4, one with
    // target kind 0 reads as 5.
    const std::int32_t kind = entry.m_action ? entry.m_action->m_targetKind : 0;
    return kind == 0 ? kOtherKind : kind;
}

// The entry an index and position name in the open menu; null when they name nothing.
const ui::MiniMenuEntryHandle* NamedEntry(ScriptState& state, std::int32_t index, std::int32_t position)
{
    ui::MiniMenu* menu = Menu(state);
    if (!menu)
        return nullptr;
    // An empty handle is how the menu reports that nothing is there. The pointer returned refers
    // to the menu's own handle, so copy the handle before any call that can change the menu's
    // lists, as ChooseEntry does.
    const ui::MiniMenuEntryHandle& entry = menu->GetEntry(index, position);
    return entry ? &entry : nullptr;
}

// ---- Entry queries ------------------------------------------------------------------------------

const ScriptError& PushEntryQuery(ScriptState& state, const ui::MiniMenu* menu, const ui::MiniMenuEntryHandle* entry)
{
    // Four results go out on every path, in the order kind, option text, target text, sprites, so
    // a script can take the same number whether or not there is an entry. The entry's own values
    // appear only while the menu is closed.
    const bool open = menu && menu->IsOpen();
    if (!open && entry && *entry) {
        const ui::MiniMenuEntry& shown = **entry;
        // Each icon id becomes one tag, in list order: ids 3 and 7 give "<sprite=3><sprite=7>",
        // and no icons give an empty string.
        std::string sprites;
        for (const std::int32_t id : shown.m_icons)
            sprites += "<sprite=" + std::to_string(id) + ">";
        // The suffix text is used only when the target text is empty, so the two are not joined
        // here as they are in EntryInfo.
        if (!PushInt(state, KindOf(shown)) || !PushString(state, shown.m_optionText) ||
            !PushString(state, shown.m_targetText.empty() ? shown.m_suffixText : shown.m_targetText))
            return StackFault();
        return PushStringResult(state, sprites);
    }
    // An open, unscripted menu answers 6. An open scripted menu and a closed menu without an entry
    // both answer 0. The menu can be read here because open is true only when it is not null.
    const std::int32_t kind = open && !menu->IsScripted() ? kOpenMenuKind : 0;
    if (!PushInt(state, kind) || !PushString(state, "") || !PushString(state, ""))
        return StackFault();
    return PushStringResult(state, "");
}

bool HoverHooksOn(ScriptState& state)
{
    ui::InterfaceManager* interfaces = Interfaces(state);
    return interfaces && interfaces->m_hoverHooksEnabled;
}

const ScriptError& DefaultEntryInfo(Client&, ScriptState& state)
{
    ui::MiniMenu* menu = Menu(state);
    // With hover hooks off the default entry is withheld and the query answers as if there were
    // none. The menu is tested first because the address of its member is taken.
    return PushEntryQuery(state, menu, menu && HoverHooksOn(state) ? &menu->m_primary : nullptr);
}

const ScriptError& SecondEntryInfo(Client&, ScriptState& state)
{
    ui::MiniMenu* menu = Menu(state);
    // Unlike the default entry, the second entry does not depend on the hover hooks.
    return PushEntryQuery(state, menu, menu ? &menu->m_second : nullptr);
}

const ScriptError& EntryCounts(Client&, ScriptState& state)
{
    ui::MiniMenu* menu = Menu(state);
    // The size of the full list goes first and the size of the primary-only list second; both are
    // 0 without a menu.
    if (!PushInt(state, menu ? static_cast<std::int32_t>(menu->m_entries.size()) : 0))
        return StackFault();
    return PushIntResult(state, menu ? static_cast<std::int32_t>(menu->m_primaryOnlyEntries.size()) : 0);
}

const ScriptError& TargetModeInfo(Client&, ScriptState& state)
{
    ui::InterfaceManager* interfaces = Interfaces(state);
    const bool active = interfaces && interfaces->m_targeting;
    // Both texts are pushed whether or not targeting is active, so a script has to look at the
    // flag before trusting them.
    if (!PushInt(state, active ? 1 : 0) ||
        !PushString(state, interfaces ? interfaces->m_targetOptionText : std::string()))
        return StackFault();
    const std::string verb = interfaces ? interfaces->m_targetText : std::string();
    // An empty target text is answered as the word "null", while an empty option text stays empty.
    return PushStringResult(state, verb.empty() ? "null" : verb);
}

constexpr std::uint32_t kDynamicChildLimit = 64256;

const ScriptError& MenuOpenOnComponent(Client&, ScriptState& state)
{
    std::int32_t child = 0;
    std::int32_t componentId = 0;
    if (!PopInts(state, child, componentId))
        return StackFault();
    // Adding 1 in unsigned arithmetic checks both ends at once. Child -1 becomes 0 and passes, and
    // 64255 becomes 64256 and still passes. 64256 becomes 64257 and fails, and -2 wraps to
    // 4294967295 and fails.
    if (static_cast<std::uint32_t>(child) + 1u > kDynamicChildLimit)
        return game::MakeScriptError("%s: Invalid dynamic ID %d", "_minimenuopen", child);
    ui::MiniMenu* menu = Menu(state);
    return PushIntResult(state, menu && menu->IsOpenForComponent(componentId, child) ? 1 : 0);
}

const ScriptError& SubmenuInfo(Client&, ScriptState& state)
{
    std::int32_t i = 0;
    if (!PopInt(state, i))
        return StackFault();
    ui::MiniMenu* menu = Menu(state);
    // Without a menu the count is 0, so every index fails the range test below and the menu is not
    // touched after it.
    const auto count = menu ? static_cast<std::int64_t>(menu->m_scriptedGroups.size()) : 0;
    if (i < 0 || i >= count) {
        if (!PushInt(state, 0))
            return StackFault();
        return PushStringResult(state, "");
    }
    // Scripts count the groups from the end of the list: with 5 groups, index 0 reads element 4
    // and index 4 reads element 0.
    const ui::MiniMenuGroup& group = *menu->m_scriptedGroups[static_cast<std::size_t>(count - 1 - i)];
    if (!PushInt(state, group.m_count))
        return StackFault();
    return PushStringResult(state, group.m_title);
}

const ScriptError& EntryInfo(Client&, ScriptState& state)
{
    std::int32_t position = 0;
    std::int32_t index = 0;
    if (!PopInts(state, position, index))
        return StackFault();
    const ui::MiniMenuEntryHandle* entry = NamedEntry(state, index, position);
    if (!entry) {
        // A missing entry answers kind -1, empty text and parameter -1, keeping the same three
        // results in the same order as a found one.
        if (!PushInt(state, -1) || !PushString(state, ""))
            return StackFault();
        return PushIntResult(state, -1);
    }
    const ui::MiniMenuEntry& named = **entry;
    std::string text = named.m_optionText;
    // Only parts with text add a space, so option "Use", target "Rope" and an empty suffix give
    // "Use Rope" without a trailing space.
    for (const std::string* part : {&named.m_targetText, &named.m_suffixText})
        if (!part->empty())
            text += " " + *part;
    if (!PushInt(state, KindOf(named)) || !PushString(state, text))
        return StackFault();
    return PushIntResult(state, named.m_param1);
}

// ---- Subjects and the active component ----------------------------------------------------------

ScriptRunner::ExecutionContext* MenuContext(ScriptState& state)
{
    // The subject fields belong to the execution context and not to the base state. A state of
    // another class gives null, and the subject commands then answer 0.
    return dynamic_cast<ScriptRunner::ExecutionContext*>(&state);
}

// Makes the character an entry of the kind names the subject character; false when it names none.
bool TakeCharacter(ScriptState& state, const ui::MiniMenuEntry& entry, std::int32_t kind)
{
    CommandSides* sides = GetCommandSides(state);
    ScriptRunner::ExecutionContext* context = MenuContext(state);
    // The kind is tested before the lookup because the entry's parameters mean different things
    // for different kinds.
    if (!sides || !context || KindOf(entry) != kind)
        return false;
    shared_ptr<game::Entity> character;
    // NPCs come from a callback that may be unset, players from the subject side; both are looked
    // up by the entry's second parameter. Any kind other than the NPC kind takes the player path,
    // so callers pass one of those two.
    if (kind == kNpcKind)
        character = sides->npcAtIndex ? sides->npcAtIndex(entry.m_param2) : nullptr;
    else if (sides->subjects)
        character = sides->subjects->PlayerAtIndex(entry.m_param2);
    if (!character)
        return false;
    // Reached only with a character in hand, so a failed lookup leaves the earlier subject in
    // place.
    context->m_subject = std::move(character);
    return true;
}

const ScriptError& DefaultCharacterAsSubject(ScriptState& state, std::int32_t kind)
{
    ui::MiniMenu* menu = Menu(state);
    // These are the conditions under which DefaultEntryInfo shows the default entry: menu closed,
    // hover hooks on and a handle that is not empty. Keep the two in step, and keep the handle
    // test ahead of the dereference.
    const bool taken = menu && !menu->IsOpen() && HoverHooksOn(state) && menu->m_primary &&
                       TakeCharacter(state, *menu->m_primary, kind);
    return PushIntResult(state, taken ? 1 : 0);
}

const ScriptError& DefaultNpcAsSubject(Client&, ScriptState& state)
{
    return DefaultCharacterAsSubject(state, kNpcKind);
}
const ScriptError& DefaultPlayerAsSubject(Client&, ScriptState& state)
{
    return DefaultCharacterAsSubject(state, kPlayerKind);
}

// Pops the index and position of an entry; null (after popping) when they name nothing.
bool PopNamedEntry(ScriptState& state, const ui::MiniMenuEntryHandle*& entry)
{
    std::int32_t position = 0;
    std::int32_t index = 0;
    // False means only that the stack did not hold the arguments. A pair that names nothing still
    // returns true with a null entry, so callers check both.
    if (!PopInts(state, position, index))
        return false;
    entry = NamedEntry(state, index, position);
    return true;
}

const ScriptError& EntryCharacterAsSubject(ScriptState& state, std::int32_t kind)
{
    const ui::MiniMenuEntryHandle* entry = nullptr;
    if (!PopNamedEntry(state, entry))
        return StackFault();
    // An entry that is missing, of another kind or whose character cannot be found answers 0, and
    // the subject stays as it was.
    return PushIntResult(state, entry && TakeCharacter(state, **entry, kind) ? 1 : 0);
}

const ScriptError& EntryNpcAsSubject(Client&, ScriptState& state) { return EntryCharacterAsSubject(state, kNpcKind); }
const ScriptError& EntryPlayerAsSubject(Client&, ScriptState& state)
{
    return EntryCharacterAsSubject(state, kPlayerKind);
}

const ScriptError& EntryLocationAsSubject(Client&, ScriptState& state)
{
    const ui::MiniMenuEntryHandle* entry = nullptr;
    if (!PopNamedEntry(state, entry))
        return StackFault();
    CommandSides* sides = GetCommandSides(state);
    ScriptRunner::ExecutionContext* context = MenuContext(state);
    // The null test on the entry has to come first, since the kind test dereferences it.
    if (!entry || KindOf(**entry) != kLocationKind || !sides || !sides->subjects || !context)
        return PushIntResult(state, 0);
    const ui::SceneryLocator& where = (*entry)->m_sceneryLocator;
    shared_ptr<game::Entity> location =
        sides->subjects->FindLocation(where.definitionId, {where.level, where.tileX, where.tileZ});
    if (!location)
        return PushIntResult(state, 0);
    // Scenery has its own subject slot, so a character chosen earlier remains the subject
    // character.
    context->m_subjectScenery = std::move(location);
    return PushIntResult(state, 1);
}

const ScriptError& EntryPileAsSubject(Client&, ScriptState& state)
{
    const ui::MiniMenuEntryHandle* entry = nullptr;
    if (!PopNamedEntry(state, entry))
        return StackFault();
    CommandSides* sides = GetCommandSides(state);
    ScriptRunner::ExecutionContext* context = MenuContext(state);
    if (!entry || KindOf(**entry) != kPileKind || !sides || !sides->subjects || !context)
        return PushIntResult(state, 0);
    const ui::MiniMenuEntry& named = **entry;
    // For a pile the third and fourth parameters give the tile. For a component entry the same two
    // fields hold the component's ids, which is why the kind has been checked above.
    shared_ptr<game::Entity> pile = sides->subjects->PileOnTile({named.m_targetLevel, named.m_param3, named.m_param4});
    if (!pile)
        return PushIntResult(state, 0);
    context->m_subjectGroundItem = std::move(pile);
    return PushIntResult(state, 1);
}

const ScriptError& EntryComponentAsActive(Client&, ScriptState& state)
{
    const ui::MiniMenuEntryHandle* entry = nullptr;
    if (!PopNamedEntry(state, entry))
        return StackFault();
    ui::InterfaceManager* interfaces = Interfaces(state);
    if (!entry || KindOf(**entry) != kComponentKind || !interfaces)
        return PushIntResult(state, 0);
    const ui::MiniMenuEntry& named = **entry;
    // The fourth parameter is passed first and the third second; swapping them would look up a
    // different component.
    shared_ptr<ui::Component> component = interfaces->GetInterfaceList().FindAny(named.m_param4, named.m_param3);
    shared_ptr<ui::Interface> owner =
        component ? interfaces->GetInterfaceList().GetInterface(component->m_interfaceId, false) : nullptr;
    // Both the component and its interface must be found before the slot is written, so a script
    // never gets a component paired with the owner of an earlier one.
    if (!owner)
        return PushIntResult(state, 0);
    // The state's secondary flag selects slot 1, otherwise slot 0 is filled; the other slot is
    // left alone.
    game::ScriptActiveComponent& slot = state.m_activeComponents[state.m_secondary ? 1 : 0];
    slot.component = std::move(component);
    slot.owner = std::move(owner);
    return PushIntResult(state, 1);
}

// ---- Choosing, closing, styling -----------------------------------------------------------------

const ScriptError& ChooseEntry(Client&, ScriptState& state)
{
    std::int32_t y = 0;
    std::int32_t x = 0;
    // The coordinates are popped before the entry's index and position, so a script pushes the
    // entry first and the coordinates after it.
    if (!PopInts(state, y, x))
        return StackFault();
    const ui::MiniMenuEntryHandle* named = nullptr;
    if (!PopNamedEntry(state, named))
        return StackFault();
    ui::MiniMenu* menu = Menu(state);
    if (!named || !menu)
        return PushIntResult(state, 0);
    // The menu's lists drop the entry when it closes: the handle keeps it for the choice.
    const ui::MiniMenuEntryHandle entry = *named;
    // The menu closes before the choice is carried out. From here on only the copied handle may be
    // used, as the pointer in named refers to the menu's own storage.
    menu->Close(false);
    menu->Choose(entry, static_cast<float>(x), static_cast<float>(y));
    // The answer 1 says that an entry was named and handed to the menu, not what came of the
    // choice.
    return PushIntResult(state, 1);
}

// Closes the menu (the close script gets flag) and drops its entries, its default and second
// entries and its waiting choice.
void ResetMenu(ui::MiniMenu& menu, bool flag)
{
    // A menu that is already closed skips this call and is only cleared.
    if (menu.IsOpen())
        menu.Close(flag);
    menu.Clear(true);
    // Each handle keeps its entry alive by itself, so these are emptied one by one; afterwards the
    // default and second entry queries find nothing to show.
    menu.m_primary = {};
    menu.m_top = {};
    menu.m_second = {};
    // The kind and the entry of a waiting choice are reset together so that neither is left
    // without the other.
    menu.m_pendingKind = 0;
    menu.m_pendingEntry = {};
}

const ScriptError& CloseMenu(Client&, ScriptState& state)
{
    if (ui::MiniMenu* menu = Menu(state))
        ResetMenu(*menu, false);
    return game::kScriptContinue;
}

// v: script mode on for 1, off for anything else; an open menu closes first. Without interfaces or
// a menu nothing changes.
const ScriptError& SetScriptMode(Client&, ScriptState& state)
{
    std::int32_t v = 0;
    if (!PopInt(state, v))
        return StackFault();
    // This goes through the base class and not through Menu, so it also reaches a menu that is not
    // a MiniMenu.
    if (ui::MiniMenuSide* menu = Interfaces(state) ? Interfaces(state)->GetMiniMenu() : nullptr)
        menu->SetScripted(v == 1);
    return game::kScriptContinue;
}

const ScriptError& SetOverflowThreshold(Client&, ScriptState& state)
{
    std::int32_t n = 0;
    // The argument is taken before the menu is looked up, so the stack ends up the same with or
    // without a menu.
    if (!PopInt(state, n))
        return StackFault();
    if (ui::MiniMenu* menu = Menu(state))
        menu->m_groupThreshold = n;
    return game::kScriptContinue;
}

const ScriptError& SetStyle(Client&, ScriptState& state)
{
    std::array<std::int32_t, 12> s{};
    // Checking for all twelve values first means a short stack is reported before anything is
    // popped, and the pops below need no test of their own.
    if (!HasInts(state, 12))
        return StackFault();
    // The last value pushed is on top, so the array is filled from the end and s[0] receives the
    // first one pushed. The index is lowered inside the condition: the body sees 11 down to 0 and
    // the unsigned counter never wraps within it.
    for (std::size_t i = s.size(); i-- > 0;)
        PopInt(state, s[i]);
    ui::MiniMenu* menu = Menu(state);
    if (!menu)
        return game::kScriptContinue;
    // Entries laid out under the old view are dropped before the view changes. The close flag is
    // true here, where CloseMenu passes false.
    ResetMenu(*menu, true);
    // The views have to exist before the styled one is used on the next line.
    menu->CreateView();
    menu->m_styledView->Style(s);
    // The active view is a plain pointer into the object that m_styledView owns, so that owner
    // must not be replaced while the pointer is in use.
    menu->m_view = menu->m_styledView.get();
    return game::kScriptContinue;
}

const ScriptError& ResetStyle(Client&, ScriptState& state)
{
    if (ui::MiniMenu* menu = Menu(state)) {
        // Only the active view changes here: unlike SetStyle, this neither closes the menu nor
        // drops its entries.
        menu->CreateView();
        menu->m_view = menu->m_defaultView.get();
    }
    return game::kScriptContinue;
}

// ---- Player options by name ---------------------------------------------------------------------

const ScriptError& PlayerOptionByName(Client&, ScriptState& state)
{
    std::int32_t option = 0;
    std::string name;
    if (!PopInt(state, option) || !PopString(state, name))
        return StackFault();
    if (ui::MiniMenu* menu = Menu(state))
        menu->SendPlayerOptionByName(option, name);
    return game::kScriptContinue;
}

constexpr std::int32_t kTargetsPlayers = 8;
// The two values are separate bits of the target mask: 8 admits other players, 16 admits the local
// player and 24 admits both.
constexpr std::int32_t kTargetsLocalPlayer = 16;

const ScriptError& TargetModeOnPlayer(Client&, ScriptState& state)
{
    std::string name;
    if (!PopString(state, name))
        return StackFault();
    ui::MiniMenu* menu = Menu(state);
    ui::InterfaceManager* interfaces = Interfaces(state);
    // Nothing is sent unless targeting is active and at least one of the two player bits is set,
    // which spares the name lookup otherwise.
    if (!menu || !interfaces || !interfaces->m_targeting ||
        (interfaces->m_targetMask & (kTargetsPlayers | kTargetsLocalPlayer)) == 0)
        return game::kScriptContinue;
    const std::optional<ui::MenuPlayer> player = menu->GetHost().FindPlayerByName(name);
    if (!player)
        return game::kScriptContinue;
    const std::optional<ui::MenuLocalPlayer> local = menu->GetHost().GetLocalPlayer();
    // Players are compared by index, not by name. Without a local player the one found counts as
    // another player.
    const bool isLocal = local && local->index == player->index;
    // The bit tested depends on who was found: with mask 8 and the local player's own name, bit 16
    // is tested, it is clear, and nothing is sent.
    if ((interfaces->m_targetMask & (isLocal ? kTargetsLocalPlayer : kTargetsPlayers)) != 0)
        menu->SendPlayerTarget(player->index);
    return game::kScriptContinue;
}

}  // namespace
}  // namespace minimenu_entry

// The handlers have internal linkage, so this table is what makes them reachable; a handler left
// out here cannot be run by a script. Each number has to match the one the scripts use for that
// command.
void RegisterMiniMenuEntryCommands(CommandTable& table)
{
    using namespace minimenu_entry;
    Register(table, 1145, &DefaultEntryInfo);
    Register(table, 74, &SecondEntryInfo);
    Register(table, 2114, &EntryCounts);
    Register(table, 1040, &TargetModeInfo);
    Register(table, 1963, &MenuOpenOnComponent);
    Register(table, 2176, &SubmenuInfo);
    Register(table, 215, &EntryInfo);
    Register(table, 1210, &DefaultNpcAsSubject);
    Register(table, 556, &DefaultPlayerAsSubject);
    Register(table, 2193, &EntryNpcAsSubject);
    Register(table, 1470, &EntryPlayerAsSubject);
    Register(table, 1178, &EntryLocationAsSubject);
    Register(table, 2047, &EntryPileAsSubject);
    Register(table, 1539, &EntryComponentAsActive);
    Register(table, 1504, &ChooseEntry);
    Register(table, 329, &CloseMenu);
    Register(table, 216, &SetScriptMode);
    Register(table, 509, &SetOverflowThreshold);
    Register(table, 499, &SetStyle);
    Register(table, 1844, &ResetStyle);
    Register(table, 2038, &PlayerOptionByName);
    Register(table, 397, &TargetModeOnPlayer);
}

}  // namespace kor::opcode
