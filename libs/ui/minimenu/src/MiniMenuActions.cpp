// The menu's action descriptors: the client messages of each family, the destination step, the
// component actions and the wiki search.
#include "ui/minimenu/FieldWriter.h"
#include "ui/minimenu/MiniMenu.h"

#include "core/log/Logger.h"
#include "ui/HookRequest.h"
#include "ui/InterfaceManager.h"
#include "ui/components/Component.h"
#include "ui/components/HookProperties.h"

#include <algorithm>
#include <cmath>

namespace kor::ui {

namespace menu_actions {
// The descriptors start without behaviour; RegisterActions assigns each m_run, so it has to run
// before an entry that uses one of them is chosen.
MiniMenuAction WalkHere{{}, 23, 0}, FaceHere{{}, 60, 0}, TargetTile{{}, 59, 0}, WikiSearch{{}, 1005, 0},
    CancelMenu{{}, 1006, 0}, SelectTarget{{}, 25, 1}, ContinueComponent{{}, 30, 1}, ComponentOption{{}, 57, 1},
    ComponentOptionLow{{}, 1007, 1}, TargetComponent{{}, 58, 1}, TargetObject{{}, 2, 3}, TargetNpc{{}, 8, 4},
    TargetGroundItem{{}, 17, 2}, TargetPlayer{{}, 15, 7}, TargetSelf{{}, 16, 8};
std::array<MiniMenuAction, 6> ObjectOptions{{{{}, 3, 3}, {{}, 4, 3}, {{}, 5, 3}, {{}, 6, 3}, {{}, 1001, 3}, {{}, 1002, 3}}};
std::array<MiniMenuAction, 6> NpcOptions{{{{}, 9, 4}, {{}, 10, 4}, {{}, 11, 4}, {{}, 12, 4}, {{}, 13, 4}, {{}, 1003, 4}}};
// Each number is the one at the same index of NpcOptions plus 2000, for example 9 and 2009 or 1003
// and 3003. RegisterActions gives both arrays the same m_run.
std::array<MiniMenuAction, 6> NpcOptionsLow{
    {{{}, 2009, 4}, {{}, 2010, 4}, {{}, 2011, 4}, {{}, 2012, 4}, {{}, 2013, 4}, {{}, 3003, 4}}};
std::array<MiniMenuAction, 6> GroundItemOptions{
    {{{}, 18, 2}, {{}, 19, 2}, {{}, 20, 2}, {{}, 21, 2}, {{}, 22, 2}, {{}, 1004, 2}}};
std::array<MiniMenuAction, 10> PlayerOptions{{{{}, 44, 7}, {{}, 45, 7}, {{}, 46, 7}, {{}, 47, 7}, {{}, 48, 7},
                                              {{}, 49, 7}, {{}, 50, 7}, {{}, 51, 7}, {{}, 52, 7}, {{}, 53, 7}}};
// Same pairing as the NPC arrays: the number in PlayerOptions plus 2000, so 44 becomes 2044, with
// shared behaviour.
std::array<MiniMenuAction, 10> PlayerOptionsLow{{{{}, 2044, 7}, {{}, 2045, 7}, {{}, 2046, 7}, {{}, 2047, 7},
                                                 {{}, 2048, 7}, {{}, 2049, 7}, {{}, 2050, 7}, {{}, 2051, 7},
                                                 {{}, 2052, 7}, {{}, 2053, 7}}};
std::array<MiniMenuAction, 5> MapElementOptions{{{{}, 1012, 9}, {{}, 1011, 9}, {{}, 1010, 9}, {{}, 1009, 9}, {{}, 1008, 9}}};

// Compares addresses, not numbers, so a copy of a descriptor does not count as targeting.
// SelectTarget is left out because it starts targeting instead of applying it.
bool IsTargeting(const MiniMenuAction* action)
{
    return action == &TargetTile || action == &TargetObject || action == &TargetNpc || action == &TargetGroundItem ||
           action == &TargetPlayer || action == &TargetSelf || action == &TargetComponent;
}
}  // namespace menu_actions

namespace {

// The opcode tables run parallel to the option arrays: index i here belongs to option i + 1 and to
// element i of the matching array. Reordering one side alone would send another option's message.
constexpr std::array<std::uint16_t, 6> kObjectOpcodes = {129, 23, 71, 98, 59, 43};
constexpr std::array<std::uint16_t, 6> kNpcOpcodes = {123, 32, 97, 76, 26, 47};
constexpr std::array<std::uint16_t, 6> kGroundItemOpcodes = {72, 95, 82, 17, 53, 65};
constexpr std::array<std::uint16_t, 10> kPlayerOpcodes = {64, 46, 102, 103, 25, 112, 86, 52, 31, 114};
// Parallel to MapElementOptions, so the element numbered 1012 runs trigger 14 and the one numbered
// 1008 runs trigger 10.
constexpr std::array<std::int32_t, 5> kMapElementTriggers = {14, 13, 12, 11, 10};
constexpr std::uint16_t kWalk = 15, kMinimapWalk = 104, kFace = 80, kTileTarget = 10, kObjectTarget = 57,
                        kNpcTarget = 69, kGroundItemTarget = 109, kPlayerTarget = 40, kComponentTarget = 24;

// A tile spans 512 fine units and its centre lies 256 further: tile 3200 gives 3200 * 512 + 256 =
// 1638656. The unsigned arithmetic makes a huge tile number wrap, where signed overflow would be
// undefined behaviour.
std::int32_t TileCentre(std::int32_t tile)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(tile) * 512u + 256u);
}

