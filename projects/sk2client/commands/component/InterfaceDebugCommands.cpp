// The commands test scripts drive the interfaces with: an option chosen on a component as the user
// would, target mode started from one, the open interfaces and the component slots of one. None of
// them loads an interface.
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/DynamicComponentRoutines.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "ui/InterfaceManager.h"
#include "ui/SubInterfaceMount.h"
#include "ui/components/Component.h"
#include "ui/components/Interface.h"

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

// The interface of id when it is loaded, else null.
const ui::Interface* LoadedInterface(ui::InterfaceManager& manager, std::int32_t id)
{
    const shared_ptr<ui::Interface>* loaded = manager.GetInterfaceList().FindLoaded(id);
    return loaded ? loaded->Get() : nullptr;
}

// The component (sub-index -1) or its dynamic child a packed id and sub-index name, in a loaded
// interface; null otherwise.
shared_ptr<ui::Component> FindLoadedComponent(ui::InterfaceManager& manager, std::int32_t id, std::int32_t subIndex)
{
    if (id == -1)
        return {};
    const auto bits = static_cast<std::uint32_t>(id);
    const ui::Interface* owner = LoadedInterface(manager, static_cast<std::int32_t>(bits >> 16));
    shared_ptr<ui::Component> component = owner ? owner->GetComponent(bits & 0xffff) : nullptr;
    if (!component || subIndex == -1)
        return component;
    return FindDynamicBelow(component, subIndex);
}

// if_debug_button1 to 10 (sub-index, component id): option Op chosen on the component as the user
// would choose it.
template <std::int32_t Op>
const ScriptError& ChooseOption(Client&, ScriptState& state)
{
    std::int32_t subIndex = 0, id = 0;
    if (!PopInts(state, subIndex, id))
        return StackFault();
    if (subIndex < -1 || subIndex > kMaxCombinedDynamicId)
        return game::MakeScriptError("%s: Invalid dynamic ID %d", "if_debug_button", subIndex);
    ui::InterfaceManager* manager = InterfaceManagerOf(state);
    if (!manager)
        return game::kScriptContinue;
    if (const shared_ptr<ui::Component> component = FindLoadedComponent(*manager, id, subIndex))
        manager->ChooseOption(component, id, subIndex, Op, "", false);
    return game::kScriptContinue;
}

// if_debug_starttargetmode (sub-index, component id): target mode again, from the component.
const ScriptError& StartTargetMode(Client&, ScriptState& state)
{
    std::int32_t subIndex = 0, id = 0;
    if (!PopInts(state, subIndex, id))
        return StackFault();
    ui::InterfaceManager* manager = InterfaceManagerOf(state);
    if (!manager || subIndex < -1 || subIndex > kMaxCombinedDynamicId)
        return game::kScriptContinue;
    if (const shared_ptr<ui::Component> component = FindLoadedComponent(*manager, id, subIndex)) {
        manager->EndTargeting();
        manager->BeginTargeting(component, "");
    }
    return game::kScriptContinue;
}

// if_debug_getinterfacelabel, if_debug_getcomlabel: the argument goes, an empty text comes.
const ScriptError& EmptyLabel(Client&, ScriptState& state)
{
    std::int32_t ignored = 0;
    if (!PopInt(state, ignored))
        return StackFault();
    return PushStringResult(state, "");
}

// if_debug_getcomvalue: the argument goes, 0 comes.
const ScriptError& ZeroValue(Client&, ScriptState& state)
{
    std::int32_t ignored = 0;
    if (!PopInt(state, ignored))
        return StackFault();
    return PushInt(state, 0) ? game::kScriptContinue : StackFault();
}

// if_debug_getcomcount (interface id): its component slots, the empty ones too.
const ScriptError& ComponentCount(Client&, ScriptState& state)
{
    std::int32_t interfaceId = 0;
    if (!PopInt(state, interfaceId))
        return StackFault();
    ui::InterfaceManager* manager = InterfaceManagerOf(state);
    const ui::Interface* owner = manager ? LoadedInterface(*manager, interfaceId) : nullptr;
    if (!owner)
        return game::MakeScriptError("%s: Interface does not exist", "if_debug_getcomcount");
    return PushInt(state, static_cast<std::int32_t>(owner->m_components.size())) ? game::kScriptContinue
                                                                                  : StackFault();
}

// if_debug_getopeninterfacecount: the mounted sub-interfaces, and the top-level one when open.
const ScriptError& OpenInterfaceCount(Client&, ScriptState& state)
{
    ui::InterfaceManager* manager = InterfaceManagerOf(state);
    std::int32_t count = 0;
    if (manager)
        count = static_cast<std::int32_t>(manager->m_mounts.size()) + (manager->GetRootInterfaceId() != -1 ? 1 : 0);
    return PushInt(state, count) ? game::kScriptContinue : StackFault();
}

// if_debug_getopeninterface (n): the top-level interface first (when open), then the mounted ones in
// the manager's order; -1 past them.
const ScriptError& OpenInterface(Client&, ScriptState& state)
{
    std::int32_t n = 0;
    if (!PopInt(state, n))
        return StackFault();
    ui::InterfaceManager* manager = InterfaceManagerOf(state);
    std::int32_t found = -1;
    if (manager && n >= 0) {
        const std::int32_t root = manager->GetRootInterfaceId();
        if (root != -1 && n == 0)
            found = root;
        std::int32_t index = root != -1 ? 1 : 0;
        for (const auto& [parentId, mount] : manager->m_mounts) {
            if (found != -1)
                break;
            if (index++ == n)
                found = mount ? mount->m_interfaceId : -1;
        }
    }
    return PushInt(state, found) ? game::kScriptContinue : StackFault();
}

}  // namespace

void RegisterInterfaceDebugCommands(CommandTable& table)
{
    Register(table, 772, &ChooseOption<1>);
    Register(table, 425, &ChooseOption<2>);
    Register(table, 1570, &ChooseOption<3>);
    Register(table, 634, &ChooseOption<4>);
    Register(table, 1995, &ChooseOption<5>);
    Register(table, 1413, &ChooseOption<6>);
    Register(table, 956, &ChooseOption<7>);
    Register(table, 733, &ChooseOption<8>);
    Register(table, 2035, &ChooseOption<9>);
    Register(table, 1240, &ChooseOption<10>);
    Register(table, 127, &EmptyLabel);
    Register(table, 1789, &EmptyLabel);
    Register(table, 961, &ComponentCount);
    Register(table, 2018, &StartTargetMode);
    Register(table, 1799, &OpenInterfaceCount);
    Register(table, 170, &OpenInterface);
    Register(table, 1234, &ZeroValue);
}

}  // namespace kor::opcode
