// The typed button, check, input and panel commands built so far: an input field's placeholder.
#include "sk2client/commands/opcodes/ComponentLookup.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "ui/components/Component.h"
#include "ui/components/Input.h"

#include <string>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

const ScriptError& InputSetEmptyText(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>&,
                                     Client&, ScriptState& state)
{
    std::int32_t second = 0, first = 0;
    std::string text;
    if (!PopInts(state, second, first) || !PopString(state, text))
        return StackFault();
    // The type code picks the class; the cast confirms it, so a stand-in with a borrowed code gets none.
    auto* field = component->GetType() == ui::Input::kTypeCode ? dynamic_cast<ui::Input*>(component.Get()) : nullptr;
    if (!field)
        return game::MakeScriptError("%s: attempting to call function on a non-input object", "cc_if_input_setemptytext");
    field->m_emptyText = std::move(text);
    field->m_emptyTextColour = static_cast<std::uint32_t>(first | second);
    return game::kScriptContinue;
}

}  // namespace

void RegisterButtonCheckInputPanelCommands(CommandTable& table)
{
    Register(table, 780, &InPlaceByIdForm<&InputSetEmptyText>);
    Register(table, 1594, &InPlaceActiveForm<&InputSetEmptyText>);
}

}  // namespace kor::opcode
