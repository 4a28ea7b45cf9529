// The commands that make, find, walk, reorder and delete the components scripts add at run time,
// and the ones that take dynamic ids apart.
#include "sk2client/commands/opcodes/ComponentLookup.h"
#include "sk2client/commands/opcodes/DynamicComponentRoutines.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "ui/ComponentMessages.h"
#include "ui/InterfaceManager.h"
#include "ui/components/Component.h"
#include "ui/components/Interface.h"

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

// The interface of a packed id, when it is loaded (nothing is loaded here).
shared_ptr<ui::Interface> LoadedInterfaceOf(ui::InterfaceManager& manager, std::int32_t packedId)
{
    const auto id = static_cast<std::int32_t>(static_cast<std::uint32_t>(packedId) >> 16);
    const shared_ptr<ui::Interface>* loaded = manager.GetInterfaceList().FindLoaded(id);
    return loaded ? *loaded : shared_ptr<ui::Interface>();
}

// The static component a packed id names (its interface loaded on first use), or null.
shared_ptr<ui::Component> StaticComponent(ScriptState& state, std::int32_t packedId)
{
    const FoundComponent found = FindComponentById(state, packedId);
    return found.component ? *found.component : shared_ptr<ui::Component>();
}

// The component as a packed id of its layer: interface id x 65536 + layer index, -1 for a root.
std::int32_t LayerIdOf(const ui::Component& component)
{
    return ui::PackComponentId(component.m_interfaceId, component.m_parentIndex);
}

// cc_if_createchild (sub id, category, type byte): under the component when it is a container,
// else under its parent.
const ScriptError& CreateChild(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>& owner,
                               Client&, ScriptState& state)
{
    std::int32_t subId = 0, category = 0, typeByte = 0;
    if (!PopInts(state, subId, category, typeByte))
        return StackFault();
    const shared_ptr<ui::Component> parent = component->IsContainer() ? component : LiveParentOf(*component);
    if (!AsContainer(parent))
        return game::MakeScriptError("%s: Tried to create a child of a non-layer %sactive-component",
                                     "cc_if_createchild", SlotPrefix(state));
    const std::int32_t combined = CombineDynamicId(category, subId);
    if (combined < 0)
        return game::MakeScriptError(
            "%s: Tried to create a child of %sactive-component with an out of range category (%d) or dynamic ID (%d)",
            "cc_if_createchild", SlotPrefix(state), category, subId);
    return CreateDynamicComponent(owner, parent, typeByte, combined, state, "cc_if_createchild");
}

// _cc_create (combined id, type byte, parent id).
const ScriptError& Create(Client&, ScriptState& state)
{
    std::int32_t combined = 0, typeByte = 0, parentId = 0;
    if (!PopInts(state, combined, typeByte, parentId))
        return StackFault();
    if (!IsCombinedDynamicId(combined))
        return game::MakeScriptError("%s: Invalid dynamic ID %d", "_cc_create", combined);
    ui::InterfaceManager* manager = InterfaceManagerOf(state);
    const shared_ptr<ui::Interface> owner = manager ? LoadedInterfaceOf(*manager, parentId) : nullptr;
    if (!owner)
        return game::MakeScriptError("%s: Interface does not exist", "_cc_create");
    return CreateDynamicComponent(owner, static_cast<std::uint16_t>(parentId & 0xffff), typeByte & 0xff, combined,
                                  state, "_cc_create");
}

