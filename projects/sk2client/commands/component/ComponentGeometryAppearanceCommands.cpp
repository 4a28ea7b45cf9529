// Placing, sizing, hiding, colouring and margins of a component, its absolute position, its resize
// hook, and the two grid sums. Every component command is registered in both forms.
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ComponentCommandList.h"
#include "sk2client/commands/opcodes/ComponentLookup.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "sk2client/commands/opcodes/TypedComponent.h"
#include "ui/InterfaceManager.h"
#include "ui/components/Component.h"
#include "ui/components/HookProperties.h"
#include "ui/components/Interface.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

// Places, sizes, colours and hides components for scripts, and reads the same values back.
// Handlers pop their arguments top first, so variables are listed in reverse of the script's push
// order, then change the component and, where needed, lay it out again or record the change.
// Getters push through PushResult, apart from the margin getters, which push four values at once.
// Absolute positions are summed up the chain of ancestors, across interface mounts. The two grid
// sums work on numbers alone and touch no component.
constexpr std::int32_t kColourChange = 6;
constexpr std::int32_t kHiddenChange = 7;
constexpr std::int32_t kPositionChange = 11;
constexpr std::uint8_t kResizeHook = 43;
constexpr std::int32_t kMaxHookDepth = 10;

// Turns a push onto a full stack into the stack fault, so getters can return this directly.
const ScriptError& PushResult(ScriptState& state, std::int32_t value)
{
    return PushInt(state, value) ? game::kScriptContinue : StackFault();
}

// Null when the state has no command sides. Callers then go without mounts, layout or hook
// requests instead of failing.
ui::InterfaceManager* Interfaces(ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return sides ? sides->interfaces : nullptr;
}

// The script pushes x, y, x mode, y mode, and PopInts fills its arguments from the top of the
// stack down.
const ScriptError& SetPosition(const ComponentHandle& component, const InterfaceHandle& owner, Client&,
                               ScriptState& state)
{
    std::int32_t yMode = 0, xMode = 0, y = 0, x = 0;
    if (!PopInts(state, yMode, xMode, y, x))
        return StackFault();
    component->SetX(x);
    component->SetY(y);
    // Clamping comes before the narrowing cast: a mode of 256 becomes 5 here, where the cast alone
    // would make it 0. Negative modes become 0.
    component->SetXMode(static_cast<std::uint8_t>(std::clamp(xMode, 0, 5)));
    component->SetYMode(static_cast<std::uint8_t>(std::clamp(yMode, 0, 5)));
    // Layout runs after all four setters so that it works from the complete placement, and the
    // change is recorded last.
    ResolveAndLayOut(component, owner, state);
    RecordLocalChange(*component, owner.Get(), kPositionChange, state);
    return game::kScriptContinue;
}

// Follows the same pattern as SetPosition, but the modes stop at 4 and no local change is
// recorded.
const ScriptError& SetSize(const ComponentHandle& component, const InterfaceHandle& owner, Client&, ScriptState& state)
{
    std::int32_t heightMode = 0, widthMode = 0, height = 0, width = 0;
    if (!PopInts(state, heightMode, widthMode, height, width))
        return StackFault();
    component->SetWidthValue(width);
    component->SetHeightValue(height);
    component->SetWidthMode(static_cast<std::uint8_t>(std::clamp(widthMode, 0, 4)));
    component->SetHeightMode(static_cast<std::uint8_t>(std::clamp(heightMode, 0, 4)));
    ResolveAndLayOut(component, owner, state);
    return game::kScriptContinue;
}

// This and the next three getters read the component's laid-out values, not the raw numbers and
// modes given to the setters.
const ScriptError& GetX(const ComponentHandle& c, const InterfaceHandle&, Client&, ScriptState& s)
{
    return PushResult(s, c->m_layoutX);
}
const ScriptError& GetY(const ComponentHandle& c, const InterfaceHandle&, Client&, ScriptState& s)
{
    return PushResult(s, c->m_layoutY);
}
const ScriptError& GetWidth(const ComponentHandle& c, const InterfaceHandle&, Client&, ScriptState& s)
{
    return PushResult(s, c->m_width);
}
const ScriptError& GetHeight(const ComponentHandle& c, const InterfaceHandle&, Client&, ScriptState& s)
{
    return PushResult(s, c->m_height);
}

// The next ancestor: the live parent, else the component the interface is mounted on.
ComponentHandle NextAncestor(const ui::Component& component, ui::InterfaceManager* manager)
{
    if (ComponentHandle parent = component.m_parent.Lock())
        return parent;
    if (!manager)
        return {};
    // The mounts are keyed by the parent component's id, so finding the one that holds this
    // interface takes a scan. Without a match the component is at the top and the walk ends.
    for (const auto& [parentId, mount] : manager->m_mounts)
        if (mount && mount->m_interfaceId == component.m_interfaceId)
            return manager->GetInterfaceList().FindComponent(parentId);
    return {};
}

