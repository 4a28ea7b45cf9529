/*
 * Creates components under a container while a script runs, finds them again by dynamic id,
 * reorders them among their siblings and goes from a component to its parent. Creation checks the
 * type, gives the child its parent and id, adds it to the container and only then makes it the
 * active component, so a refused creation leaves the active slot as it was.
 */
#include "sk2client/commands/opcodes/DynamicComponentRoutines.h"

#include "sk2client/commands/opcodes/CommandSides.h"
#include "ui/InterfaceManager.h"
#include "ui/SubInterfaceMount.h"
#include "ui/components/Component.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/Interface.h"

namespace kor::opcode {

ui::InterfaceManager* InterfaceManagerOf(game::ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return sides ? sides->interfaces : nullptr;
}

// The link does not keep the parent alive, so the result is null once the parent is gone; a caller
// holds the returned handle for as long as it uses the parent.
shared_ptr<ui::Component> LiveParentOf(const ui::Component& component) { return component.m_parent.Lock(); }

ui::LayerBase* AsContainer(const shared_ptr<ui::Component>& component)
{
    // The container test is what makes the downcast valid. The pointer is not counted and lasts
    // only as long as the caller's handle.
    return component && component->IsContainerBase() ? static_cast<ui::LayerBase*>(component.Get()) : nullptr;
}

shared_ptr<ui::Component> FindDynamicBelow(const shared_ptr<ui::Component>& root, std::int32_t combinedId)
{
    const ui::LayerBase* container = AsContainer(root);
    if (!container || !IsCombinedDynamicId(combinedId))
        return {};
    // Only the low 16 bits go to the container, the same part of the id a child is attached with.
    return container->FindDynamicChild(static_cast<std::uint16_t>(combinedId));
}

namespace {

// The steps both creation forms share once the parent is a container.
const game::ScriptError& CreateUnder(const shared_ptr<ui::Interface>& owner, const shared_ptr<ui::Component>& parent,
                                     ui::LayerBase& container, std::int32_t typeByte, std::int32_t combinedId,
                                     game::ScriptState& state, const char* name, shared_ptr<ui::Component>* made)
{
    // A type byte without a class has no type code a container could take, and nothing would be
    // made to bind: refused before anything changes.
    const bool hasClass = typeByte >= 0 && typeByte <= 127 && ui::FindComponentClass(static_cast<std::uint8_t>(typeByte));
    // hasClass is tested first because the cast to a byte would wrap: type 256 would become 0 and
    // be checked as another type.
    if (!hasClass || !container.CanAddChild(ui::TypeByteToTypeCode(static_cast<std::uint8_t>(typeByte))))
        return game::MakeScriptError("%s: Cannot create a child component of type %d under parent component type %d",
                                     name, typeByte, parent->GetType());
    // The manager lays the component out, as it does the ones its interfaces are built with.
    const CommandSides* sides = GetCommandSides(state);
    shared_ptr<ui::Component> child = ui::CreateComponent(
        ui::ComponentEnvironment{sides ? sides->interfaces : nullptr, nullptr}, static_cast<std::uint8_t>(typeByte), 0);
    if (!child)
        return game::MakeScriptError("%s: Cannot create a child component of type %d under parent component type %d",
                                     name, typeByte, parent->GetType());
    // The id has to be set before the add: the entry holds just 0 and the child, so the container
    // can learn the id for its duplicate test from the child alone.
    child->AttachToParent(parent, static_cast<std::uint16_t>(combinedId));
    if (!container.AddDynamicChild(ui::ChildEntry{0, child}, true))
        return game::MakeScriptError("%s: Could not add component of type %d with category %d and dynamic ID %d - a "
                                     "component with this category and ID already exists.",
                                     name, typeByte, CategoryOfDynamicId(combinedId), SubIdOfDynamicId(combinedId));
    // Copied before the move below, which leaves child empty.
    if (made)
        *made = child;
    game::ScriptActiveComponent& slot = ActiveSlot(state);
    slot.component = std::move(child);
    slot.owner = owner;
    return game::kScriptContinue;
}

}  // namespace

// Without an owner or a container at parentIndex the script goes on with nothing created and the
// active slot unchanged; the overload that takes the parent itself reports an error instead.
const game::ScriptError& CreateDynamicComponent(const shared_ptr<ui::Interface>& owner, std::uint16_t parentIndex,
                                                std::int32_t typeByte, std::int32_t combinedId,
                                                game::ScriptState& state, const char* name)
{
    const shared_ptr<ui::Component> parent = owner ? owner->GetComponent(parentIndex) : shared_ptr<ui::Component>();
    ui::LayerBase* container = AsContainer(parent);
    if (!container)
        return game::kScriptContinue;
    return CreateUnder(owner, parent, *container, typeByte, combinedId, state, name, nullptr);
}

const game::ScriptError& CreateDynamicComponent(const shared_ptr<ui::Interface>& owner,
                                                const shared_ptr<ui::Component>& parent, std::int32_t typeByte,
                                                std::int32_t combinedId, game::ScriptState& state, const char* name,
                                                shared_ptr<ui::Component>* made)
{
    ui::LayerBase* container = AsContainer(parent);
    if (!container)
        return game::MakeScriptError("%s: Tried to create a child of a non-layer %sactive-component", name,
                                     SlotPrefix(state));
    return CreateUnder(owner, parent, *container, typeByte, combinedId, state, name, made);
}

const game::ScriptError& SendComponentToFrontOrBack(const shared_ptr<ui::Component>& component,
                                                    const shared_ptr<ui::Interface>& owner, bool toBack,
                                                    const char* name)
{
    if (!component)
        return game::kScriptContinue;
    shared_ptr<ui::Component> parent;
    // A component with m_subIndex 0xffff finds its parent by index in the interface's table, or
    // through the live link when it has no index, and a missing parent ends the command quietly.
    // Any other component has only the live link, and losing it is an error.
    if (component->m_subIndex == 0xffff) {
        if (component->m_parentIndex != 0xffff)
            parent = owner ? owner->GetComponent(component->m_parentIndex) : shared_ptr<ui::Component>();
        else
            parent = LiveParentOf(*component);
    } else {
        parent = LiveParentOf(*component);
        if (!parent)
            return game::MakeScriptError("%s: component does not have a parent", name);
    }
    ui::LayerBase* container = AsContainer(parent);
    if (!container)
        return game::kScriptContinue;
    const ui::ChildEntry entry{0, component};
    if (toBack)
        container->SendChildToBack(entry);
    else
        container->BringChildToFront(entry);
    return game::kScriptContinue;
}

// Goes up one level: first to the live parent, keeping the slot's interface, then, for the root of
// a mounted interface, to the component it is mounted on, paired with that component's own
// interface. An empty result means no parent was found.
game::ScriptActiveComponent FindParentComponent(const game::ScriptActiveComponent& slot,
                                                ui::InterfaceManager* manager)
{
    if (!slot.component)
        return {};
    if (shared_ptr<ui::Component> parent = LiveParentOf(*slot.component))
        return {std::move(parent), slot.owner};
    // Only a root reaches past its interface; a child whose parent has gone has none.
    if (slot.component->m_parentIndex != 0xffff || !manager)
        return {};
    const shared_ptr<ui::SubInterfaceMount> mount = manager->FindMountOfInterface(*slot.component, slot.owner.Get());
    if (!mount)
        return {};
    ui::InterfaceRegistry& list = manager->GetInterfaceList();
    shared_ptr<ui::Component> host = list.FindComponent(mount->m_parentId);
    if (!host)
        return {};
    // Shifted as unsigned so that an id with the top bit set gives a positive interface number:
    // 0x80010002 gives 0x8001.
    const auto hostInterface = static_cast<std::int32_t>(static_cast<std::uint32_t>(mount->m_parentId) >> 16);
    return {std::move(host), list.GetInterface(hostInterface, false)};
}

}  // namespace kor::opcode