// _if_createnested (root id, parent sub id, parent category, sub id, category, type byte): under
// the dynamic container (parent category, parent sub id) below the root; pushes 1.
const ScriptError& CreateNested(Client&, ScriptState& state)
{
    std::int32_t rootId = 0, parentSubId = 0, parentCategory = 0, subId = 0, category = 0, typeByte = 0;
    if (!PopInts(state, rootId, parentSubId, parentCategory, subId, category, typeByte))
        return StackFault();
    const std::int32_t parentCombined = CombineDynamicId(parentCategory, parentSubId);
    if (parentCombined < 0)
        return game::MakeScriptError("%s: Attempting to create a child component with an out of range parent "
                                     "category (%d) or parent dynamic ID (%d)",
                                     "_if_createnested", parentCategory, parentSubId);
    const FoundComponent root = FindComponentById(state, rootId);
    const shared_ptr<ui::Component> parent =
        root.component ? FindDynamicBelow(*root.component, parentCombined) : nullptr;
    if (!parent)
        return game::MakeScriptError("%s: Layer %d does not contain a dynamic component with category %d and id %d",
                                     "_if_createnested", rootId, parentCategory, parentSubId);
    if (!parent->IsContainer())
        return game::MakeScriptError(
            "%s: The dynamic component with category %d and id %d under layer %d is not a layer-type",
            "_if_createnested", parentCategory, parentSubId, rootId);
    const std::int32_t combined = CombineDynamicId(category, subId);
    if (combined < 0)
        return game::MakeScriptError(
            "%s: Attempting to create a child component with an out of range category (%d) or dynamic ID (%d)",
            "_if_createnested", category, subId);
    const ScriptError& made = CreateDynamicComponent(*root.owner, parent, typeByte, combined, state, "_if_createnested");
    if (made.code != ScriptError::kContinue)
        return made;
    return PushInt(state, 1) ? game::kScriptContinue : StackFault();
}

// _cc_delete: the active dynamic component leaves its parent; the slot keeps it.
const ScriptError& Delete(Client&, ScriptState& state)
{
    const game::ScriptActiveComponent& slot = ActiveSlot(state);
    if (!slot.component)
        return NoComponentError();
    if (slot.component->m_subIndex == 0xffff)
        return game::MakeScriptError("%s: Tried to delete static %sactive-component", "_cc_delete", SlotPrefix(state));
    const shared_ptr<ui::Component> parent = LiveParentOf(*slot.component);
    if (ui::LayerBase* container = AsContainer(parent))
        container->RemoveDynamicChild(slot.component->m_subIndex);
    return game::kScriptContinue;
}

// _if_deleteall (component id).
const ScriptError& DeleteAll(Client&, ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    if (ui::LayerBase* container = AsContainer(StaticComponent(state, id)))
        container->ClearDynamicChildren();
    return game::kScriptContinue;
}

// _cc_deleteallnested: empties the active container, or the active component's parent (which
// becomes the active component).
const ScriptError& DeleteAllNestedActive(Client&, ScriptState& state)
{
    game::ScriptActiveComponent& slot = ActiveSlot(state);
    if (!slot.component)
        return NoComponentError();
    if (!slot.component->IsContainer()) {
        shared_ptr<ui::Component> parent = LiveParentOf(*slot.component);
        if (!AsContainer(parent))
            return game::MakeScriptError("%s: %sactive-component is not a component collection and does not have a "
                                         "valid parent component collection",
                                         "_cc_deleteallnested", SlotPrefix(state));
        slot.component = std::move(parent);
    }
    const shared_ptr<ui::Component> held = slot.component;
    AsContainer(held)->ClearDynamicChildren();
    return game::kScriptContinue;
}

// _if_deleteallnested (root id, sub id, category): empties that dynamic container below the root
// and makes it the active component; pushes 1, or 0 when there is no such container.
const ScriptError& DeleteAllNested(Client&, ScriptState& state)
{
    std::int32_t rootId = 0, subId = 0, category = 0;
    if (!PopInts(state, rootId, subId, category))
        return StackFault();
    const std::int32_t combined = CombineDynamicId(category, subId);
    if (combined < 0)
        return game::MakeScriptError("%s: Attempting to delete all components from a layer with an out of range "
                                     "parent category (%d) or parent dynamic ID (%d)",
                                     "_if_deleteallnested", category, subId);
    shared_ptr<ui::Component> found = FindDynamicBelow(StaticComponent(state, rootId), combined);
    ui::LayerBase* container = AsContainer(found);
    if (!container)
        return PushInt(state, 0) ? game::kScriptContinue : StackFault();
    container->ClearDynamicChildren();
    ActiveSlot(state).component = std::move(found);
    return PushInt(state, 1) ? game::kScriptContinue : StackFault();
}

