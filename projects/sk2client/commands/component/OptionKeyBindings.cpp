// The option key bindings: keys (with modifier flags) and typed characters that fire a component's
// options 1 to 10 (slots 0 to 9) or start target mode from it (slot 10), with the repeat timing the
// interface manager's per-frame check applies while a key is held.
#include "sk2client/commands/opcodes/ComponentLookup.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "ui/components/Component.h"
#include "ui/components/OpKeyBindings.h"

#include <array>
#include <limits>
#include <vector>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;
using ui::OpKeyBindings;

// Follows directly on the ten option slots, so options and target mode share the same per-slot
// storage and helpers.
constexpr std::size_t kTargetSlot = 10;
// Five pairs of two values each, which is why the pair count below is half of this.
constexpr std::size_t kKeyBlock = 10;

// The slot of option n, or false when n is outside 1..10.
bool OptionSlot(std::int32_t n, std::size_t& slot)
{
    // Option 1 maps to slot 0 and option 10 to slot 9. On refusal slot is left untouched, so
    // callers must not use it then.
    if (n < 1 || n > 10)
        return false;
    slot = static_cast<std::size_t>(n - 1);
    return true;
}

// Shared by the commands that take an option number; the target commands have a fixed slot and
// never need it.
const ScriptError& OutOfRange(const char* command) { return game::MakeScriptError("%s: Op ID out of range", command); }

// setopkey: five (key, modifiers) pairs pushed first pair first, then the option below them. The
// pairs up to the first negative key count; they are stored last pair first.
const ScriptError& SetOptionKeys(Client&, ScriptState& state)
{
    // This command is registered without the in-place wrapper, so it picks the active component
    // itself, the second one when m_secondary is set.
    const ComponentHandle component = state.m_activeComponents[state.m_secondary ? 1 : 0].component;
    if (!component)
        return NoComponentError();
    // The whole block and the option below it are checked together, which is why the results of
    // the pops that follow can be ignored.
    if (!HasInts(state, kKeyBlock + 1))
        return StackFault();
    std::array<std::int32_t, kKeyBlock> block{};
    // The last value pushed is on top, so the block is filled from index 9 down to 0 and ends up
    // in the order the script wrote it.
    for (std::size_t i = kKeyBlock; i-- > 0;)
        PopInt(state, block[i]);
    std::int32_t n = 0;
    PopInt(state, n);
    std::size_t slot = 0;
    if (!OptionSlot(n, slot))
        return OutOfRange("setopkey");
    std::size_t valid = 0;
    // Stops at the first negative key, so pairs after it are dropped even if their keys are valid.
    // Keys 30, 31, -1, 40, 41 give a count of 2, and a negative first key gives empty lists.
    while (valid < kKeyBlock / 2 && block[valid * 2] >= 0)
        ++valid;
    std::vector<std::int32_t> keys, modifiers;
    for (std::size_t pair = valid; pair-- > 0;) {
        // Keys and modifiers are appended in step, so equal indexes in the two lists belong
        // together. In the example above the stored keys are 31, 30.
        keys.push_back(block[pair * 2]);
        modifiers.push_back(block[pair * 2 + 1]);
    }
    // The holder itself is passed and not the record in it, because a component may have no record
    // yet.
    OpKeyBindings::SetKeys(component->m_opKeys, slot, std::move(keys), std::move(modifiers));
    return game::kScriptContinue;
}

// if_setopkey: exactly one pair, whatever its sign, on the static component the id names.
const ScriptError& SetOptionKeyById(Client&, ScriptState& state)
{
    // The component id is on top of the stack, above the modifiers, the key and the option number.
    std::int32_t id = 0, modifiers = 0, key = 0, n = 0;
    if (!PopInts(state, id, modifiers, key, n))
        return StackFault();
    const FoundComponent found = FindComponentById(state, id);
    if (!found.component)
        return game::MakeScriptError("%s: component ID missing : %d", "if_setopkey", id);
    std::size_t slot = 0;
    if (!OptionSlot(n, slot))
        return OutOfRange("if_setopkey");
    // The lookup gives a pointer to a handle, hence the double dereference. The option number is
    // checked first, so a refused one changes nothing.
    OpKeyBindings::SetKeys((*found.component)->m_opKeys, slot, {key}, {modifiers});
    return game::kScriptContinue;
}

