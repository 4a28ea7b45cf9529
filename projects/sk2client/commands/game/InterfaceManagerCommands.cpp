// Commands over the interface manager as a whole: script-opened sub-interfaces, the game view, target
// mode, drag and pan state, the pointer input rectangle, hover hooks, the cursor, and the interface
// scale and target rectangle shared with the 2-D renderer.
#include "core/SharedPtr.h"
#include "core/math/IntegerBits.h"
#include "game/forgeline5/entities/TextPanel.h"
#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/gui/UIScaler.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "ui/InterfaceManager.h"
#include "ui/SubInterfaceMount.h"
#include "ui/components/Component.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <mutex>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

// Gives scripts control of the interface manager, which is looked up anew on each call through the
// state's command sides. Simple commands are small functions wrapped by templates that fetch the
// manager, pop an int where one is needed and push a result where there is one; those with more
// arguments or their own failure rules are written out. Display commands go on to the frame's
// scaler and renderer, and take their absence as nothing to do or as a default, not as an error.
// Sub-interface queries look mounts up by parent id and count a closed one as absent.
constexpr std::int32_t kCloseModalOpcode = 58;
constexpr std::int32_t kDefaultDpi = 96;

const ScriptError& NoManager() { return game::MakeScriptError("%s: no interface manager", "command"); }

// Null covers both missing sides and sides without a manager, so callers need a single test before
// they report NoManager.
ui::InterfaceManager* Manager(ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return sides ? sides->interfaces : nullptr;
}

// The 2-D renderer's scaler and the renderer itself, once the first frame made them; null before.
graphics::UIScaler* Scaler(ui::InterfaceManager& manager) { return manager.GetFrameContext().services.scaler; }
graphics::GUIManager* Renderer(ui::InterfaceManager& manager)
{
    return manager.GetFrameContext().services.renderer;
}

// The mount at parentId that is not being closed, or null.
const ui::SubInterfaceMount* LiveMount(const ui::InterfaceManager& manager, std::int32_t parentId)
{
    // The returned pointer owns nothing. Callers test or read it at once and do not keep it past
    // their own command.
    const ui::SubInterfaceMount* mount = manager.FindMount(parentId).Get();
    return mount && mount->m_state != ui::SubInterfaceMount::kStateClosed ? mount : nullptr;
}

// A command that reads or changes the manager and pushes at most one int.
template <std::int32_t (*Read)(ui::InterfaceManager&)>
const ScriptError& ManagerValue(Client&, ScriptState& state)
{
    ui::InterfaceManager* manager = Manager(state);
    if (!manager)
        return NoManager();
    // Read runs before the push, so whatever it changed in the manager stands even if the push
    // then fails.
    return PushIntResult(state, Read(*manager));
}

template <void (*Change)(ui::InterfaceManager&)>
const ScriptError& ManagerChange(Client&, ScriptState& state)
{
    ui::InterfaceManager* manager = Manager(state);
    if (!manager)
        return NoManager();
    Change(*manager);
    return game::kScriptContinue;
}

// The int is popped before the manager is tested, so a short stack is reported ahead of a missing
// manager, and the argument is consumed either way.
template <void (*Change)(ui::InterfaceManager&, std::int32_t)>
const ScriptError& ManagerChangeWithInt(Client&, ScriptState& state)
{
    ui::InterfaceManager* manager = Manager(state);
    std::int32_t value = 0;
    if (!PopInt(state, value))
        return StackFault();
    if (!manager)
        return NoManager();
    Change(*manager, value);
    return game::kScriptContinue;
}

const ScriptError& IsSubInterfaceMounted(Client&, ScriptState& state)
{
    std::int32_t interfaceId = 0;
    std::int32_t parentId = 0;
    if (!PopInts(state, interfaceId, parentId))
        return StackFault();
    ui::InterfaceManager* manager = Manager(state);
    if (!manager)
        return NoManager();
    const ui::SubInterfaceMount* mount = LiveMount(*manager, parentId);
    // Gives 1 only if this very interface is mounted at the parent. An empty place, a closed mount
    // or another interface gives 0.
    return PushIntResult(state, mount && mount->m_interfaceId == interfaceId ? 1 : 0);
}

// Asks only whether something live is mounted at the parent, whichever interface it is.
const ScriptError& HasSubInterface(Client&, ScriptState& state)
{
    std::int32_t parentId = 0;
    if (!PopInt(state, parentId))
        return StackFault();
    ui::InterfaceManager* manager = Manager(state);
    if (!manager)
        return NoManager();
    return PushIntResult(state, LiveMount(*manager, parentId) ? 1 : 0);
}

