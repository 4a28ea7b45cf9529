// The paged layers' page commands built so far: a page's enabled flag (a disabled page's tab shows
// its mark and cannot be pressed).
#include "sk2client/commands/opcodes/ComponentLookup.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "ui/components/Component.h"
#include "ui/components/PagedLayer.h"

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

// The component as a paged layer, or null after setting error to the command's refusal.
ui::PagedLayer* AsPagedLayer(const shared_ptr<ui::Component>& component, const ScriptError*& error)
{
    if (component->GetType() == ui::PagedLayer::kTypeCode)
        return static_cast<ui::PagedLayer*>(component.Get());
    error = &game::MakeScriptError("%s: attempting to call function on a non-paged layer component",
                                   "cc_if_pagedlayer_setpageenabled");
    return nullptr;
}

const ScriptError& SetPageEnabled(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>&,
                                  Client&, ScriptState& state)
{
    std::int32_t enabled = 0, page = 0;
    if (!PopInts(state, enabled, page))
        return StackFault();
    const ScriptError* error = nullptr;
    ui::PagedLayer* layer = AsPagedLayer(component, error);
    if (!layer)
        return *error;
    ui::Page* target = page >= 0 ? layer->GetPage(static_cast<std::size_t>(page)) : nullptr;
    if (!target)
        return game::MakeScriptError("%s: attempting to index out of range page %d - expected [0;%u[",
                                     "cc_if_pagedlayer_setpageenabled", page,
                                     static_cast<unsigned>(layer->GetPageCount()));
    target->m_enabled = enabled == 1;
    return game::kScriptContinue;
}

}  // namespace

void RegisterPagedLayerCommands(CommandTable& table)
{
    Register(table, 841, &InPlaceByIdForm<&SetPageEnabled>);
    Register(table, 1385, &InPlaceActiveForm<&SetPageEnabled>);
}

}  // namespace kor::opcode
