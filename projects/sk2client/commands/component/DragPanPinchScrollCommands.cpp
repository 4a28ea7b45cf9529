// How a component takes part in the interface manager's gestures (drag and drop, panning with its
// fling, pinching) and a container's scroll size and position. The commands store settings or ask
// the manager to start a drag; the gestures themselves run in the manager.
#include "sk2client/commands/opcodes/ComponentLookup.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "sk2client/commands/opcodes/TypedComponent.h"
#include "ui/InterfaceManager.h"
#include "ui/components/Component.h"
#include "ui/components/LayerBase.h"

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

constexpr std::int32_t kScrollChange = 12;
// The valid modes are therefore 0 to 3.
constexpr std::uint32_t kDragDrawModes = 4;

// Chosen at compile time, so each registered command gets its own instance of ChangeGestureBits.
enum class BitsOp { Set, Add, Remove };

// The direction and axis bit sets: replaced, or the given bits added or taken away.
template <std::uint8_t ui::Component::*Field, BitsOp Op>
void ChangeGestureBits(ui::Component& component, std::int32_t bits)
{
    std::uint8_t& field = component.*Field;
    // Bits above the low eight are dropped before the operation, so 0x101 acts as 1.
    const auto given = static_cast<std::uint8_t>(bits);
    // With the field at 5, adding 2 gives 7, removing 4 gives 1, and setting 2 gives 2 whatever
    // was there before.
    field = Op == BitsOp::Set ? given : Op == BitsOp::Add ? field | given : field & ~given;
}

// A mode outside the range raises no error and leaves the earlier mode in place.
void SetDragDrawMode(ui::Component& component, std::int32_t mode)
{
    // A negative mode counts as large: only the four drawing modes are kept.
    if (static_cast<std::uint32_t>(mode) < kDragDrawModes)
        component.m_dragRenderMode = static_cast<std::uint8_t>(mode);
}

const ScriptError& CouldNotFind()
{
    return game::MakeScriptError("%s: could not find component %d:%d", "cc_if_setdraggable");
}

// Two ids name the drag layer: a component id and a dynamic child index, where -1 means none. Both
// -1 clears the layer, a component id alone names that component, and both together name a child
// of it. The stored layer changes only on the paths that succeed.
const ScriptError& SetDraggable(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t dynamicId = 0, layerId = 0;
    if (!PopInts(state, dynamicId, layerId))
        return StackFault();
    // This has to come before the next test, which turns down every remaining case with a layer id
    // of -1.
    if (layerId == -1 && dynamicId == -1) {
        component->m_dragLayer = {};
        return game::kScriptContinue;
    }
    // The dynamic id is something other than -1 by now, so there is a child index but no parent to
    // look it up in.
    if (layerId == -1)
        return game::MakeScriptError("%s: received a valid dynamic id (%d) with an invalid draglayer (did you mean "
                                     "to clear the dragstate? if so, use null as the dynamic ID)",
                                     "cc_if_setdraggable", dynamicId);
    // -1 passes because it selects the layer itself. Lower values must stop here: the cast to 16
    // bits below would turn -2 into index 65534.
    if (dynamicId < -1 || dynamicId >= ui::kMaxDynamicSubIndex)
        return game::MakeScriptError("%s: invalid dynamic id %d", "cc_if_setdraggable", dynamicId);
    // The lookup finds nothing for an interface that is not there or an index past its table.
    const FoundComponent found = FindComponentById(state, layerId);
    if (!found.component)
        return CouldNotFind();
    const ComponentHandle& layer = *found.component;
    // No container test is made on this path, so a component of any kind can be the drag layer.
    if (dynamicId == -1) {
        component->m_dragLayer = layer;
        return game::kScriptContinue;
    }
    // The static_cast below is valid only for a container, so this test must stay ahead of it.
    if (!layer->IsContainerBase())
        return CouldNotFind();
    const ComponentHandle& child =
        static_cast<const ui::LayerBase&>(*layer).FindDynamicChild(static_cast<std::uint16_t>(dynamicId));
    // An index within the limits can still have no child; the previous drag layer is then kept.
    if (!child)
        return CouldNotFind();
    component->m_dragLayer = child;
    return game::kScriptContinue;
}