// _if_getnextsubid (layer id): the lowest free sub id of category 0 below the layer's owner.
const ScriptError& GetNextSubId(Client&, ScriptState& state)
{
    std::int32_t layerId = 0;
    if (!PopInt(state, layerId))
        return StackFault();
    ui::LayerBase* container = AsContainer(StaticComponent(state, layerId));
    if (!container)
        return PushInt(state, 0) ? game::kScriptContinue : StackFault();
    const std::int32_t next = container->NextFreeSubIdInCategory(0);
    if (next < 0)
        return game::MakeScriptError("%s: next dynamic id exceeds the maximum id allowed for category 0",
                                     "_if_getnextsubid");
    return PushInt(state, next) ? game::kScriptContinue : StackFault();
}

// _if_getnextcategorysubid (layer id, category).
const ScriptError& GetNextCategorySubId(Client&, ScriptState& state)
{
    std::int32_t layerId = 0, category = 0;
    if (!PopInts(state, layerId, category))
        return StackFault();
    if (static_cast<std::uint32_t>(category) > static_cast<std::uint32_t>(kLastDynamicCategory))
        return game::MakeScriptError("%s: category must be in [0;%d] range - received %d", "_if_getnextcategorysubid",
                                     kLastDynamicCategory, category);
    const shared_ptr<ui::Component> layer = StaticComponent(state, layerId);
    if (!layer)
        return game::MakeScriptError("%s: specified component (ID: %u) does not exist", "_if_getnextcategorysubid",
                                     static_cast<std::uint32_t>(layerId));
    ui::LayerBase* container = AsContainer(layer);
    if (!container)
        return game::MakeScriptError("%s: specified component is not a valid component collection",
                                     "_if_getnextcategorysubid");
    const std::int32_t next = container->NextFreeSubIdInCategory(category);
    if (next < 0)
        return game::MakeScriptError("%s: next dynamic id exceeds the maximum id allowed for category %d",
                                     "_if_getnextcategorysubid", category);
    return PushInt(state, next) ? game::kScriptContinue : StackFault();
}

// _ui_getdynid and _ui_getcategory: the top int, a combined id, replaced by its sub id or category.
template <bool Category>
const ScriptError& SplitDynamicId(Client&, ScriptState& state)
{
    if (!HasInts(state, 1))
        return StackFault();
    std::int32_t& top = state.m_intStack[state.m_intCount - 1];
    if (!IsCombinedDynamicId(top))
        return game::MakeScriptError("%s: out of range dynamic id %d", Category ? "_ui_getcategory" : "_ui_getdynid",
                                     top);
    top = Category ? CategoryOfDynamicId(top) : SubIdOfDynamicId(top);
    return game::kScriptContinue;
}

// _cc_getdynid: the active component's combined id, -1 for a static one.
const ScriptError& GetActiveDynamicId(Client&, ScriptState& state)
{
    const game::ScriptActiveComponent& slot = ActiveSlot(state);
    if (!slot.component)
        return NoComponentError();
    const std::uint16_t subIndex = slot.component->m_subIndex;
    return PushInt(state, subIndex == 0xffff ? -1 : subIndex) ? game::kScriptContinue : StackFault();
}

// The checks _if_exists and _cc_findbycategory share: the combined id and the root container, or
// the failure through error.
const ScriptError* CheckCategoryLookup(ScriptState& state, const char* name, std::int32_t rootId,
                                       std::int32_t category, std::int32_t subId, std::int32_t& combined,
                                       FoundComponent& root)
{
    combined = CombineDynamicId(category, subId);
    if (combined < 0)
        return &game::MakeScriptError("%s: out of range category (%d) or dynamic ID (%d)", name, category, subId);
    root = FindComponentById(state, rootId);
    if (!root.component)
        return &game::MakeScriptError("%s: specified root component (ID: %u) does not exist", name,
                                      static_cast<std::uint32_t>(rootId));
    if (!(*root.component)->IsContainer())
        return &game::MakeScriptError("%s: component '%s' (ID: %u) is not a valid component collection", name, "",
                                      static_cast<std::uint32_t>(rootId));
    return nullptr;
}