// Truncation of a world coordinate that never sees NaN or a value out of range.
std::int32_t Fine(float value)
{
    // NaN has to be caught here because clamp would pass it through to the cast. Infinities also
    // become 0 and are not clamped to a limit.
    if (!std::isfinite(value))
        return 0;
    // The upper bound is the largest float below 2^31. Writing 2147483647.0f would round up to
    // 2^31, which the cast cannot represent.
    return static_cast<std::int32_t>(std::clamp(value, -2147483648.0f, 2147483520.0f));
}

// The text without markup tags (byte 8 counts as a line break), without surrounding spaces and tabs.
std::string StripMarkup(std::string_view text)
{
    std::string out;
    bool inTag = false;
    for (char c : text) {
        // The replacement happens before the tag test, so it also applies inside tags, where the
        // result is dropped. A line break at either end survives, because the trim below looks
        // only for spaces and tabs.
        if (c == 8)
            c = 10;
        if (inTag) {
            if (c == '>')
                inTag = false;
        } else if (c == '<') {
            // Everything up to the next '>' is dropped, so an unclosed '<' swallows the rest of
            // the text. A '>' outside a tag is kept as an ordinary character.
            inTag = true;
        } else {
            out.push_back(c);
        }
    }
    const std::size_t first = out.find_first_not_of(" \t");
    // Text of nothing but tags and blanks ends here; substr with npos as its start would throw.
    if (first == std::string::npos)
        return {};
    const std::size_t last = out.find_last_not_of(" \t");
    return out.substr(first, last - first + 1);
}

}  // namespace

// Marks a plain position: the marker gets no target and style -1. Older markers are faded before
// the new one exists, so that call cannot include it. With markers disabled only the minimap
// destination and the pending update remain.
void MiniMenu::SetDestination(std::int32_t fineX, std::int32_t fineZ, std::int32_t level)
{
    m_host.SetMinimapDestination(fineX, fineZ);
    m_host.MarkPendingUpdate(14, 0);
    if (m_host.AreWorldMarkersEnabled()) {
        m_host.FadeOutWorldMarkers();
        m_host.CreateWorldMarker(level, fineX, fineZ, {}, -1);
    }
}