const ScriptError& StartDrag(const ComponentHandle& component, const InterfaceHandle& owner, Client&,
                             ScriptState& state)
{
    std::int32_t y = 0, x = 0;
    if (!PopInts(state, y, x))
        return StackFault();
    ui::InterfaceManager* manager = InterfacesOf(state);
    // A missing manager is an error here, as there is nothing else for the command to do;
    // SetScrollSize merely skips its layout step.
    if (!manager)
        return game::MakeScriptError("%s: no interface manager", "cc_if_startdrag");
    // The owning interface's handle goes along with the component, and x comes before y, the
    // reverse of the pop order.
    manager->StartDrag(component, x, y, owner);
    return game::kScriptContinue;
}

// Kept out of line and marked cold so that building the message stays off the usual path. It
// returns a pointer because AsScrollable hands the error back through a pointer that may be null.
[[gnu::noinline, gnu::cold]] const ScriptError* NotScrollable(const char* command)
{
    return &game::MakeScriptError("%s: attempting to call this function on a non-scrollable component collection",
                                  command);
}

// The component as a scrollable container; null for another component (error left null) or a
// container that does not scroll (error set).
inline ui::LayerBase* AsScrollable(const ComponentHandle& component, const char* command, const ScriptError*& error)
{
    // The cast to LayerBase further down relies on this test. Leaving the error null tells the
    // caller to carry on quietly.
    if (!component->IsContainerBase())
        return nullptr;
    auto& container = static_cast<ui::LayerBase&>(*component);
    if (container.IsScrollable()) [[likely]]
        return &container;
    error = NotScrollable(command);
    return nullptr;
}

const ScriptError& SetScrollSize(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                 ScriptState& state)
{
    std::int32_t height = 0, width = 0;
    if (!PopInts(state, height, width))
        return StackFault();
    const ScriptError* error = nullptr;
    ui::LayerBase* container = AsScrollable(component, "cc_if_setscrollsize", error);
    // Null has two meanings: with an error set the script fails, and without one the component is
    // no container and the command does nothing.
    if (!container)
        return error ? *error : game::kScriptContinue;
    container->SetScrollSize(width, height);
    // The layout is asked for after the new size is stored, so that it works from the new values.
    // Without a manager the size is still kept.
    if (ui::InterfaceManager* manager = InterfacesOf(state))
        manager->LayoutComponent(component, false, false);
    return game::kScriptContinue;
}

const ScriptError& SetScrollPosition(const ComponentHandle& component, const InterfaceHandle& owner, Client&,
                                     ScriptState& state)
{
    std::int32_t y = 0, x = 0;
    if (!PopInts(state, y, x))
        return StackFault();
    // Makes the same two tests as AsScrollable, in the same order: another component is ignored,
    // and a container that does not scroll is an error.
    if (!component->IsContainerBase())
        return game::kScriptContinue;
    auto& container = static_cast<ui::LayerBase&>(*component);
    if (!container.IsScrollable()) [[unlikely]]
        return *NotScrollable("cc_if_setscrollpos");
    // The recorder can be null; the position is then set all the same and just not recorded.
    LocalChangeRecorder* changes = LocalChangesFor(*component, owner.Get(), state);
    // The stored position changes exactly when the setter clamps to another one.
    const std::int32_t beforeX = container.m_scrollX;
    // Both old values must be read before the setter runs, since it overwrites them. If x is
    // already at its limit of 100 and a script asks for 250, it stays 100, and with y unchanged
    // too nothing is recorded.
    const std::int32_t beforeY = container.m_scrollY;
    container.SetScrollPosition(x, y);
    if (changes && (container.m_scrollX != beforeX || container.m_scrollY != beforeY))
        changes->MarkLocalChange(kScrollChange, component->GetPackedId());
    return game::kScriptContinue;
}