// _if_exists (root id, sub id, category): 1 when the root holds that dynamic component.
const ScriptError& Exists(Client&, ScriptState& state)
{
    std::int32_t rootId = 0, subId = 0, category = 0, combined = 0;
    if (!PopInts(state, rootId, subId, category))
        return StackFault();
    FoundComponent root;
    if (const ScriptError* error = CheckCategoryLookup(state, "_if_exists", rootId, category, subId, combined, root))
        return *error;
    const bool found = static_cast<bool>(FindDynamicBelow(*root.component, combined));
    return PushInt(state, found ? 1 : 0) ? game::kScriptContinue : StackFault();
}

// _cc_findbycategory (sub id, category, root id): found, the component becomes active with the
// root's interface.
const ScriptError& FindByCategory(Client&, ScriptState& state)
{
    std::int32_t subId = 0, category = 0, rootId = 0, combined = 0;
    if (!PopInts(state, subId, category, rootId))
        return StackFault();
    FoundComponent root;
    if (const ScriptError* error =
            CheckCategoryLookup(state, "_cc_findbycategory", rootId, category, subId, combined, root))
        return *error;
    shared_ptr<ui::Component> found = FindDynamicBelow(*root.component, combined);
    if (!found)
        return PushInt(state, 0) ? game::kScriptContinue : StackFault();
    game::ScriptActiveComponent& slot = ActiveSlot(state);
    slot.owner = *root.owner;
    slot.component = std::move(found);
    return PushInt(state, 1) ? game::kScriptContinue : StackFault();
}

// _cc_finddynamic (combined id, layer id): binds the slot to the layer's dynamic child, or empties
// it. An id out of range leaves the slot as it is.
const ScriptError& FindDynamic(Client&, ScriptState& state)
{
    std::int32_t combined = 0, layerId = 0;
    if (!PopInts(state, combined, layerId))
        return StackFault();
    if (!IsCombinedDynamicId(combined))
        return PushInt(state, 0) ? game::kScriptContinue : StackFault();
    ui::InterfaceManager* manager = InterfaceManagerOf(state);
    game::ScriptActiveComponent& slot = ActiveSlot(state);
    const shared_ptr<ui::Component>* found =
        manager ? &manager->GetInterfaceList().FindDynamicComponent(layerId, static_cast<std::uint16_t>(combined))
                : nullptr;
    if (!found || !*found) {
        slot = {};
        return PushInt(state, 0) ? game::kScriptContinue : StackFault();
    }
    slot.component = *found;
    slot.owner = LoadedInterfaceOf(*manager, layerId);
    return PushInt(state, 1) ? game::kScriptContinue : StackFault();
}

// _cc_find (component id): binds the slot to that static component, or empties it.
const ScriptError& Find(Client&, ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    const FoundComponent found = FindComponentById(state, id);
    game::ScriptActiveComponent& slot = ActiveSlot(state);
    if (!found.component) {
        slot = {};
        return PushInt(state, 0) ? game::kScriptContinue : StackFault();
    }
    slot = {*found.component, *found.owner};
    return PushInt(state, 1) ? game::kScriptContinue : StackFault();
}

// _cc_findparent: the active component's parent (across a mount for a root) becomes active.
const ScriptError& FindParent(Client&, ScriptState& state)
{
    game::ScriptActiveComponent& slot = ActiveSlot(state);
    game::ScriptActiveComponent parent = FindParentComponent(slot, InterfaceManagerOf(state));
    if (!parent.component)
        return PushInt(state, 0) ? game::kScriptContinue : StackFault();
    slot = std::move(parent);
    return PushInt(state, 1) ? game::kScriptContinue : StackFault();
}

// _cc_findroot: the active dynamic component's static ancestor becomes active (the interface stays).
const ScriptError& FindRoot(Client&, ScriptState& state)
{
    game::ScriptActiveComponent& slot = ActiveSlot(state);
    if (!slot.component)
        return NoComponentError();
    shared_ptr<ui::Component> root = slot.component->m_owner.Lock();
    if (!root)
        return PushInt(state, 0) ? game::kScriptContinue : StackFault();
    slot.component = std::move(root);
    return PushInt(state, 1) ? game::kScriptContinue : StackFault();
}