// Message 58 goes on the game connection only (the manager's own sink is not asked), then every modal
// mount closes quietly.
const ScriptError& CloseModals(Client&, ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    if (!sides || !sides->interfaces)
        return NoManager();
    // The sender is optional; without it no message goes out, but the modals below still close.
    if (sides->sendGameMessage)
        sides->sendGameMessage(kCloseModalOpcode, {});
    sides->interfaces->CloseModalSubInterfaces(false);
    return game::kScriptContinue;
}

// The mount records come from a pool shared with other threads' makers; only the allocation is
// taken under its lock.
kor::shared_ptr<ui::SubInterfaceMount> NewScriptMount(std::int32_t interfaceId, std::int32_t parentId)
{
    // One static mutex serves all callers of this function. The guard is released only after the
    // return value has been built, so the whole allocation happens under the lock.
    static std::mutex poolLock;
    const std::lock_guard<std::mutex> hold(poolLock);
    return kor::MakeShared<ui::SubInterfaceMount>(interfaceId, parentId, ui::SubInterfaceMount::kTypeScript, true);
}

// Mounted silently: no load hooks, no hook 41. A refused mount (the interface would hold itself)
// changes nothing.
const ScriptError& OpenSubInterface(Client&, ScriptState& state)
{
    std::int32_t interfaceId = 0;
    std::int32_t parentId = 0;
    if (!PopInts(state, interfaceId, parentId))
        return StackFault();
    ui::InterfaceManager* manager = Manager(state);
    if (!manager)
        return NoManager();
    // The mount carries the script type, and that is what later allows CloseSubInterface to close
    // it.
    manager->OpenSubInterface(NewScriptMount(interfaceId, parentId), true);
    return game::kScriptContinue;
}

// Closes only live mounts of the script type. A mount of another type, or none at all, is left
// alone and the script simply goes on.
const ScriptError& CloseSubInterface(Client&, ScriptState& state)
{
    std::int32_t parentId = 0;
    if (!PopInt(state, parentId))
        return StackFault();
    ui::InterfaceManager* manager = Manager(state);
    if (!manager)
        return NoManager();
    // Kept as a shared pointer, and not fetched through LiveMount, so the mount stays alive during
    // the close even if the manager drops its own reference.
    const kor::shared_ptr<ui::SubInterfaceMount> mount = manager->FindMount(parentId);
    if (mount && mount->m_state != ui::SubInterfaceMount::kStateClosed &&
        mount->m_mountType == ui::SubInterfaceMount::kTypeScript)
        manager->CloseSubInterface(mount, true, true);
    return game::kScriptContinue;
}

std::int32_t GameViewComponent(ui::InterfaceManager& manager)
{
    const ui::Component* view = manager.m_gameView.Get();
    if (!view)
        return -1;
    const std::int32_t packed = view->GetPackedId();
    // Low 16 bits that are all ones count as no component: 0x0005ffff gives -1, while 0x00050003
    // is returned unchanged as 327683.
    return (packed & 0xffff) == 0xffff ? -1 : packed;
}

void SetWorldViewEnabled(ui::InterfaceManager& manager, std::int32_t flag)
{
    manager.m_sceneEnabled = flag == 1;
    // This flag only latches: a 1 turns it on, and a later 0 clears m_sceneEnabled but leaves
    // m_sceneShown set.
    manager.m_sceneShown = manager.m_sceneShown || flag == 1;
}

const ScriptError& SetLoadingOverlay(Client&, ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    if (!HasInts(state, 11))
        return StackFault();
    std::array<std::int32_t, 11> values{};
    // Lowering the count first makes it the index of the earliest of the eleven ints, so values[0]
    // is the one pushed first. The slots keep their contents until something is pushed over them.
    state.m_intCount -= 11;
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = state.m_intStack[state.m_intCount + i];
    if (!sides)
        return NoManager();
    // Without a panel the eleven ints are still consumed and the command succeeds without effect.
    if (sides->statusPanel) {
        sides->statusPanel->Configure(values[0], values[1], values[2], values[3], values[4], values[5], values[6],
                                      values[7], values[8], values[9], values[10]);
    }
    return game::kScriptContinue;
}

std::int32_t Cursor(ui::InterfaceManager& manager) { return manager.m_cursor; }
void SetDragStarted(ui::InterfaceManager& manager) { manager.m_dragging = true; }
void ClearDragStarted(ui::InterfaceManager& manager) { manager.m_dragging = false; }
void ResetPan(ui::InterfaceManager& manager) { manager.m_scrollDrag.Reset(); }
// Reads the tracked component and not the m_dragging flag, so SetDragStarted alone does not make
// this 1. Once the component is gone the handle has expired and the answer is 0.
std::int32_t IsDragging(ui::InterfaceManager& manager) { return manager.m_dragComponent.Expired() ? 0 : 1; }
std::int32_t IsPanning(ui::InterfaceManager& manager) { return manager.m_scrollDrag.component.Expired() ? 0 : 1; }
std::int32_t IsTargetMode(ui::InterfaceManager& manager) { return manager.m_targeting ? 1 : 0; }
void EndTargetMode(ui::InterfaceManager& manager) { manager.EndTargeting(); }
// Only 1 enables the hooks; any other value, 2 included, disables them.
void SetHoverHooks(ui::InterfaceManager& manager, std::int32_t flag) { manager.m_hoverHooksEnabled = flag == 1; }
// Leaves the same state as SetInputRegion called with four zeros.
void ClearInputRegion(ui::InterfaceManager& manager)
{
    for (std::int32_t& value : manager.m_inputRect)
        value = 0;
}