// The four scroll getters: 0 for a component that is no container.
template <std::int32_t (ui::LayerBase::*Getter)() const>
const ScriptError& GetScrollValue(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                  ScriptState& state)
{
    // A component that is no container answers 0, but a container that does not scroll fails the
    // script, so the two cases must stay apart.
    if (!component->IsContainerBase())
        return PushIntResult(state, 0);
    const auto& container = static_cast<const ui::LayerBase&>(*component);
    if (!container.IsScrollable()) [[unlikely]]
        return *NotScrollable("cc_if_getscroll");
    // The getter is a template argument, so the four commands share these tests and differ only in
    // this call.
    return PushIntResult(state, (container.*Getter)());
}

}  // namespace

// Each call gives one handler its two command numbers, one for each form.
void RegisterDragPanPinchScrollCommands(CommandTable& table)
{
    using ui::Component;
    RegisterInPlaceForms<&SetDraggable>(table, 812, 2008);
    // ComponentSetter wraps a plain function of component and value as a command. It is used where
    // a value needs a rule of its own, while SetComponentField covers the settings that are just a
    // byte.
    RegisterInPlaceForms<&ComponentSetter<&SetDragDrawMode>>(table, 2109, 102);
    RegisterInPlaceForms<&SetComponentField<std::uint8_t, &Component::m_dragDeadZone>>(table, 2021, 1250);
    RegisterInPlaceForms<&StartDrag>(table, 972, 1527);
    RegisterInPlaceForms<&SetComponentField<std::uint8_t, &Component::m_dragDeadTime>>(table, 2192, 1923);
    // The Y threshold is registered ahead of the X one, so mind the order when editing these two
    // lines.
    RegisterInPlaceForms<&SetComponentField<std::uint8_t, &Component::m_scrollDragThresholdY>>(table, 1861, 2091);
    RegisterInPlaceForms<&SetComponentField<std::uint8_t, &Component::m_scrollDragThresholdX>>(table, 1577, 1843);
    // Set, Add and Remove act on the same axis byte, so a script can change one axis without
    // knowing the others. The three gesture flag commands below work alike.
    RegisterInPlaceForms<&ComponentSetter<&ChangeGestureBits<&Component::m_scrollDragAxes, BitsOp::Set>>>(table, 1032, 1395);
    RegisterInPlaceForms<&ComponentSetter<&ChangeGestureBits<&Component::m_scrollDragAxes, BitsOp::Add>>>(table, 1310, 994);
    RegisterInPlaceForms<&ComponentSetter<&ChangeGestureBits<&Component::m_scrollDragAxes, BitsOp::Remove>>>(table, 894, 1711);
    RegisterInPlaceForms<&SetComponentField<std::uint8_t, &Component::m_scrollDragFriction>>(table, 1546, 1916);
    RegisterInPlaceForms<&SetComponentField<std::uint8_t, &Component::m_scrollDragStopExponent>>(table, 2007, 1142);
    RegisterInPlaceForms<&ComponentSetter<&ChangeGestureBits<&Component::m_gestureFlags, BitsOp::Set>>>(table, 1872, 2084);
    RegisterInPlaceForms<&ComponentSetter<&ChangeGestureBits<&Component::m_gestureFlags, BitsOp::Add>>>(table, 890, 1765);
    RegisterInPlaceForms<&ComponentSetter<&ChangeGestureBits<&Component::m_gestureFlags, BitsOp::Remove>>>(table, 1835, 428);
    RegisterInPlaceForms<&SetComponentField<std::uint8_t, &Component::m_pinchStep>>(table, 1775, 1900);
    RegisterInPlaceForms<&SetScrollSize>(table, 1182, 465);
    RegisterInPlaceForms<&GetScrollValue<&ui::LayerBase::GetScrollWidth>>(table, 1061, 15);
    RegisterInPlaceForms<&GetScrollValue<&ui::LayerBase::GetScrollHeight>>(table, 1314, 1752);
    RegisterInPlaceForms<&SetScrollPosition>(table, 224, 2127);
    RegisterInPlaceForms<&GetScrollValue<&ui::LayerBase::GetScrollX>>(table, 1398, 829);
    RegisterInPlaceForms<&GetScrollValue<&ui::LayerBase::GetScrollY>>(table, 1779, 150);
}

}  // namespace kor::opcode