// axis 0: x (left bytes), 1: y (top bytes). Margin bytes add as read, 255 included.
std::int32_t AbsolutePosition(const ComponentHandle& component, ScriptState& state, int axis)
{
    ui::InterfaceManager* manager = Interfaces(state);
    // The sum is unsigned so that overflow wraps instead of being undefined. The component's own
    // margins are not added, just those of its ancestors.
    auto sum = static_cast<std::uint32_t>(axis == 0 ? component->m_layoutX : component->m_layoutY);
    ComponentHandle ancestor = NextAncestor(*component, manager);
    // Mounts never nest an interface inside itself; the bound only keeps a broken tree finite.
    for (int steps = 0; ancestor && steps < 65536; ++steps) {
        sum += static_cast<std::uint32_t>(axis == 0 ? ancestor->m_layoutX : ancestor->m_layoutY);
        // Margin sets 0 and 2 shift the content, and set 1 is not counted. From a packed
        // 0x04030201, axis 0 takes 1 (left) and axis 1 takes 2 (top).
        for (std::int32_t set : {0, 2})
            if (ancestor->HasContentMargins(set))
                sum += (ancestor->GetContentMargins(set) >> (8 * axis)) & 0xff;
        ancestor = NextAncestor(*ancestor, manager);
    }
    return static_cast<std::int32_t>(sum);
}

const ScriptError& GetAbsoluteX(const ComponentHandle& c, const InterfaceHandle&, Client&, ScriptState& s)
{
    return PushResult(s, AbsolutePosition(c, s, 0));
}
const ScriptError& GetAbsoluteY(const ComponentHandle& c, const InterfaceHandle&, Client&, ScriptState& s)
{
    return PushResult(s, AbsolutePosition(c, s, 1));
}

const ScriptError& SetHide(const ComponentHandle& component, const InterfaceHandle& owner, Client&, ScriptState& state)
{
    std::int32_t flag = 0;
    if (!PopInt(state, flag))
        return StackFault();
    if (!owner)
        return game::MakeScriptError("%s: component without an interface", "cc_if_sethide");
    // Exactly 1 hides the component; any other value, 2 or -1 included, shows it.
    owner->SetComponentHidden(*component, flag == 1 ? 1 : 0);
    RecordLocalChange(*component, owner.Get(), kHiddenChange, state);
    return game::kScriptContinue;
}

// A component without an interface reads as hidden, whereas SetHide reports an error for it.
const ScriptError& GetHide(const ComponentHandle& component, const InterfaceHandle& owner, Client&, ScriptState& state)
{
    return PushResult(state, !owner || owner->IsComponentHidden(*component) ? 1 : 0);
}

const ScriptError& SetColour(const ComponentHandle& component, const InterfaceHandle& owner, Client&,
                             ScriptState& state)
{
    std::int32_t colour = 0;
    if (!PopInt(state, colour))
        return StackFault();
    component->m_colour = static_cast<std::uint32_t>(colour);
    RecordLocalChange(*component, owner.Get(), kColourChange, state);
    return game::kScriptContinue;
}

const ScriptError& GetColour(const ComponentHandle& c, const InterfaceHandle&, Client&, ScriptState& s)
{
    return PushResult(s, static_cast<std::int32_t>(c->m_colour));
}

// Stores the inverse as alpha: transparency 0 gives 255 and 200 gives 55. Just the low byte
// counts, so 256 acts like 0.
const ScriptError& SetTransparency(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                   ScriptState& state)
{
    std::int32_t transparency = 0;
    if (!PopInt(state, transparency))
        return StackFault();
    component->m_alpha = static_cast<std::uint8_t>(~static_cast<std::uint32_t>(transparency) & 0xff);
    return game::kScriptContinue;
}

// Undoes the inversion in SetTransparency, so a value from 0 to 255 reads back as it was set.
const ScriptError& GetTransparency(const ComponentHandle& c, const InterfaceHandle&, Client&, ScriptState& s)
{
    return PushResult(s, 255 - c->m_alpha);
}

// Left goes in the lowest byte and bottom in the highest: 1, 2, 3, 4 pack to 0x04030201. Each
// value keeps its low byte, so -1 is stored as 255.
std::uint32_t PackMargins(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    return (static_cast<std::uint32_t>(left) & 0xff) | (static_cast<std::uint32_t>(top) & 0xff) << 8 |
           (static_cast<std::uint32_t>(right) & 0xff) << 16 | (static_cast<std::uint32_t>(bottom) & 0xff) << 24;
}