// Target mode has one fixed slot, so there is no option number to pop or check.
const ScriptError& SetTargetKey(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t modifiers = 0, key = 0;
    if (!PopInts(state, modifiers, key))
        return StackFault();
    OpKeyBindings::SetKeys(component->m_opKeys, kTargetSlot, {key}, {modifiers});
    return game::kScriptContinue;
}

// Characters are kept per slot in the same record as the keys, so setting one is also enough for
// the rate commands to work.
const ScriptError& SetOptionChar(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t character = 0, n = 0;
    if (!PopInts(state, character, n))
        return StackFault();
    std::size_t slot = 0;
    if (!OptionSlot(n, slot))
        return OutOfRange("setopchar");
    OpKeyBindings::SetChar(component->m_opKeys, slot, character);
    return game::kScriptContinue;
}

// Works like the option form, with the slot fixed.
const ScriptError& SetTargetChar(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t character = 0;
    if (!PopInt(state, character))
        return StackFault();
    OpKeyBindings::SetChar(component->m_opKeys, kTargetSlot, character);
    return game::kScriptContinue;
}

// The rate and ignore commands change a record some key or character made.
const ScriptError& StoreRate(ui::Component& component, std::size_t slot, std::int32_t interval, std::int32_t delay)
{
    OpKeyBindings* keys = component.m_opKeys.get();
    // The test is for the record as a whole, not for the slot: a key on option 1 is enough to let
    // the rate of option 4 be set.
    if (!keys)
        return game::MakeScriptError("%s: You need to assign keys before you can change the rate!", "setopkeyrate");
    keys->m_rate[slot] = interval;
    keys->m_rate2[slot] = delay;
    return game::kScriptContinue;
}

const ScriptError& IgnoreHeld(ui::Component& component, std::size_t slot)
{
    OpKeyBindings* keys = component.m_opKeys.get();
    if (!keys)
        return game::MakeScriptError("%s: You need to assign keys before you can change the ignores!",
                                     "setopkeyignoreheld");
    // Moves the slot's next tick as far ahead as the type allows, 2147483647, and leaves its keys
    // and rate as they were.
    keys->m_nextTick[slot] = std::numeric_limits<std::int32_t>::max();
    return game::kScriptContinue;
}

const ScriptError& SetOptionRate(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    // The delay is popped before the interval, but StoreRate takes the interval first. Both are of
    // the same type, so take care when reordering.
    std::int32_t delay = 0, interval = 0, n = 0;
    if (!PopInts(state, delay, interval, n))
        return StackFault();
    std::size_t slot = 0;
    if (!OptionSlot(n, slot))
        return OutOfRange("setopkeyrate");
    return StoreRate(*component, slot, interval, delay);
}

const ScriptError& SetTargetRate(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t delay = 0, interval = 0;
    if (!PopInts(state, delay, interval))
        return StackFault();
    return StoreRate(*component, kTargetSlot, interval, delay);
}

const ScriptError& IgnoreHeldOption(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                    ScriptState& state)
{
    std::int32_t n = 0;
    if (!PopInt(state, n))
        return StackFault();
    std::size_t slot = 0;
    if (!OptionSlot(n, slot))
        return OutOfRange("setopkeyignoreheld");
    return IgnoreHeld(*component, slot);
}

const ScriptError& IgnoreHeldTarget(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState&)
{
    // Needs nothing from the stack, so the missing record is the only way it can fail.
    return IgnoreHeld(*component, kTargetSlot);
}

}  // namespace

void RegisterOptionKeyBindings(CommandTable& table)
{
    // These two find their component themselves and are registered directly; the rest receive one
    // and are registered under a pair of numbers.
    Register(table, 238, &SetOptionKeys);
    Register(table, 937, &SetOptionKeyById);
    RegisterInPlaceForms<&SetTargetKey>(table, 804, 770);
    RegisterInPlaceForms<&SetOptionChar>(table, 1233, 656);
    RegisterInPlaceForms<&SetTargetChar>(table, 1225, 1524);
    RegisterInPlaceForms<&SetOptionRate>(table, 1668, 1515);
    RegisterInPlaceForms<&SetTargetRate>(table, 1831, 1162);
    RegisterInPlaceForms<&IgnoreHeldOption>(table, 459, 148);
    RegisterInPlaceForms<&IgnoreHeldTarget>(table, 1164, 1089);
}

}  // namespace kor::opcode