// _if_getlayer (component id) and _cc_getlayer.
const ScriptError& GetLayerById(Client&, ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    const FoundComponent found = FindComponentById(state, id);
    if (!found.component)
        return game::MakeScriptError("%s: Missing layer", "_if_getlayer");
    return PushInt(state, LayerIdOf(**found.component)) ? game::kScriptContinue : StackFault();
}

const ScriptError& GetLayerActive(Client&, ScriptState& state)
{
    const game::ScriptActiveComponent& slot = ActiveSlot(state);
    if (!slot.component)
        return NoComponentError();
    return PushInt(state, LayerIdOf(*slot.component)) ? game::kScriptContinue : StackFault();
}

// cc_if_getparent: the layer's id, for a root the component its interface is mounted on, else -1.
const ScriptError& GetParent(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>& owner,
                             Client&, ScriptState& state)
{
    ui::InterfaceManager* manager = InterfaceManagerOf(state);
    const shared_ptr<ui::Component> parent = manager ? manager->GetParentComponent(*component, owner.Get()) : nullptr;
    return PushInt(state, parent ? parent->GetPackedId() : -1) ? game::kScriptContinue : StackFault();
}

template <bool ToBack>
const ScriptError& SendToFrontOrBack(const shared_ptr<ui::Component>& component,
                                     const shared_ptr<ui::Interface>& owner, Client&, ScriptState&)
{
    return SendComponentToFrontOrBack(component, owner, ToBack, ToBack ? "cc_if_sendtoback" : "cc_if_sendtofront");
}

// cc_if_notifyserver: the component becomes the manager's pending one and message 96 names it; while
// one is pending nothing happens (the manager clears it at its next update).
const ScriptError& NotifyServer(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>&,
                                Client&, ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    if (!sides || !sides->interfaces)
        return NoComponentError();
    ui::InterfaceManager& manager = *sides->interfaces;
    if (manager.m_pendingContinue)
        return game::kScriptContinue;
    manager.m_pendingContinue = component;
    if (sides->sendMessage) {
        const std::uint16_t subIndex = component->m_subIndex;
        const auto body = ui::EncodeContinueMessage(component->GetPackedId(), subIndex == 0xffff ? -1 : subIndex);
        sides->sendMessage(ui::kOpcodeContinue, body);
    }
    return game::kScriptContinue;
}

}  // namespace

void RegisterDynamicComponentCommands(CommandTable& table)
{
    Register(table, 53, &ByIdForm<&CreateChild>);
    Register(table, 1639, &ActiveForm<&CreateChild>);
    Register(table, 1734, &Create);
    Register(table, 1273, &CreateNested);
    Register(table, 965, &Delete);
    Register(table, 380, &DeleteAll);
    Register(table, 1300, &DeleteAllNestedActive);
    Register(table, 1357, &DeleteAllNested);
    Register(table, 398, &GetNextSubId);
    Register(table, 923, &GetNextCategorySubId);
    Register(table, 563, &SplitDynamicId<false>);
    Register(table, 1556, &SplitDynamicId<true>);
    Register(table, 973, &GetActiveDynamicId);
    Register(table, 858, &Exists);
    Register(table, 1499, &FindByCategory);
    Register(table, 1176, &FindDynamic);
    Register(table, 420, &Find);
    Register(table, 1184, &FindParent);
    Register(table, 1033, &FindRoot);
    Register(table, 1, &GetLayerById);
    Register(table, 403, &GetLayerActive);
    RegisterInPlaceForms<&GetParent>(table, 612, 475);
    RegisterInPlaceForms<&SendToFrontOrBack<false>>(table, 1875, 210);
    RegisterInPlaceForms<&SendToFrontOrBack<true>>(table, 1661, 1224);
    RegisterInPlaceForms<&NotifyServer>(table, 226, 253);
}

}  // namespace kor::opcode