// The caller must have checked that the component has this margin set. A container is laid out
// again once the new margins are stored; other components just keep the value.
const ScriptError& StoreMargins(const ComponentHandle& component, std::int32_t set, std::int32_t left,
                                std::int32_t top, std::int32_t right, std::int32_t bottom, ScriptState& state)
{
    component->SetContentMargins(set, PackMargins(left, top, right, bottom));
    if (component->IsContainer())
        if (ui::InterfaceManager* manager = Interfaces(state))
            manager->LayoutComponent(component, false, false);
    return game::kScriptContinue;
}

const ScriptError& PushMargins(const ui::Component& component, std::int32_t set, ScriptState& state)
{
    // Room for all four values is checked first, so a script gets the whole set or none of it.
    if (state.m_intCount + 4 > ScriptState::kStackSize)
        return StackFault();
    const std::uint32_t packed = component.GetContentMargins(set);
    // Pushes left, top, right, bottom, the order in which the setters expect them. A byte of 255
    // comes back as -1, so a margin set as 255 also reads as -1.
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t byte = (packed >> shift) & 0xff;
        state.m_intStack[state.m_intCount++] = byte == 255 ? -1 : static_cast<std::int32_t>(byte);
    }
    return game::kScriptContinue;
}

// Shared by the setter and the getter of set 0, so the message carries a common name.
const ScriptError& NoContentMargins(const ui::Component& component)
{
    return game::MakeScriptError("%s: component of type %d does not support content margins", "cc_if_margins",
                                 component.GetType());
}

const ScriptError& NoMarginSet(const ui::Component& component, std::int32_t set)
{
    return game::MakeScriptError("%s: component of type %d does not contain margin index %d", "cc_if_margin",
                                 component.GetType(), set);
}

// Works on set 0. The arguments are popped before the component is checked, so they are consumed
// even when the call ends in an error.
const ScriptError& SetMargins(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t bottom = 0, right = 0, top = 0, left = 0;
    if (!PopInts(state, bottom, right, top, left))
        return StackFault();
    if (!component->HasContentMargins(0))
        return NoContentMargins(*component);
    return StoreMargins(component, 0, left, top, right, bottom, state);
}

const ScriptError& GetMargins(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    if (!component->HasContentMargins(0))
        return NoContentMargins(*component);
    return PushMargins(*component, 0, state);
}

// The set index is pushed first and so popped last, beneath the four margins.
const ScriptError& MarginSet(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t bottom = 0, right = 0, top = 0, left = 0, set = 0;
    if (!PopInts(state, bottom, right, top, left, set))
        return StackFault();
    // The index comes straight from the script, so it is checked here before it reaches the margin
    // storage.
    if (!component->HasContentMargins(set))
        return NoMarginSet(*component, set);
    return StoreMargins(component, set, left, top, right, bottom, state);
}

const ScriptError& MarginGet(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t set = 0;
    if (!PopInt(state, set))
        return StackFault();
    if (!component->HasContentMargins(set))
        return NoMarginSet(*component, set);
    return PushMargins(*component, set, state);
}

// The stored flag has the opposite sense: 1 clears pass-through and any other value sets it. The
// other flag bits are kept.
const ScriptError& SetBlocksMouse(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                  ScriptState& state)
{
    std::int32_t flag = 0;
    if (!PopInt(state, flag))
        return StackFault();
    if (flag == 1)
        component->m_flags &= static_cast<std::uint8_t>(~ui::Component::kFlagPassThrough);
    else
        component->m_flags |= ui::Component::kFlagPassThrough;
    return game::kScriptContinue;
}

const ScriptError& SetCursor(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t cursor = 0;
    if (!PopInt(state, cursor))
        return StackFault();
    // Keeps the low 16 bits, so -1 is stored as 65535.
    component->m_cursor = static_cast<std::uint16_t>(cursor);
    return game::kScriptContinue;
}

const ScriptError& CallOnResize(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    // The unsigned comparison refuses negative depths as well. A script at depth 9 may still queue
    // one at depth 10, which in turn is refused.
    if (static_cast<std::uint32_t>(state.m_hookDepth) >= kMaxHookDepth)
        return game::MakeScriptError("%s: Too many nested clientscript calls", "callonresize");
    // The manager's own builder makes the request (script, key, handle) when the hook is set.
    ui::InterfaceManager* manager = Interfaces(state);
    // No manager, or no request queued, is not an error: the script simply goes on.
    if (!manager || !ui::QueueHookRequest(manager->m_hookRequests, kResizeHook, component))
        return game::kScriptContinue;
    // Its script runs one level deeper than this one.
    manager->m_hookRequests.back().m_hookDepth = state.m_hookDepth + 1;
    return game::kScriptContinue;
}

