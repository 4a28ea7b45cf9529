// The drag, pan, pinch and scroll commands built so far: the pan directions and fling decay a
// component's press-and-drag scrolling uses, and a container's vertical scroll position.
#include "sk2client/commands/opcodes/ComponentLookup.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "ui/components/Component.h"
#include "ui/components/LayerBase.h"

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;
using ComponentHandle = shared_ptr<ui::Component>;
using InterfaceHandle = shared_ptr<ui::Interface>;

constexpr std::int32_t kScrollChange = 12;

// A byte of the component's press-and-drag settings: the pan directions, the fling decay.
template <std::uint8_t ui::Component::*Field>
const ScriptError& SetDragByte(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t value = 0;
    if (!PopInt(state, value))
        return StackFault();
    (*component).*Field = static_cast<std::uint8_t>(value);
    return game::kScriptContinue;
}

// The component as a scrollable container; null for another component (error left null) or a
// container that does not scroll (error set).
ui::LayerBase* AsScrollable(const ComponentHandle& component, const char* command, const ScriptError*& error)
{
    if (!component->IsContainerBase())
        return nullptr;
    auto& container = static_cast<ui::LayerBase&>(*component);
    if (container.IsScrollable())
        return &container;
    error = &game::MakeScriptError("%s: attempting to call this function on a non-scrollable component collection",
                                   command);
    return nullptr;
}

const ScriptError& SetScrollPosition(const ComponentHandle& component, const InterfaceHandle& owner, Client&,
                                     ScriptState& state)
{
    std::int32_t y = 0, x = 0;
    if (!PopInts(state, y, x))
        return StackFault();
    const ScriptError* error = nullptr;
    ui::LayerBase* container = AsScrollable(component, "cc_if_setscrollpos", error);
    if (!container)
        return error ? *error : game::kScriptContinue;
    const std::int32_t beforeX = container->GetScrollX();
    const std::int32_t beforeY = container->GetScrollY();
    container->SetScrollPosition(x, y);
    if (container->GetScrollX() != beforeX || container->GetScrollY() != beforeY)
        RecordLocalChange(*component, owner.Get(), kScrollChange, state);
    return game::kScriptContinue;
}

const ScriptError& GetScrollY(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    const ScriptError* error = nullptr;
    const ui::LayerBase* container = AsScrollable(component, "cc_if_getscrolly", error);
    if (error)
        return *error;
    return PushInt(state, container ? container->GetScrollY() : 0) ? game::kScriptContinue : StackFault();
}

}  // namespace

void RegisterDragPanPinchScrollCommands(CommandTable& table)
{
    constexpr auto kPanDirections = &SetDragByte<&ui::Component::m_scrollDragAxes>;
    constexpr auto kFlingDecay = &SetDragByte<&ui::Component::m_scrollDragFriction>;
    Register(table, 1032, &InPlaceByIdForm<kPanDirections>);
    Register(table, 1395, &InPlaceActiveForm<kPanDirections>);
    Register(table, 1546, &InPlaceByIdForm<kFlingDecay>);
    Register(table, 1916, &InPlaceActiveForm<kFlingDecay>);
    Register(table, 224, &InPlaceByIdForm<&SetScrollPosition>);
    Register(table, 2127, &InPlaceActiveForm<&SetScrollPosition>);
    Register(table, 1779, &InPlaceByIdForm<&GetScrollY>);
    Register(table, 150, &InPlaceActiveForm<&GetScrollY>);
}

}  // namespace kor::opcode