// A back buffer without width or height, or a scale that is not a positive number, changes nothing.
const ScriptError& SetScaleFromSize(Client&, ScriptState& state)
{
    std::int32_t height = 0;
    std::int32_t width = 0;
    if (!PopInts(state, height, width))
        return StackFault();
    ui::InterfaceManager* manager = Manager(state);
    if (!manager)
        return NoManager();
    graphics::UIScaler* scaler = Scaler(*manager);
    if (!scaler)
        return game::kScriptContinue;
    const graphics::ScalerDisplay::Size buffer = scaler->GetDisplay().GetBackBufferSize();
    // Guards the divisions below, which would otherwise divide by a zero size.
    if (buffer.width <= 0 || buffer.height <= 0)
        return game::kScriptContinue;
    // The tighter dimension decides: for a 1920 x 1080 buffer, a request of 960 x 1080 gives
    // min(0.5, 1.0) = 0.5. The scale is used only for the test that follows; the scaler is handed
    // the sizes themselves.
    const float scale = std::min(static_cast<float>(width) / static_cast<float>(buffer.width),
                                 static_cast<float>(height) / static_cast<float>(buffer.height));
    // The negated comparison refuses NaN along with zero and negative scales, which a test for
    // scale <= 0 would let through.
    if (!(scale > 0.0f) || !std::isfinite(scale))
        return game::kScriptContinue;
    scaler->FitReferenceSize(width, height);
    return game::kScriptContinue;
}

const ScriptError& GetBackBufferSize(Client&, ScriptState& state)
{
    ui::InterfaceManager* manager = Manager(state);
    if (!manager)
        return NoManager();
    graphics::ScalerDisplay::Size buffer;
    if (const graphics::UIScaler* scaler = Scaler(*manager))
        buffer = scaler->GetDisplay().GetBackBufferSize();
    // Room for both ints is checked first, so a script cannot be left with the width alone.
    // Without a scaler the size pushed is the default-constructed one.
    if (state.m_intCount + 2 > ScriptState::kStackSize)
        return StackFault();
    PushInt(state, buffer.width);
    PushInt(state, buffer.height);
    return game::kScriptContinue;
}

// Falls back to 96 both when there is no scaler yet and when the display reports no value for the
// main window.
std::int32_t Dpi(ui::InterfaceManager& manager)
{
    const graphics::UIScaler* scaler = Scaler(manager);
    const std::optional<std::int32_t> dpi = scaler ? scaler->GetDisplay().GetMainWindowDpi() : std::nullopt;
    return dpi.value_or(kDefaultDpi);
}

// The length is truncated before it is scaled, so (0.5, 0.5) gives 0.
const ScriptError& GetApplicationMetrics(Client&, ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    if (!sides)
        return NoManager();
    if (state.m_intCount + 3 > ScriptState::kStackSize)
        return StackFault();
    const double x = sides->applicationPair[0];
    const double y = sides->applicationPair[1];
    PushInt(state, math::TruncateToInt(x * 100.0));
    PushInt(state, math::TruncateToInt(y * 100.0));
    // For the pair (1.5, 2) the length 2.5 becomes 2 and then 200, so the three results are 150,
    // 200 and 200.
    PushInt(state, math::TruncateToInt(std::sqrt(x * x + y * y)) * 100);
    return game::kScriptContinue;
}

void SetScalerValue(ui::InterfaceManager& manager, std::int32_t value)
{
    // Without a scaler the value is dropped and not kept for one made later.
    if (graphics::UIScaler* scaler = Scaler(manager))
        scaler->SetViewportValue(value);
}

const ScriptError& GetTargetRect(Client&, ScriptState& state)
{
    ui::InterfaceManager* manager = Manager(state);
    if (!manager)
        return NoManager();
    graphics::InterfaceViewport rect;
    if (const graphics::UIScaler* scaler = Scaler(*manager))
        rect = scaler->GetViewport();
    if (state.m_intCount + 4 > ScriptState::kStackSize)
        return StackFault();
    // Pushed as x, y, width, height, the order SetTargetRect reads them in, so a script can hand
    // the four ints straight back to restore the rectangle.
    for (std::int32_t value : {rect.x, rect.y, rect.width, rect.height})
        PushInt(state, value);
    return game::kScriptContinue;
}