// Counts a gap before, between and after the cells. Cells of 32 by 20 in 4 columns and 3 rows with
// gap 2 give (32 + 2) * 4 + 2 = 138 wide and (20 + 2) * 3 + 2 = 68 high.
const ScriptError& CalcGridSize(Client&, ScriptState& state)
{
    std::int32_t gap = 0, rows = 0, columns = 0, cellHeight = 0, cellWidth = 0;
    // The room check runs after the five pops, so it sees the final stack depth, and the two
    // pushes at the end need no check of their own.
    if (!PopInts(state, gap, rows, columns, cellHeight, cellWidth) || state.m_intCount + 2 > ScriptState::kStackSize)
        return StackFault();
    // Sizes keep 16 bits, counts and gap 8. A column count of 256 thus becomes 0, and both totals
    // are then 0.
    const std::uint32_t w = static_cast<std::uint16_t>(cellWidth), h = static_cast<std::uint16_t>(cellHeight);
    const std::uint32_t c = static_cast<std::uint8_t>(columns), r = static_cast<std::uint8_t>(rows);
    const std::uint32_t g = static_cast<std::uint8_t>(gap);
    std::int32_t totalWidth = 0, totalHeight = 0;
    if (w && h && c && r) {
        // Totals wrap at 65536: 100 columns of width 1000 without a gap give 100000, which is
        // returned as 34464.
        totalWidth = static_cast<std::uint16_t>((w + g) * c + g);
        totalHeight = static_cast<std::uint16_t>((h + g) * r + g);
    }
    PushInt(state, totalWidth);
    PushInt(state, totalHeight);
    return game::kScriptContinue;
}

// The reverse of CalcGridSize: how many whole cells fit in a total size. A width of 138 with cells
// of 32 and gap 2 gives (138 - 2) / 34 = 4 columns; a width of 137 gives 3.
const ScriptError& CalcGridCells(Client&, ScriptState& state)
{
    std::int32_t gap = 0, cellHeight = 0, cellWidth = 0, totalHeight = 0, totalWidth = 0;
    if (!PopInts(state, gap, cellHeight, cellWidth, totalHeight, totalWidth) ||
        state.m_intCount + 2 > ScriptState::kStackSize)
        return StackFault();
    const float tw = static_cast<std::uint16_t>(totalWidth), th = static_cast<std::uint16_t>(totalHeight);
    const float cw = static_cast<std::uint16_t>(cellWidth), ch = static_cast<std::uint16_t>(cellHeight);
    const float g = static_cast<std::uint8_t>(gap);
    std::int32_t columns = 0, rows = 0;
    // One zero size makes both answers 0. It also keeps the divisors at 1 or more, since the gap
    // is never negative.
    if (tw != 0.0f && th != 0.0f && cw != 0.0f && ch != 0.0f) {
        // Inside the int range: the sizes are 16-bit and the gap 8-bit.
        columns = static_cast<std::uint8_t>(static_cast<std::int32_t>(std::floor((tw - g) / (cw + g) + 0.001f)));
        rows = static_cast<std::uint8_t>(static_cast<std::int32_t>(std::floor((th - g) / (ch + g) + 0.001f)));
    }
    PushInt(state, columns);
    PushInt(state, rows);
    return game::kScriptContinue;
}

// Each row ties one handler to its two command ids, one for each form.
constexpr ComponentCommandRow kCommands[] = {
    {1495, 695, &SetPosition},   {725, 1593, &GetX},          {2043, 328, &GetY},
    {862, 332, &GetAbsoluteX},   {2211, 1839, &GetAbsoluteY}, {1151, 518, &SetSize},
    {676, 912, &GetWidth},       {897, 530, &GetHeight},      {208, 230, &SetHide},
    {852, 551, &GetHide},        {1554, 1391, &SetColour},    {2170, 1809, &GetColour},
    {2115, 1885, &SetTransparency}, {125, 746, &GetTransparency}, {2080, 1803, &SetMargins},
    {1888, 214, &GetMargins},    {2088, 1647, &MarginSet},    {1791, 640, &MarginGet},
    {1703, 2205, &SetBlocksMouse}, {132, 1231, &SetCursor},   {552, 1494, &CallOnResize},
};

}  // namespace

void RegisterGeometryCommands(CommandTable& table)
{
    RegisterComponentCommands<kCommands>(table);
    // The grid sums take no component, so they are registered directly, under one id each.
    Register(table, 1102, &CalcGridSize);
    Register(table, 394, &CalcGridCells);
}

}  // namespace kor::opcode
