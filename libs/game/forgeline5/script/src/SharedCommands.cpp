/*
 * Implements script commands that only push, drop or replace stack entries, plus the fallback for
 * commands without an implementation. Handlers check the counts through the small helpers or
 * directly, and report either an error or that the script may continue. Those that drop and then
 * push must pass on a failed drop before pushing.
 */
#include "game/forgeline5/script/ScriptState.h"
#include "game/forgeline5/script/src/Commands.h"

// Commands whose whole effect is a small change of the stacks, shared by many opcodes, and the
// stand-in of commands not yet built. Each checks the counts it uses.
namespace kor::game::commands {

namespace {

const ScriptError& SharedUnderflow() { return MakeScriptError("%s: Stack underflow", "shared command"); }
const ScriptError& SharedOverflow() { return MakeScriptError("%s: Stack overflow", "shared command"); }

const ScriptError& PushInts(ScriptState& state, std::int32_t value, std::uint32_t times)
{
    // The whole run is checked first, so with three free slots a push of five fails without
    // writing a single value.
    if (state.m_intCount + times > ScriptState::kStackSize)
        return SharedOverflow();
    for (std::uint32_t i = 0; i < times; ++i)
        state.m_intStack[state.m_intCount++] = value;
    return kScriptContinue;
}

const ScriptError& DropInts(ScriptState& state, std::uint32_t n)
{
    if (state.m_intCount < n)
        return SharedUnderflow();
    state.m_intCount -= n;
    return kScriptContinue;
}

// The count does not change, so only an empty stack can fail.
const ScriptError& ReplaceTopInt(ScriptState& state, std::int32_t value)
{
    if (state.m_intCount == 0)
        return SharedUnderflow();
    state.m_intStack[state.m_intCount - 1] = value;
    return kScriptContinue;
}

}  // namespace

// Reads the opcode at m_pc, so the script must be set and m_pc must be on the command being run.
const ScriptError& NotBuilt(Client&, ScriptState& state)
{
    const auto& script = *state.m_script;
    return MakeScriptError("%s: Command %d is not available", "client script", script.GetOpcodes()[state.m_pc]);
}

namespace shared {

const ScriptError& PushZero(Client&, ScriptState& state) { return PushInts(state, 0, 1); }
const ScriptError& PushOne(Client&, ScriptState& state) { return PushInts(state, 1, 1); }
const ScriptError& PushMinusOne(Client&, ScriptState& state) { return PushInts(state, -1, 1); }
const ScriptError& DiscardInt(Client&, ScriptState& state) { return DropInts(state, 1); }
const ScriptError& DiscardTwoInts(Client&, ScriptState& state) { return DropInts(state, 2); }
const ScriptError& DiscardThreeInts(Client&, ScriptState& state) { return DropInts(state, 3); }
const ScriptError& DoNothing(Client&, ScriptState&) { return kScriptContinue; }
const ScriptError& ReplaceIntByThree(Client&, ScriptState& state) { return ReplaceTopInt(state, 3); }
const ScriptError& ReplaceIntByMinusOne(Client&, ScriptState& state) { return ReplaceTopInt(state, -1); }
const ScriptError& ReplaceIntByZero(Client&, ScriptState& state) { return ReplaceTopInt(state, 0); }

const ScriptError& DiscardTwoIntsPushZero(Client&, ScriptState& state)
{
    const ScriptError& dropped = DropInts(state, 2);
    // Two dropped ints leave room for the one pushed, so underflow is the failure to expect here.
    return dropped.code != ScriptError::kContinue ? dropped : PushInts(state, 0, 1);
}

// The stack grows by three overall. With two free slots before the call, the drop makes four, the
// push of five overflows, and the two ints stay dropped.
const ScriptError& DiscardTwoIntsPushMinusOneFiveTimes(Client&, ScriptState& state)
{
    const ScriptError& dropped = DropInts(state, 2);
    return dropped.code != ScriptError::kContinue ? dropped : PushInts(state, -1, 5);
}

const ScriptError& DiscardStringValue(Client&, ScriptState& state)
{
    if (state.m_stringCount == 0)
        return SharedUnderflow();
    // The type is checked before the count changes, so a mismatch leaves the entry on the stack.
    if (state.m_stringStack[state.m_stringCount - 1].GetType() != Variant::Type::String)
        return MakeScriptError("%s: Expected a string", "shared command");
    --state.m_stringCount;
    return kScriptContinue;
}

const ScriptError& DiscardIntPushEmptyString(Client&, ScriptState& state)
{
    if (state.m_intCount == 0)
        return SharedUnderflow();
    // Both stacks are checked before either is changed, so an error leaves them as they were.
    if (state.m_stringCount >= ScriptState::kStackSize)
        return SharedOverflow();
    --state.m_intCount;
    state.PushString("");
    return kScriptContinue;
}

// Accepts an entry of whatever type, unlike DiscardStringValue. Room on the int stack is checked
// before the entry is dropped.
const ScriptError& DiscardStringEntryPushMinusOne(Client&, ScriptState& state)
{
    if (state.m_stringCount == 0)
        return SharedUnderflow();
    if (state.m_intCount >= ScriptState::kStackSize)
        return SharedOverflow();
    --state.m_stringCount;
    state.m_intStack[state.m_intCount++] = -1;
    return kScriptContinue;
}

// Leaves both stacks alone and returns a status other than continue, unlike DoNothing.
const ScriptError& NoHandlerStatus(Client&, ScriptState&) { return kScriptNoHandler; }

}  // namespace shared

}  // namespace kor::game::commands