// The scaler and the renderer each take the rectangle and recompute.
void ApplyTargetRect(ui::InterfaceManager& manager, const graphics::InterfaceViewport& scalerRect,
                     const graphics::InterfaceViewport& rendererRect)
{
    // The scaler and the renderer are tested separately, so one is still updated when the other is
    // missing. For both, the rectangle is stored before the recompute that has to take it into
    // account.
    if (graphics::UIScaler* scaler = Scaler(manager)) {
        scaler->SetViewport(scalerRect);
        scaler->Update();
    }
    if (graphics::GUIManager* renderer = Renderer(manager)) {
        renderer->SetReferenceViewport(rendererRect.x, rendererRect.y, rendererRect.width, rendererRect.height);
        renderer->RefreshTargetSize(true);
    }
}

// Four ints in push order: the lowest of them first.
bool PopRect(ScriptState& state, std::array<std::int32_t, 4>& out)
{
    // On a short stack nothing is removed and out stays as it was, so the caller can fault at
    // once.
    if (!HasInts(state, 4))
        return false;
    state.m_intCount -= 4;
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = state.m_intStack[state.m_intCount + i];
    return true;
}

const ScriptError& SetTargetRect(Client&, ScriptState& state)
{
    std::array<std::int32_t, 4> values{};
    if (!PopRect(state, values))
        return StackFault();
    ui::InterfaceManager* manager = Manager(state);
    if (!manager)
        return NoManager();
    // The first value pushed becomes x and the last the height. The numbers are passed on without
    // a range check here.
    const graphics::InterfaceViewport rect{values[0], values[1], values[2], values[3]};
    ApplyTargetRect(*manager, rect, rect);
    return game::kScriptContinue;
}

// The two receivers get different values on a reset, zeros for the scaler and -1 for the renderer,
// which is why ApplyTargetRect takes two rectangles.
void ResetTargetRect(ui::InterfaceManager& manager) { ApplyTargetRect(manager, {0, 0, 0, 0}, {-1, -1, -1, -1}); }

const ScriptError& SetInputRegion(Client&, ScriptState& state)
{
    std::array<std::int32_t, 4> values{};
    if (!PopRect(state, values))
        return StackFault();
    ui::InterfaceManager* manager = Manager(state);
    if (!manager)
        return NoManager();
    // Copied index by index in push order, with no check on the values, into the array that
    // ClearInputRegion zeroes.
    for (std::size_t i = 0; i < values.size(); ++i)
        manager->m_inputRect[i] = values[i];
    return game::kScriptContinue;
}

}  // namespace

void RegisterInterfaceManagerCommands(CommandTable& table)
{
    // Two opcodes share this handler, as 117 and 1063 share SetScaleFromSize further down, so a
    // change to either handler affects both of its commands.
    Register(table, 40, &IsSubInterfaceMounted);
    Register(table, 581, &IsSubInterfaceMounted);
    Register(table, 654, &CloseModals);
    Register(table, 1509, &OpenSubInterface);
    Register(table, 1147, &CloseSubInterface);
    Register(table, 1837, &HasSubInterface);
    Register(table, 1199, &ManagerValue<GameViewComponent>);
    Register(table, 1567, &ManagerChangeWithInt<SetWorldViewEnabled>);
    Register(table, 1066, &SetLoadingOverlay);
    Register(table, 1850, &ManagerValue<Cursor>);
    Register(table, 1454, &ManagerChange<SetDragStarted>);
    Register(table, 1268, &ManagerChange<ClearDragStarted>);
    Register(table, 144, &ManagerChange<ResetPan>);
    Register(table, 1780, &ManagerValue<IsDragging>);
    Register(table, 502, &ManagerValue<IsPanning>);
    Register(table, 864, &ManagerValue<IsTargetMode>);
    Register(table, 1046, &ManagerChange<EndTargetMode>);
    Register(table, 117, &SetScaleFromSize);
    Register(table, 1063, &SetScaleFromSize);
    Register(table, 391, &GetBackBufferSize);
    Register(table, 754, &ManagerValue<Dpi>);
    Register(table, 43, &GetApplicationMetrics);
    Register(table, 489, &ManagerChangeWithInt<SetScalerValue>);
    Register(table, 1876, &GetTargetRect);
    Register(table, 24, &SetTargetRect);
    Register(table, 1193, &ManagerChange<ResetTargetRect>);
    Register(table, 1856, &SetInputRegion);
    Register(table, 677, &ManagerChange<ClearInputRegion>);
    Register(table, 392, &ManagerChangeWithInt<SetHoverHooks>);
}

}  // namespace kor::opcode