// Same steps as SetDestination, but the marker is also handed the target itself and the caller's
// style. The target must not be null, since its position is read at once. The level is the
// caller's choice and is not asked of the target.
void MiniMenu::SetDestinationOnEntity(const kor::shared_ptr<MiniMenuTarget>& target, std::int32_t level,
                                      std::int32_t markerStyle)
{
    const std::int32_t fineX = Fine(target->GetFineX());
    const std::int32_t fineZ = Fine(target->GetFineZ());
    m_host.SetMinimapDestination(fineX, fineZ);
    m_host.MarkPendingUpdate(14, 0);
    if (m_host.AreWorldMarkersEnabled()) {
        m_host.FadeOutWorldMarkers();
        m_host.CreateWorldMarker(level, fineX, fineZ, target, markerStyle);
    }
}

// Applies the selected component to a player. The message goes out whether or not the index is
// known; only the destination step depends on finding the player. The chain of writes is the
// message layout, so neither the order nor the encoding of a field may change.
void MiniMenu::SendPlayerTarget(std::int32_t playerIndex)
{
    const InterfaceManager& manager = m_host.GetInterfaces();
    const std::int32_t ctrl = (m_host.GetModifiers() & 4u) ? 1 : 0;
    FieldWriter body;
    body.U16Be(manager.m_targetGraphic)
        .U16Le(manager.m_targetSubIndex)
        .U16BeAdd(playerIndex)
        .I32Mix2(manager.m_targetPackedId)
        .ByteAdd(ctrl);
    m_host.Send(MenuConnection::Game, kPlayerTarget, body.Bytes());
    // Targeting oneself needs no destination. Without a local player the comparison is skipped and
    // the index is looked up like any other, which includes the -1 that TargetSelf passes.
    const std::optional<MenuLocalPlayer> local = m_host.GetLocalPlayer();
    if (local && playerIndex == local->index)
        return;
    const std::optional<MenuPlayer> player = m_host.GetPlayer(playerIndex);
    if (player && player->hasEntity)
        SetDestination(Fine(player->fineX), Fine(player->fineZ), player->level);
}

// Sends the same body as PlayerOptions for a player known by name. Options count from 1, so option
// 3 uses index 2 and opcode 102. An unknown name or an option outside 1 to 10 sends nothing.
void MiniMenu::SendPlayerOptionByName(std::int32_t option, std::string_view name)
{
    const std::optional<MenuPlayer> player = m_host.FindPlayerByName(name);
    if (!player || option < 1 || option > 10)
        return;
    const std::int32_t ctrl = (m_host.GetModifiers() & 4u) ? 1 : 0;
    FieldWriter body;
    body.U16LeAdd(player->index).ByteAdd(ctrl);
    m_host.Send(MenuConnection::Game, kPlayerOpcodes[static_cast<std::size_t>(option - 1)], body.Bytes());
}

// Sends a ground-item option without a menu entry. The layout matches GroundItemOptions, except
// that the flag byte holds only the modifier bit and never the 2 for an open menu. Options outside
// 1 to 6 send nothing.
void MiniMenu::SendGroundItemOption(std::int32_t option, const kor::shared_ptr<MiniMenuTarget>& pile, std::int32_t,
                                    std::int32_t tileX, std::int32_t tileZ, std::int32_t itemId,
                                    std::int32_t priorityClass, std::int32_t markerStyle)
{
    if (option < 1 || option > 6)
        return;
    const std::int32_t ctrl = (m_host.GetModifiers() & 4u) ? 1 : 0;
    FieldWriter body;
    body.U16LeAdd(tileZ).ByteNeg(ctrl).U16BeAdd(tileX).U16BeAdd(itemId);
    m_host.Send(MenuConnection::Game, kGroundItemOpcodes[static_cast<std::size_t>(option - 1)], body.Bytes());
    const std::optional<MenuLocalPlayer> local = m_host.GetLocalPlayer();
    // By now the message has been sent; priority class and local player decide only whether a
    // destination is shown.
    if (priorityClass != 2 || !local || !local->hasEntity)
        return;
    // A null pile falls back to the centre of the tile, for example 100 becomes 51456 on that
    // axis.
    if (pile)
        SetDestinationOnEntity(pile, local->level, markerStyle);
    else
        SetDestination(TileCentre(tileX), TileCentre(tileZ), local->level);
}

