// What an NPC shown on one model component looks like, for that component only. Built so far: the
// component-wide recolour and retexture pair tables that every model component has.
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ComponentCommandList.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "sk2client/commands/opcodes/TypedComponent.h"
#include "ui/components/Component.h"
#include "ui/components/models/ModelComponent.h"

#include <cstdint>

namespace kor::opcode {
namespace custom_models {
namespace {

using game::ScriptError;
using game::ScriptState;
using ui::ModelComponentBase;

// The component-wide pair tables: their slots and local-change kinds.
constexpr std::int32_t kPairSlots = 16;
constexpr std::int32_t kRecolourChange = 17;
constexpr std::int32_t kRetextureChange = 18;

// The component-wide recolour (Retexture false) and retexture pairs, slots 0 to 15; anything else,
// and another component, is left as it is. The model keeps what it accepts of the pair (a retexture
// pair wants find 0..65534 and replace 0..65534 or -1).
template <bool Retexture>
const ScriptError& SetPairSlot(const ComponentHandle& component, const InterfaceHandle& owner, Client&,
                               ScriptState& state)
{
    std::int32_t replace = 0, find = 0, slot = 0;
    if (!PopInts(state, replace, find, slot))
        return StackFault();
    ModelComponentBase* model = AsTyped<ModelComponentBase>(*component, ModelComponentBase::kTypeCode);
    if (!model || slot < 0 || slot >= kPairSlots)
        return game::kScriptContinue;
    if (Retexture)
        model->SetRetexture(slot, static_cast<std::uint32_t>(find), static_cast<std::uint32_t>(replace));
    else
        model->SetRecolour(slot, find, replace);
    if (LocalChangeRecorder* changes = LocalChangesFor(*component, owner.Get(), state))
        changes->MarkLocalSlotChange(Retexture ? kRetextureChange : kRecolourChange, component->GetPackedId(), slot);
    return game::kScriptContinue;
}

constexpr ComponentCommandRow kCommands[] = {
    {1686, 716, &SetPairSlot<false>},
    {527, 1855, &SetPairSlot<true>},
};

}  // namespace
}  // namespace custom_models

void RegisterCustomModelCommands(CommandTable& table)
{
    RegisterComponentCommands<custom_models::kCommands>(table);
}

}  // namespace kor::opcode