// Fills the global descriptors with closures that hold this menu and a reference to its host, so
// both must outlive every use of the descriptors. If a second menu registers, its closures replace
// those of the first.
void MiniMenu::RegisterActions()
{
    using namespace menu_actions;
    MiniMenuHost& host = m_host;
    // Read when an action runs, not when it is registered, so the flag reflects the modifiers held
    // at that moment.
    auto ctrl = [&host] { return (host.GetModifiers() & 4u) ? 1 : 0; };
    // The teleport check of walking and facing: true when the action must do nothing more.
    auto teleported = [&host](const MiniMenuEntry& entry) {
        // A missing local entity also counts as handled. WalkHere relies on this: it dereferences
        // the local player later without testing it again.
        const std::optional<MenuLocalPlayer> local = host.GetLocalPlayer();
        if (!local || !local->hasEntity)
            return true;
        const std::uint32_t modifiers = host.GetModifiers();
        // Needs a privilege above 0 and both modifier bits, so a mask of 5 teleports while 4 alone
        // walks with the flag set. The teleport replaces the walk or face message.
        if (local->privilege > 0 && (modifiers & 4u) && (modifiers & 1u)) {
            host.RunConsoleTeleport(local->level, entry.m_param3, entry.m_param4);
            return true;
        }
        return false;
    };
    // The destination step of the object, NPC and ground-item families.
    auto destination = [this, &host](const MiniMenuEntry& entry) {
        const std::optional<MenuLocalPlayer> local = host.GetLocalPlayer();
        if (entry.m_priorityClass != 2 || !local || !local->hasEntity)
            return;
        // A live target gets a marker tied to it, with the entry's cursor as marker style. One
        // that is null or no longer alive leaves only the tile stored in the entry, so the tile
        // centre is used.
        if (entry.m_target && entry.m_target->IsAlive())
            SetDestinationOnEntity(entry.m_target, local->level, entry.m_cursor);
        else
            SetDestination(TileCentre(entry.m_param3), TileCentre(entry.m_param4), local->level);
    };
    // Reads m_lastChosenPosition at run time, so the menu must have stored the chosen position
    // before it calls m_run.
    auto cross = [this] {
        m_clickCross = {1, static_cast<std::int32_t>(m_lastChosenPosition[0]),
                        static_cast<std::int32_t>(m_lastChosenPosition[1]), 0};
    };
    WalkHere.m_run = [this, &host, ctrl, teleported](const MiniMenuEntryHandle& entry) {
        if (teleported(*entry))
            return;
        FieldWriter body;
        // Both walk messages begin with these three fields; the minimap form appends its extra
        // fields to the same body.
        body.U16Le(entry->m_param3).Byte(ctrl()).U16Le(entry->m_param4);
        const std::optional<MenuLocalPlayer> local = host.GetLocalPlayer();
        // An m_param2 of 1 selects the minimap message. The constant bytes and the player's own
        // position are part of its layout and must stay in this order.
        if (entry->m_param2 == 1) {
            for (std::int32_t byte : {0xFF, 0xFF, 0x00, 0x00, 0x39, 0x00, 0x00, 0x59})
                body.Byte(byte);
            body.U16Be(Fine(local->fineX)).U16Be(Fine(local->height)).Byte(0x3F);
            host.Send(MenuConnection::Game, kMinimapWalk, body.Bytes());
        } else {
            host.Send(MenuConnection::Game, kWalk, body.Bytes());
        }
        // Set regardless of the entry's priority class, unlike the object, NPC and ground-item
        // families.
        SetDestination(TileCentre(entry->m_param3), TileCentre(entry->m_param4), local->level);
    };
    // Turning moves nobody, so this shows the click cross but sets no destination. The z tile is
    // written before the x tile, the reverse of WalkHere.
    FaceHere.m_run = [&host, teleported, cross](const MiniMenuEntryHandle& entry) {
        if (teleported(*entry))
            return;
        cross();
        FieldWriter body;
        body.U16Le(entry->m_param4).U16LeAdd(entry->m_param3);
        host.Send(MenuConnection::Game, kFace, body.Bytes());
    };
    // Sends the tile together with the component being targeted. It makes no teleport check and
    // also runs without a local player, in which case the destination falls on level 0.
    TargetTile.m_run = [this, &host, cross](const MiniMenuEntryHandle& entry) {
        cross();
        const InterfaceManager& manager = host.GetInterfaces();
        FieldWriter body;
        body.U16BeAdd(manager.m_targetGraphic)
            .U16Le(manager.m_targetSubIndex)
            .U16Le(entry->m_param3)
            .U16Be(entry->m_param4)
            .I32Le(manager.m_targetPackedId);
        host.Send(MenuConnection::Game, kTileTarget, body.Bytes());
        const std::optional<MenuLocalPlayer> local = host.GetLocalPlayer();
        SetDestination(TileCentre(entry->m_param3), TileCentre(entry->m_param4), local ? local->level : 0);
    };
    for (std::size_t i = 0; i < 6; ++i) {
        // Each pass copies its opcode into a constant that the closure captures by value, so the
        // closures do not depend on the loop counter.
        const std::uint16_t objectOpcode = kObjectOpcodes[i];
        ObjectOptions[i].m_run = [&host, ctrl, destination, objectOpcode](const MiniMenuEntryHandle& entry) {
            FieldWriter body;
            body.I32Be(entry->m_param2).Byte(ctrl()).U16Le(entry->m_param4).U16LeAdd(entry->m_param3);
            host.Send(MenuConnection::Game, objectOpcode, body.Bytes());
            destination(*entry);
        };
        const std::uint16_t npcOpcode = kNpcOpcodes[i];
        // Only the index in m_param2 and the flag are sent; the entry's tile serves the
        // destination step alone.
        NpcOptions[i].m_run = [&host, ctrl, destination, npcOpcode](const MiniMenuEntryHandle& entry) {
            FieldWriter body;
            body.U16Le(entry->m_param2).Byte(ctrl());
            host.Send(MenuConnection::Game, npcOpcode, body.Bytes());
            destination(*entry);
        };
        // Copies the finished closure, so it must follow the assignment above. Both variants send
        // the same opcode.
        NpcOptionsLow[i].m_run = NpcOptions[i].m_run;
        const std::uint16_t groundOpcode = kGroundItemOpcodes[i];
        GroundItemOptions[i].m_run = [this, &host, ctrl, destination, groundOpcode](const MiniMenuEntryHandle& entry) {
            FieldWriter body;
            body.U16LeAdd(entry->m_param4)
                .ByteNeg(ctrl() + 2 * (m_open ? 1 : 0))
                .U16BeAdd(entry->m_param3)
                .U16BeAdd(entry->m_param2);
            host.Send(MenuConnection::Game, groundOpcode, body.Bytes());
            destination(*entry);
        };
    }
    for (std::size_t i = 0; i < 10; ++i) {
        const std::uint16_t opcode = kPlayerOpcodes[i];
        // Player options send the index and the modifier flag and set no destination, unlike
        // SendPlayerTarget.
        PlayerOptions[i].m_run = [&host, ctrl, opcode](const MiniMenuEntryHandle& entry) {
            FieldWriter body;
            body.U16LeAdd(entry->m_param2).ByteAdd(ctrl());
            host.Send(MenuConnection::Game, opcode, body.Bytes());
        };
        PlayerOptionsLow[i].m_run = PlayerOptions[i].m_run;
    }
    // Combines the component chosen by SelectTarget, read from the interface manager, with the
    // object of the entry. The targeting state is only read here, not ended.
    TargetObject.m_run = [&host, ctrl, destination](const MiniMenuEntryHandle& entry) {
        const InterfaceManager& manager = host.GetInterfaces();
        FieldWriter body;
        body.U16LeAdd(manager.m_targetGraphic)
            .I32Be(manager.m_targetPackedId)
            .U16LeAdd(manager.m_targetSubIndex)
            .U16BeAdd(entry->m_param3)
            .I32Le(entry->m_param2)
            .ByteSub(ctrl())
            .U16LeAdd(entry->m_param4);
        host.Send(MenuConnection::Game, kObjectTarget, body.Bytes());
        destination(*entry);
    };
    TargetNpc.m_run = [&host, ctrl, destination](const MiniMenuEntryHandle& entry) {
        const InterfaceManager& manager = host.GetInterfaces();
        FieldWriter body;
        body.ByteAdd(ctrl())
            .U16Be(entry->m_param2)
            .I32Mix1(manager.m_targetPackedId)
            .U16BeAdd(manager.m_targetGraphic)
            .U16Le(manager.m_targetSubIndex);
        host.Send(MenuConnection::Game, kNpcTarget, body.Bytes());
        destination(*entry);
    };
    TargetGroundItem.m_run = [this, &host, ctrl, destination](const MiniMenuEntryHandle& entry) {
        const InterfaceManager& manager = host.GetInterfaces();
        FieldWriter body;
        // The ground item's identity travels in m_param2 and its tile in m_param3 and m_param4.
        // The flag byte combines modifier and open menu as in GroundItemOptions, but in another
        // encoding.
        body.U16BeAdd(entry->m_param3)
            .U16Le(manager.m_targetGraphic)
            .I32Mix1(manager.m_targetPackedId)
            .ByteSub(ctrl() + 2 * (m_open ? 1 : 0))
            .U16Be(entry->m_param2)
            .U16Be(manager.m_targetSubIndex)
            .U16LeAdd(entry->m_param4);
        host.Send(MenuConnection::Game, kGroundItemTarget, body.Bytes());
        destination(*entry);
    };
    TargetPlayer.m_run = [this](const MiniMenuEntryHandle& entry) { SendPlayerTarget(entry->m_param2); };
    // Ignores its entry and looks up the own index when run. Without a local player it passes -1,
    // and the message is still sent.
    TargetSelf.m_run = [this, &host](const MiniMenuEntryHandle&) {
        const std::optional<MenuLocalPlayer> local = host.GetLocalPlayer();
        SendPlayerTarget(local ? local->index : -1);
    };
    TargetComponent.m_run = [&host](const MiniMenuEntryHandle& entry) {
        InterfaceManager& manager = host.GetInterfaces();
        // Targeting may have ended since the entry was created, and then the manager's target
        // fields no longer describe a selection.
        if (!manager.m_targeting)
            return;
        InterfaceRegistry& list = manager.GetInterfaceList();
        // Component entries carry the packed id in m_param4 and the sub-index in m_param3, the
        // reverse of the order one might expect.
        const kor::shared_ptr<Component> target = list.FindAny(entry->m_param4, entry->m_param3);
        if (!target)
            return;
        const kor::shared_ptr<Component> selected = list.FindAny(manager.m_targetPackedId, manager.m_targetSubIndex);
        const ScriptHook* script = target->m_hooks ? target->m_hooks->m_table.Find(39) : nullptr;
        // The target's hook 39 runs only if the selected component can still be found. The message
        // below is sent either way.
        if (script && selected) {
            HookRequest request{game::ScriptRequest(MakeScriptReference(*script),
                                                    PackComponentKey(target->GetPackedId(), target->m_subIndex),
                                                    target, selected),
                                39};
            host.RunHookRequest(request);
        }
        // Built after the hook, so it carries the manager's target fields as the script left them.
        FieldWriter body;
        body.I32Le(entry->m_param4)
            .U16Be(manager.m_targetSubIndex)
            .U16Le(manager.m_targetGraphic)
            .I32Be(manager.m_targetPackedId)
            .U16Be(entry->m_param3)
            .U16Le(target->GetGraphicId());
        // Main states 20 and 23 prefer the lobby connection; otherwise the game connection comes
        // first and the fallback last. State 20 with only the game connected therefore uses the
        // game, and with none of them connected nothing is sent.
        const std::int32_t state = host.GetMainState();
        MenuConnection connection = MenuConnection::Fallback;
        if ((state == 20 || state == 23) && host.IsConnected(MenuConnection::Lobby))
            connection = MenuConnection::Lobby;
        else if (host.IsConnected(MenuConnection::Game))
            connection = MenuConnection::Game;
        else if (!host.IsConnected(MenuConnection::Fallback))
            return;
        host.Send(connection, kComponentTarget, body.Bytes());
    };
    SelectTarget.m_run = [&host](const MiniMenuEntryHandle& entry) {
        InterfaceManager& manager = host.GetInterfaces();
        const kor::shared_ptr<Component> component =
            manager.GetInterfaceList().FindAny(entry->m_param4, entry->m_param3);
        if (!component)
            return;
        // A running selection is ended before the new one begins. An entry whose component is gone
        // returns earlier and leaves the running selection alone.
        manager.EndTargeting();
        const std::string option = std::string(component->m_data.GetOptionName()) + "<col=ffffff>";
        manager.BeginTargeting(component, option.c_str());
    };
    ContinueComponent.m_run = [&host](const MiniMenuEntryHandle& entry) {
        InterfaceManager& manager = host.GetInterfaces();
        // Only one continue may be pending. Further clicks are ignored until m_pendingContinue is
        // cleared, which does not happen in this action.
        if (manager.m_pendingContinue)
            return;
        manager.m_pendingContinue = manager.GetInterfaceList().FindAny(entry->m_param4, entry->m_param3);
        manager.SendContinue();
    };
    // Writes no message itself: ChooseOption gets the component together with the ids, the option
    // in m_param2 and the target text.
    ComponentOption.m_run = [&host](const MiniMenuEntryHandle& entry) {
        InterfaceManager& manager = host.GetInterfaces();
        const kor::shared_ptr<Component> component =
            manager.GetInterfaceList().FindAny(entry->m_param4, entry->m_param3);
        manager.ChooseOption(component, entry->m_param4, entry->m_param3, entry->m_param2, entry->m_targetText, true);
    };
    ComponentOptionLow.m_run = ComponentOption.m_run;
    WikiSearch.m_run = [this, &host](const MiniMenuEntryHandle& entry) {
        if (!entry)
            return;
        // The text is appended directly to m_wikiUrl, which must therefore end where the search
        // term begins. Tags are removed first, or the encoding would turn them into part of the
        // term.
        const std::string url = m_wikiUrl + host.EncodeForm(StripMarkup(entry->m_targetText));
        if (!host.IsOpenableAddress(url)) {
            // Each refused base address is remembered, so repeated clicks log one warning; a
            // different address is reported again.
            if (std::find(m_refusedWikiAddresses.begin(), m_refusedWikiAddresses.end(), m_wikiUrl) ==
                m_refusedWikiAddresses.end()) {
                m_refusedWikiAddresses.push_back(m_wikiUrl);
                core::Logger::Get().Write("wiki search address refused: not an http or https address", kLogWarning);
            }
            return;
        }
        host.OpenUrl(url);
    };
    for (std::size_t i = 0; i < 5; ++i) {
        const std::int32_t type = kMapElementTriggers[i];
        // Sends nothing from here; the host runs the trigger with the two values stored in the
        // entry.
        MapElementOptions[i].m_run = [&host, type](const MiniMenuEntryHandle& entry) {
            host.RunMapElementTrigger(type, entry->m_param2, entry->m_param3);
        };
    }
    // An empty body instead of an unset m_run, so the menu can run this entry like any other.
    CancelMenu.m_run = [](const MiniMenuEntryHandle&) {};
}

}  // namespace kor::ui
